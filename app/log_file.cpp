#include "app/log_file.h"

#include <unistd.h>

#include <cerrno>

LogFile::LogFile() : std::ostream(&buffer_) {}

LogFile::~LogFile() = default;

bool LogFile::open(const std::string& target, std::string* why) {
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
    return file_.commit(why);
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
