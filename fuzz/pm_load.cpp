// A whole vlm_LoadPM through the host on an arbitrary bundle: every extra that reads the trees
// or the samples (note, templates, lock-in, absolute times, zero subtraction) is asked for.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "host/interp.h"
#include "host/runtime.h"
#include "src/frame/module.h"
#include "src/frame/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loaded = hostLoadModule(VelmoraModule()) == 0;
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("velmora_fuzz_pm_load_" + std::to_string(::getpid()) + ".dat"))
                                        .string();
    static const bool cleanup = std::atexit([] { std::remove(path.c_str()); }) == 0;
    if (!loaded || !cleanup) return 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return 0;
    hostResetExperiment();
    hostRunCommandLine("vlm_LoadPM/I/G/O/Q/T/Z \"" + path + "\"");
    hostRunCommandLine("vlm_LoadPM/X/Y/O/A=1/B=1/C=1/D=1/R=3 \"" + path + "\"");
    if (moduleState().loading) __builtin_trap();  // the recording closed
    return 0;
}
