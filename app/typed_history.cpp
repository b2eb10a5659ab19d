#include "app/typed_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

#include "host/save/output.h"
#include "host/small_file.h"

namespace {

// An exclusive lock on a folder, for as long as it lives. Waits a little for another prompt
// that holds it (its work takes milliseconds), and gives up rather than hang the prompt.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > end) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // and the lock with it
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lines of what the file holds, the newest kLines; `cut`: the bytes start inside a line.
std::vector<std::string> newestLines(const std::string& bytes, bool cut) {
    std::vector<std::string> lines;
    size_t at = 0;
    if (cut) {
        size_t nl = bytes.find('\n');
        at = nl == std::string::npos ? bytes.size() : nl + 1;
    }
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        if (end > at) lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() > TypedHistory::kLines)
        lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(TypedHistory::kLines));
    return lines;
}

// Reads the newest lines of the file. False with *why when what stands there is no file of lines.
bool readLines(const std::string& file, std::vector<std::string>* lines, bool* missing, std::string* why) {
    SmallFile in;
    if (!in.open(file, false, why)) {
        *missing = in.missing();
        return false;
    }
    std::string bytes;
    struct stat info {};
    if (::fstat(in.fd(), &info) != 0 || !in.readLast(TypedHistory::kReadLimit, &bytes, why)) return false;
    *lines = newestLines(bytes, uint64_t(info.st_size) > TypedHistory::kReadLimit);
    return true;
}

}  // namespace

std::string TypedHistoryFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/velmora/history";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/velmora/history";
    return {};
}

TypedHistory::TypedHistory(std::string file, std::ostream& err)
    : file_(std::move(file)), folder_(file_.empty() ? "" : saveParentOf(file_)), err_(err) {}

void TypedHistory::problem(const std::string& why) {
    if (told_) return;
    told_ = true;
    err_ << "velmora: the typed lines are not kept in " << file_ << ": " << why << "\n" << std::flush;
}

bool TypedHistory::makeFolder() {
    if (folderMade_) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        problem("cannot make its folder: " + ec.message());
        return false;
    }
    folderMade_ = true;
    return true;
}

std::vector<std::string> TypedHistory::load() {
    std::vector<std::string> lines;
    std::string why;
    bool missing = false;
    if (!file_.empty() && !readLines(file_, &lines, &missing, &why) && !missing) problem(why);
    return lines;
}

void TypedHistory::add(const std::string& line) {
    if (file_.empty() || told_ || !makeFolder()) return;
    // Unlocked when another prompt holds the lock too long: an append of one line is whole
    // either way; only a trim running at that moment could drop it.
    FolderLock lock(folder_);
    // Not waiting on a FIFO without a reader; only a regular file takes the line.
    int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        problem(saveErrnoText(errno));
        return;
    }
    struct stat info {};
    std::string text = line + "\n";
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) n = ::write(fd, text.data(), text.size());
    else errno = 0;
    int error = errno;
    ::close(fd);
    if (n == ssize_t(text.size())) return;
    problem(error == 0 ? "it is not a regular file" : n >= 0 ? "the line was cut short" : saveErrnoText(error));
}

void TypedHistory::trim() {
    if (file_.empty() || told_) return;
    FolderLock lock(folder_);
    if (!lock.held()) return;  // the next prompt that ends trims it
    std::vector<std::string> lines;
    std::string why;
    bool missing = false;
    if (!readLines(file_, &lines, &missing, &why)) {
        if (!missing) problem(why);
        return;
    }
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return;
    std::string kept;
    for (const std::string& l : lines) kept += l + "\n";
    if (uint64_t(info.st_size) == kept.size()) return;  // nothing to drop
    ReplacingFile out;
    if (!out.open(file_, &why)) {
        problem(why);
        return;
    }
    FdOutput bytes(out.fd(), false);
    if (!bytes.write(kept) || !bytes.flush()) {
        problem(bytes.error());
        return;
    }
    if (!out.commit(&why)) problem(why);
}
