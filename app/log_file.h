// The --ui-log file: written as the script runs, under a hidden name beside its target, and put
// in the target's place when the run ends, so that a log that could not be written whole never
// takes the place of an earlier one. A target that is no file to replace (a terminal, a pipe,
// /dev/stdout, a shell's >(...)) is written straight away.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "host/save/output.h"

class LogFile : public std::ostream {
public:
    LogFile();
    ~LogFile() override;  // a log never committed is removed
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // False with *why when no file can be made beside the target.
    bool open(const std::string& target, std::string* why);
    // Puts the log in its target's place; false with *why when it was not written whole.
    bool commit(std::string* why);

private:
    // Hands what the stream writes to the file's descriptor; the first failure sticks.
    class Buffer : public std::streambuf {
    public:
        int fd = -1;
        int error = 0;  // errno of the first failed write

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    };
    Buffer buffer_;
    ReplacingFile file_;
    int stream_ = -1;  // the target itself, when it is no file to replace
};
