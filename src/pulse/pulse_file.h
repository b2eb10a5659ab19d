// A read-only file with a known length: every seek, skip and read is checked against it, so
// that counts and offsets taken from a file can never move the reader outside the file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pulse {

class InputFile {
public:
    explicit InputFile(const char* path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    int64_t length() const { return length_; }
    int64_t position() const { return position_; }
    int64_t remaining() const { return length_ - position_; }

    bool seek(int64_t position);              // fails outside [0, length]
    bool skip(int64_t count);                 // fails when it would leave the file
    bool read(void* buffer, size_t count);    // all or nothing
    size_t readSome(void* buffer, size_t count);  // as many as the file holds
    // A 32-bit integer in the given byte order.
    bool readInt32(int32_t* value, bool swap);

private:
    std::FILE* file_ = nullptr;
    int64_t length_ = 0;
    int64_t position_ = 0;
};

// Checks the tree magic at the file's start: 0 and *swap set, or -1 when it is no tree.
int checkTreeMagic(InputFile& file, int* swap);

}  // namespace pulse
