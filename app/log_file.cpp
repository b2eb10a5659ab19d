#include "app/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A device, a FIFO, or a name of the system's that stands for one of the program's descriptors.
bool isStream(const std::string& target) {
    if (target.starts_with("/dev/") || target.starts_with("/proc/")) return true;
    struct stat info {};
    return ::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

LogFile::LogFile() : std::ostream(&buffer_) {}

LogFile::~LogFile() {
    if (stream_ >= 0) ::close(stream_);
}

bool LogFile::open(const std::string& target, std::string* why) {
    if (isStream(target)) {
        stream_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (stream_ < 0) {
            *why = saveErrnoText(errno);
            return false;
        }
        buffer_.fd = stream_;
        return true;
    }
    if (!file_.open(target, why)) return false;
    buffer_.fd = file_.fd();
    return true;
}

bool LogFile::commit(std::string* why) {
    flush();
    buffer_.fd = -1;
    if (buffer_.error) {
        *why = saveErrnoText(buffer_.error);
        return false;
    }
    return stream_ >= 0 || file_.commit(why);
}

LogFile::Buffer::int_type LogFile::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// Unbuffered: the script's log flushes each line anyway.
std::streamsize LogFile::Buffer::xsputn(const char* bytes, std::streamsize count) {
    if (fd < 0 || error) return 0;
    std::streamsize left = count;
    while (left > 0) {
        ssize_t n = ::write(fd, bytes, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return count - left;
        }
        bytes += n;
        left -= n;
    }
    return count;
}
