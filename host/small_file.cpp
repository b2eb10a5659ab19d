#include "host/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

const char* notRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "not a regular file (FIFO)";
    if (S_ISCHR(mode)) return "not a regular file (character device)";
    if (S_ISBLK(mode)) return "not a regular file (block device)";
    if (S_ISSOCK(mode)) return "not a regular file (socket)";
    return "not a regular file";
}

// A bound as people say it: "16 MiB", "512 KiB", "100 bytes".
std::string sizeText(uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Reads up to `count` bytes at the descriptor's position; the number read, or -1 (errno).
ssize_t readSome(int fd, char* into, size_t count) {
    for (;;) {
        ssize_t n = ::read(fd, into, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

SmallFile::~SmallFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SmallFile::open(const std::string& path, bool pipes, std::string* why) {
    missing_ = false;
    // Not waiting for a FIFO's writer at the open: what stands there is looked at first.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int error = errno;
        struct stat info {};
        if (error == ENOENT || error == ENOTDIR) missing_ = true;
        else if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) *why = notRegularText(info.st_mode);
        else *why = std::strerror(error);
        if (missing_) *why = "no such file";
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    regular_ = S_ISREG(info.st_mode);
    if (!regular_ && !(pipes && S_ISFIFO(info.st_mode))) {
        *why = notRegularText(info.st_mode);
        ::close(fd);
        return false;
    }
    // Reads of a pipe wait for its writer, as a shell's <(...) expects.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

bool SmallFile::readUpTo(uint64_t limit, std::string* bytes, bool* more, std::string* why) {
    assert(fd_ >= 0 && "reads follow an open that succeeded");
    bytes->clear();
    *more = false;
    char chunk[65536];
    for (;;) {
        // One byte past the bound tells a file that holds more from one that ends there.
        uint64_t room = limit + 1 - bytes->size();
        ssize_t n = readSome(fd_, chunk, room < sizeof chunk ? size_t(room) : sizeof chunk);
        if (n < 0) {
            *why = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        bytes->append(chunk, size_t(n));
        if (bytes->size() > limit) {
            bytes->resize(limit);
            *more = true;
            return true;
        }
    }
}

bool SmallFile::readAll(uint64_t limit, std::string* bytes, std::string* why) {
    bool more = false;
    if (!readUpTo(limit, bytes, &more, why)) return false;
    if (!more) return true;
    bytes->clear();
    *why = "larger than " + sizeText(limit);
    return false;
}

bool SmallFile::readLast(uint64_t limit, std::string* bytes, std::string* why) {
    struct stat info {};
    if (!regular_ || ::fstat(fd_, &info) != 0) {
        *why = regular_ ? std::strerror(errno) : "not a regular file";
        return false;
    }
    uint64_t size = uint64_t(info.st_size);
    if (::lseek(fd_, off_t(size > limit ? size - limit : 0), SEEK_SET) < 0) {
        *why = std::strerror(errno);
        return false;
    }
    bool more = false;  // what the file grew by meanwhile is left for the next read
    return readUpTo(limit, bytes, &more, why);
}
