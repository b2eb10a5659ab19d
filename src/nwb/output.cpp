#include "src/nwb/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

void removeStaleTemporaries(const fs::path& target) {
    std::error_code ec;
    const std::string base = target.filename().string();
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && staleTemporary(e.path().filename().string(), base)) fs::remove(e.path(), ec);
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

heka::Result<PendingFile> PendingFile::beside(const std::string& target) {
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return heka::Status::failure(kErrWrite, target + ": " + (S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file"));
    fs::path t(target);
    removeStaleTemporaries(t);
    fs::path folder = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    std::string pattern =
        (folder / ("." + t.filename().string() + std::string(kKind) + std::to_string(::getpid()) + "-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return writeFailure(target + ": cannot create a file in " + folder.string(), errno);
    // mkostemp makes the file private; give it the old file's mode, or a new file's.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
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
