#include "host/save/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kChunk = 32u << 20;  // unit of direct writes and of early writeback

ssize_t realWrite(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }
int realFsync(int fd) { return ::fsync(fd); }
int realRename(const char* from, const char* to) { return ::rename(from, to); }
int realExchange(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int realSyncRange(int fd, off_t from, off_t bytes, unsigned flags) {
    return ::sync_file_range(fd, from, bytes, flags);
}

int realSyncFileSystem(int fd) { return ::syncfs(fd); }

}  // namespace

SaveIo saveIoDefaults() { return SaveIo{realWrite, realFsync, realRename, realExchange, realSyncRange, realSyncFileSystem}; }

SaveIo& saveIo() {
    static SaveIo io = saveIoDefaults();
    return io;
}

// ---- a save in progress ------------------------------------------------------------------

namespace {
std::atomic<int> gSaving = 0;  // lock-free: read by signal handlers
const std::atomic<bool>* gStop = nullptr;
}  // namespace

SaveInProgress::SaveInProgress(const std::atomic<bool>* stop) : savedStop_(gStop) {
    if (stop) gStop = stop;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &savedFileSize_);
    ++gSaving;
}

SaveInProgress::~SaveInProgress() {
    --gSaving;
    ::sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    gStop = savedStop_;
}

bool saveInProgress() { return gSaving.load() > 0; }
bool saveStopAsked() { return gStop && gStop->load(); }

// ---- temporary names ---------------------------------------------------------------------------

std::string saveTempPattern(const std::string& target, std::string_view kind) {
    return saveParentOf(target) + "/." + saveBaseOf(target) + "." + std::string(kind) + "-" +
           std::to_string(::getpid()) + "-XXXXXX";
}

namespace {

bool isTempSuffix(std::string_view s) {  // what mkstemp puts for the six X
    if (s.size() != 6) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Whether `name` is a temporary of a save to a target of this base name whose process is gone.
bool isStaleTemporary(std::string_view name, const std::string& base) {
    for (std::string_view kind : {std::string_view("saving"), std::string_view("old")}) {
        std::string head = "." + base + "." + std::string(kind) + "-";
        if (name.size() <= head.size() || name.substr(0, head.size()) != head) continue;
        std::string_view rest = name.substr(head.size());
        if (kind == "saving" && isTempSuffix(rest)) return true;  // the former names, without a process
        size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || !isTempSuffix(rest.substr(dash + 1))) continue;
        long pid = 0;
        for (char c : rest.substr(0, dash)) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || pid > 1000000000) return false;
            pid = pid * 10 + (c - '0');
        }
        if (pid == ::getpid()) return false;
        return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    return false;
}

}  // namespace

void saveRemoveStaleTemporaries(const std::string& target) {
    std::string folder = saveParentOf(target), base = saveBaseOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir))
        if (isStaleTemporary(entry->d_name, base)) stale.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
    for (const auto& path : stale) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::error_code ec;
        if (S_ISDIR(st.st_mode)) std::filesystem::remove_all(path, ec);
        else ::unlink(path.c_str());
    }
}

std::string saveErrnoText(int error) {
    switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is exhausted";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "the folder does not exist";
    case EROFS: return "the file system is read-only";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EFBIG: return "the file is too large for this system";
    default: return std::strerror(error);
    }
}

std::optional<mode_t> saveUmaskFromStatus(std::string_view status) {
    constexpr std::string_view kKey = "Umask:";
    for (size_t at = 0; at < status.size();) {
        const size_t lineEnd = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        const size_t digits = line.find_first_not_of(" \t", kKey.size());
        const size_t after = line.find_last_not_of(" \t\r") + 1;
        if (digits == std::string_view::npos) return std::nullopt;
        unsigned value = 0;
        const char* last = line.data() + after;
        auto [rest, error] = std::from_chars(line.data() + digits, last, value, 8);
        if (error != std::errc() || rest != last || value > 0777) return std::nullopt;
        return mode_t(value);
    }
    return std::nullopt;
}

mode_t saveUmask() {
    // Setting the mask to read it back would give files that other threads create meanwhile
    // the modes of a zero mask; the kernel tells it without a change since Linux 4.7.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
        char buffer[4096];
        std::string status;
        while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) status.append(buffer, n);
        if (std::optional<mode_t> mask = saveUmaskFromStatus(status)) return *mask;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string saveParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string saveBaseOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool saveSyncFolder(const std::string& folder, std::string* why) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open the folder \"" + folder + "\": " + saveErrnoText(errno);
        return false;
    }
    bool ok = saveIo().fsync(fd) == 0;
    if (!ok) *why = "cannot flush the folder \"" + folder + "\" to the disk: " + saveErrnoText(errno);
    ::close(fd);
    return ok;
}

bool saveSyncFileSystem(const std::string& folder, std::string* why) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open the folder \"" + folder + "\": " + saveErrnoText(errno);
        return false;
    }
    bool ok = saveIo().syncFileSystem(fd) == 0;
    if (!ok) *why = "cannot flush the saved files to the disk: " + saveErrnoText(errno);
    ::close(fd);
    return ok;
}

// ---- SaveOutput --------------------------------------------------------------------------

bool SaveOutput::write(const void* bytes, size_t size) {
    if (failed()) return false;
    if (size == 0) return true;
    written_ += size;
    if (buffer_.size() + size <= kBufferSize) {
        const char* p = static_cast<const char*>(bytes);
        buffer_.insert(buffer_.end(), p, p + size);
        return true;
    }
    if (!flush()) return false;
    if (size < kBufferSize) {
        const char* p = static_cast<const char*>(bytes);
        buffer_.insert(buffer_.end(), p, p + size);
        return true;
    }
    return sink(bytes, size);  // large blocks skip the buffer: no second copy of a wave
}

bool SaveOutput::flush() {
    if (failed()) return false;
    if (buffer_.empty()) return true;
    bool ok = sink(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
    return ok;
}

bool MemoryOutput::sink(const void* data, size_t size) {
    if (size) bytes.append(static_cast<const char*>(data), size);
    return true;
}

// ---- FdOutput ----------------------------------------------------------------------------

bool FdOutput::writeAll(const char* data, size_t size) {
    while (size > 0) {
        if (saveStopAsked()) {
            error_ = std::string(kSaveStoppedText);
            return false;
        }
        ssize_t n = saveIo().write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "cannot write: " + saveErrnoText(n == 0 ? ENOSPC : errno);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset_ += static_cast<uint64_t>(n);
    }
    return true;
}

void FdOutput::pushToDisk() {
    // Start writeback of what was written since the last push without waiting for it: the disk
    // works while later waves are copied, and the final fsync finds little left. Advisory only.
    if (!push_ || offset_ - pushed_ < kChunk) return;
    saveIo().syncRange(fd_, static_cast<off_t>(pushed_), static_cast<off_t>(offset_ - pushed_),
                       SYNC_FILE_RANGE_WRITE);
    pushed_ = offset_;
}

bool FdOutput::sink(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        size_t n = size < kChunk ? size : kChunk;
        if (!writeAll(p, n)) return false;
        pushToDisk();
        p += n;
        size -= n;
    }
    return true;
}

// ---- ReplacingFile -----------------------------------------------------------------------

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacingFile::open(const std::string& target, std::string* why) {
    target_ = target;
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, and keep the link.
        char* real = ::realpath(target.c_str(), nullptr);
        if (real) {
            target_ = real;
            std::free(real);
        }
        exists = ::stat(target_.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        *why = "it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        return false;
    }
    std::string folder = saveParentOf(target_);
    saveRemoveStaleTemporaries(target_);
    std::string pattern = saveTempPattern(target_, "saving");
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *why = "cannot create a file in \"" + folder + "\": " + saveErrnoText(errno);
        return false;
    }
    temp_ = pattern;
    replacing_ = exists;
    // mkostemp makes the file private; give it the old file's mode, or a new file's.
    ::fchmod(fd_, exists ? st.st_mode & 07777 : 0666 & ~saveUmask());
    return true;
}

bool ReplacingFile::commit(std::string* why) {
    if (replacing_ && saveIo().fsync(fd_) != 0) {
        *why = "cannot flush the file to the disk: " + saveErrnoText(errno);
        return false;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        *why = "cannot close the file: " + saveErrnoText(errno);
        return false;
    }
    if (saveStopAsked()) {  // the last moment the old file can still stay
        *why = std::string(kSaveStoppedText);
        return false;
    }
    if (saveIo().rename(temp_.c_str(), target_.c_str()) != 0) {
        *why = "cannot replace the file: " + saveErrnoText(errno);
        return false;
    }
    temp_.clear();
    return !replacing_ || saveSyncFolder(saveParentOf(target_), why);
}

bool saveWholeFile(const std::string& path, std::string_view bytes, std::string* why) {
    SaveInProgress saving;
    ReplacingFile file;
    std::string reason;
    if (file.open(path, &reason)) {
        FdOutput out(file.fd(), file.replacing());
        if (!out.write(bytes) || !out.flush()) reason = out.error();
        else if (file.commit(&reason)) return true;
    }
    *why = path + ": " + reason;
    return false;
}
