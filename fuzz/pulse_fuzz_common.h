// The PULSE readers take paths, so each input is written to a scratch file first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

inline const std::string& pulseFuzzPath(const char* extension) {
    static std::string path = (std::filesystem::temp_directory_path() /
                               ("velmora_fuzz_" + std::to_string(::getpid()) + extension))
                                  .string();
    return path;
}

inline bool writePulseFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
