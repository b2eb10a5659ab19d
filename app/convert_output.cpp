#include "app/convert_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>

namespace {

// All of text, retrying after signals: a worker's reports to a run that is gone fail quietly.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

RunOutput::RunOutput(std::ostream& err, size_t files, const std::atomic<uint64_t>& bytes, Mode mode)
    : err_(err), files_(files), bytes_(bytes), mode_(mode), start_(std::chrono::steady_clock::now()) {
    if (mode_ != Mode::kQuiet) drawer_ = std::thread([this] { drawLoop(); });
}

RunOutput::~RunOutput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
}

void RunOutput::message(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    err_ << line << "\n";
    err_.flush();
}

void RunOutput::fileDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
}

void RunOutput::report(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportBytes();
    writeAll(STDOUT_FILENO, line + "\n");
}

void RunOutput::reportBytes() {
    uint64_t bytes = bytes_.load();
    if (bytes == reported_) return;
    reported_ = bytes;
    writeAll(STDOUT_FILENO, "bytes " + std::to_string(bytes) + "\n");
}

void RunOutput::drawLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        if (mode_ == Mode::kReport) {
            reportBytes();
            continue;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (seconds < 1) continue;
        double mb = static_cast<double>(bytes_.load()) / 1e6;
        char text[128];
        std::snprintf(text, sizeof text, "  %zu of %zu files, %.0f MB, %.0f MB/s", done_, files_, mb, mb / seconds);
        std::string line = "\r" + std::string(text);
        if (shown_ > std::strlen(text)) line += std::string(shown_ - std::strlen(text), ' ') + "\r" + text;
        shown_ = std::strlen(text);
        err_ << line << std::flush;
    }
}

void RunOutput::erase() {
    if (!shown_) return;
    err_ << "\r" << std::string(shown_, ' ') << "\r" << std::flush;
    shown_ = 0;
}

bool Manifest::open(const std::string& path, std::string* why) {
    if (path.empty()) return true;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) *why = path + ": " + std::strerror(errno);
    return fd_ >= 0;
}

Manifest::~Manifest() {
    if (fd_ < 0) return;
    for (const auto& [index, line] : lines_) {
        ssize_t ignored = ::write(fd_, line.data(), line.size());
        (void)ignored;
    }
    ::close(fd_);
}

bool Manifest::add(size_t index, std::string line) {
    if (fd_ < 0) return true;
    lines_[index] = std::move(line) + "\n";
    bool ok = true;
    for (auto it = lines_.find(next_); it != lines_.end(); it = lines_.find(++next_)) {
        ok = ::write(fd_, it->second.data(), it->second.size()) == static_cast<ssize_t>(it->second.size()) && ok;
        lines_.erase(it);
    }
    return ok;
}
