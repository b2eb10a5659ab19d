#include "src/pulse/pulse_file.h"

#include <algorithm>
#include <cstring>

namespace pulse {

InputFile::InputFile(const char* path) {
    if (path == nullptr || *path == 0) return;
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return;
    if (fseeko(file_, 0, SEEK_END) != 0 || (length_ = ftello(file_)) < 0 ||
        fseeko(file_, 0, SEEK_SET) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        length_ = 0;
    }
}

InputFile::~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::seek(int64_t position) {
    if (file_ == nullptr || position < 0 || position > length_) return false;
    if (fseeko(file_, position, SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

bool InputFile::skip(int64_t count) {
    if (count < 0 || count > remaining()) return false;
    return count == 0 || seek(position_ + count);
}

bool InputFile::read(void* buffer, size_t count) {
    if (file_ == nullptr || int64_t(count) > remaining()) return false;
    size_t got = std::fread(buffer, 1, count, file_);
    position_ += int64_t(got);
    return got == count;
}

size_t InputFile::readSome(void* buffer, size_t count) {
    if (file_ == nullptr) return 0;
    count = size_t(std::min<int64_t>(int64_t(count), remaining()));
    size_t got = std::fread(buffer, 1, count, file_);
    position_ += int64_t(got);
    return got;
}

bool InputFile::readInt32(int32_t* value, bool swap) {
    unsigned char b[4];
    if (!read(b, 4)) return false;
    if (swap) std::reverse(b, b + 4);
    std::memcpy(value, b, 4);
    return true;
}

int checkTreeMagic(InputFile& file, int* swap) {
    int64_t start = file.position();
    unsigned char magic[4];
    bool got = file.seek(0) && file.read(magic, 4);
    file.seek(start);
    if (!got) return -1;
    if (std::memcmp(magic, "eerT", 4) == 0) {
        *swap = 0;
        return 0;
    }
    if (std::memcmp(magic, "Tree", 4) == 0) {
        *swap = 1;
        return 0;
    }
    return -1;
}

}  // namespace pulse
