// Reading the small files the host and the program keep or are handed (a preferences record, a
// script of the dialogs, the typed lines): only what can be read without waiting on a writer
// nobody promised, and never more than a bound that no real file of the kind reaches.
#pragma once

#include <cstdint>
#include <string>

class SmallFile {
public:
    SmallFile() = default;
    ~SmallFile();
    SmallFile(const SmallFile&) = delete;
    SmallFile& operator=(const SmallFile&) = delete;

    // Opens path (the file system's bytes) for reading. A regular file opens; so does a FIFO when
    // `pipes` (what a shell's <(...) hands over: then reads wait for its writer). Anything else
    // fails at once: missing() for no such file, otherwise *why says what stands there ("is a
    // directory", "not a regular file (character device)") or why it cannot be opened.
    bool open(const std::string& path, bool pipes, std::string* why);
    bool missing() const { return missing_; }
    int fd() const { return fd_; }

    // Everything left to read, at most `limit` bytes; false with *why when there is more.
    bool readAll(uint64_t limit, std::string* bytes, std::string* why);
    // The last `limit` bytes of an open regular file (all of it when it is smaller).
    bool readLast(uint64_t limit, std::string* bytes, std::string* why);

private:
    bool readUpTo(uint64_t limit, std::string* bytes, bool* more, std::string* why);
    int fd_ = -1;
    bool missing_ = false;
    bool regular_ = false;
};
