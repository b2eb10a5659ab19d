#include "src/heka/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "src/heka/core/paths.h"

namespace heka {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entries of path's folder that differ from its file name only in the letter case of the
// extension, sorted, as full paths. None when the name has no extension.
std::vector<std::string> caseVariants(const std::string& path) {
    std::vector<std::string> found;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return found;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return found;
    while (dirent* entry = readdir(dir.get())) {
        std::string_view candidate(entry->d_name);
        if (candidate.size() != name.size() || candidate == name) continue;
        if (candidate.substr(0, dot + 1) != std::string_view(name).substr(0, dot + 1)) continue;
        if (strcasecmp(entry->d_name + dot, name.c_str() + dot) != 0) continue;
        found.push_back(slash == std::string::npos ? std::string(candidate)
                                                   : path.substr(0, slash + 1) + std::string(candidate));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What stands where a regular file was expected, for the reason of the failed open.
const char* notRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "not a regular file (FIFO)";
    if (S_ISCHR(mode)) return "not a regular file (character device)";
    if (S_ISBLK(mode)) return "not a regular file (block device)";
    if (S_ISSOCK(mode)) return "not a regular file (socket)";
    return "not a regular file";
}

// Opens without waiting for a writer (a FIFO would block a plain open) and keeps only regular
// files. -1 with errno, or with *notRegular set (and *mode what stands there, 0 when unknown).
int openRegular(const char* path, uint64_t* size, bool* notRegular, mode_t* mode) {
    *notRegular = false;
    *mode = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A socket refuses the open itself; it is no regular file either.
        int error = errno;
        struct stat info {};
        if (error != ENOENT && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
            *notRegular = true;
            *mode = info.st_mode;
        }
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *notRegular = true;  // a size that cannot be told bounds nothing either
        *mode = info.st_mode;
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = uint64_t(info.st_size);
    return fd;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      path_(std::move(other.path_)),
      asked_(std::move(other.asked_)),
      problem_(other.problem_),
      reason_(std::move(other.reason_)),
      notices_(std::move(other.notices_)) {
    other.fd_ = -1;
    other.size_ = 0;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        path_ = std::move(other.path_);
        asked_ = std::move(other.asked_);
        problem_ = other.problem_;
        reason_ = std::move(other.reason_);
        notices_ = std::move(other.notices_);
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool ReadOnlyFile::open(std::string_view path) {
    close();
    path_.clear();
    asked_.clear();
    reason_.clear();
    notices_.clear();
    problem_ = FileProblem::kNoName;
    if (path.empty()) return false;
    path_ = path;
    asked_ = path_;
    // A name with a NUL byte in it names no file the system can open.
    if (path_.find('\0') != std::string::npos) return fail(FileProblem::kMissing, "no such file");
    bool notRegular = false;
    mode_t mode = 0;
    fd_ = openRegular(path_.c_str(), &size_, &notRegular, &mode);
    if (fd_ < 0 && !notRegular && errno == ENOENT) {
        std::vector<std::string> variants = caseVariants(path_);
        if (variants.size() > 1) {
            notices_.push_back({Notice::Kind::kAmbiguousName, path_, {variants[0], variants[1]}, 0, 0, 0});
            const std::string a(fileNamePart(variants[0])), b(fileNamePart(variants[1]));
            return fail(FileProblem::kAmbiguous,
                        "no such file, and both " + a + " and " + b + " could stand for it");
        }
        if (variants.empty()) return fail(FileProblem::kMissing, "no such file");
        path_ = variants[0];
        fd_ = openRegular(path_.c_str(), &size_, &notRegular, &mode);
    }
    if (fd_ < 0) {
        const int error = errno;
        if (notRegular) return fail(FileProblem::kNotRegular, notRegularText(mode));
        return fail(FileProblem::kUnreadable,
                    std::string("cannot be opened (") + std::strerror(error) + ")");
    }
    problem_ = FileProblem::kNone;
    return true;
}

bool ReadOnlyFile::fail(FileProblem problem, std::string reason) {
    problem_ = problem;
    reason_ = std::move(reason);
    return false;
}

Status ReadOnlyFile::failure(int code) const {
    return Status::failure(code, reason_.empty() ? std::string() : path_ + ": " + reason_, notices_);
}

size_t ReadOnlyFile::readSomeAt(uint64_t offset, void* destination, size_t count) const {
    if (fd_ < 0 || offset >= size_) return 0;
    count = size_t(std::min<uint64_t>(count, size_ - offset));
    auto* out = static_cast<unsigned char*>(destination);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, out + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

bool ReadOnlyFile::readAt(uint64_t offset, void* destination, size_t count) const {
    if (count == 0) return fd_ >= 0 && offset <= size_;
    if (offset > size_ || count > size_ - offset) return false;
    return readSomeAt(offset, destination, count) == count;
}

std::shared_ptr<const FileMapping> FileMapping::of(const ReadOnlyFile& file) {
    struct stat info {};
    if (!file.isOpen() || file.size() == 0 || file.size() > SIZE_MAX || ::fstat(file.fd_, &info) != 0 ||
        uint64_t(info.st_size) != file.size())
        return nullptr;
    void* base = ::mmap(nullptr, size_t(file.size()), PROT_READ, MAP_SHARED, file.fd_, 0);
    if (base == MAP_FAILED) return nullptr;
    std::unique_ptr<FileMapping> owned;
    try {
        owned.reset(new FileMapping(base, size_t(file.size())));
    } catch (...) {
        ::munmap(base, size_t(file.size()));
        throw;
    }
    return std::shared_ptr<const FileMapping>(std::move(owned));
}

FileMapping::~FileMapping() { ::munmap(const_cast<void*>(base_), size_); }

}  // namespace heka
