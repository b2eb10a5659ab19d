#include "src/nwb/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace nwb {

namespace fs = std::filesystem;

std::string errnoText(int error) {
    switch (error) {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is exhausted";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT: return "the folder does not exist";
        case EROFS: return "the file system is read-only";
        default: return std::strerror(error);
    }
}

namespace {

constexpr std::string_view kKind = ".converting-";

heka::Status writeFailure(const std::string& what, int error) {
    return heka::Status::failure(kErrWrite, what + ": " + errnoText(error));
}

// Whether `name` is ".BASE.converting-PID-XXXXXX" of a process that is gone.
bool staleTemporary(const std::string& name, const std::string& base) {
    const std::string head = "." + base + std::string(kKind);
    if (name.compare(0, head.size(), head) != 0) return false;
    std::string rest = name.substr(head.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6 || dash > 10) return false;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void removeStaleTemporaries(const std::string& path) {
    const fs::path target(path);
    std::error_code ec;
    const std::string base = target.filename().string();
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && staleTemporary(e.path().filename().string(), base)) fs::remove(e.path(), ec);
}

namespace {

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Creates head + six random letters or digits, as mkostemp would, but with a new file's mode
// (0666 less the process's mask, which the kernel applies): mkostemp's private file would need
// the mask to open up, and reading it by setting it races with threads that create files.
int createHidden(const std::string& head, std::string* path) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = head;
        for (int i = 0; i < 6; ++i) *path += kLetters[pick(random)];
        int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

heka::Result<PendingFile> PendingFile::beside(const std::string& target) {
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return heka::Status::failure(kErrWrite, target + ": " + (S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file"));
    fs::path t(target);
    removeStaleTemporaries(target);
    fs::path folder = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string head =
        (folder / ("." + t.filename().string() + std::string(kKind) + std::to_string(::getpid()) + "-")).string();
    std::string pattern;
    int fd = createHidden(head, &pattern);
    if (fd < 0) return writeFailure(target + ": cannot create a file in " + folder.string(), errno);
    if (exists) ::fchmod(fd, st.st_mode & 07777);  // the old file's mode
    ::close(fd);
    PendingFile p;
    p.target_ = target;
    p.temp_ = pattern;
    p.replacing_ = exists;
    return p;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), replacing_(other.replacing_) {
    other.temp_.clear();
}

PendingFile::~PendingFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

heka::Status PendingFile::commit() {
    if (replacing_ && !syncPath(temp_, O_RDONLY)) return writeFailure(target_ + ": cannot flush the file to the disk", errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return writeFailure(target_ + ": cannot replace the file", errno);
    temp_.clear();
    fs::path folder = fs::path(target_).parent_path();
    if (replacing_ && !syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY))
        return writeFailure(target_ + ": cannot flush the folder to the disk", errno);
    return {};
}

}  // namespace nwb
