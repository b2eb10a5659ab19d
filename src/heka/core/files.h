// Opening the files the readers read: the one place where the library opens a recording's files.
// Paths are the file system's bytes.
//
// - Only regular files open, read-only: a FIFO, a device or a folder in place of a tree or data
//   file fails at once instead of blocking the read.
// - When the exact name does not exist, the file of the same folder and base name whose
//   extension differs only in letter case stands for it (recordings copied from Windows or FAT
//   media: EXP1.DAT, EXP1.PGF for EXP1.dat, EXP1.pgf). The exact name always wins; two such
//   files are ambiguous: the open fails with a notice naming both.
// - Reads are positioned (pread): one open file serves any number of readers and threads.
// - A file may be mapped into memory read-only, for views of its bytes (FileMapping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/heka/core/status.h"

namespace heka {

enum class FileProblem {
    kNone,
    kNoName,      // empty path
    kMissing,     // neither the name nor a case variant of its extension exists
    kNotRegular,  // a FIFO, device, socket or folder
    kAmbiguous,   // two case variants of the extension exist
    kUnreadable,  // it exists but cannot be opened or its size told
};

// An open regular file, closed when it goes out of scope.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(std::string_view path) { open(path); }
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;

    // Closes what was open and opens path; false (and problem(), reason(), notices() say why)
    // when it cannot.
    bool open(std::string_view path);
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    // The name that was opened: the given one, or the case variant that stood for it.
    const std::string& path() const { return path_; }
    // The name that was asked for.
    const std::string& askedPath() const { return asked_; }
    FileProblem problem() const { return problem_; }
    // The problem in words: "no such file", "is a directory", "not a regular file (FIFO)", ...
    const std::string& reason() const { return reason_; }
    // What the failed open met on its way (two names that could stand for the missing one).
    const std::vector<Notice>& notices() const { return notices_; }
    // code and "PATH: REASON" with the notices, for a caller that fails on this open.
    Status failure(int code) const;

    // All `count` bytes at `offset`, or false (nothing beyond the end is read).
    bool readAt(uint64_t offset, void* destination, size_t count) const;
    // As many of them as the file holds; the number read.
    size_t readSomeAt(uint64_t offset, void* destination, size_t count) const;

private:
    friend class FileMapping;
    void close();
    bool fail(FileProblem problem, std::string reason);
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string path_;
    std::string asked_;
    FileProblem problem_ = FileProblem::kNoName;
    std::string reason_;
    std::vector<Notice> notices_;
};

// The bytes of an open file mapped read-only into memory (PROT_READ: nothing can write through
// it), unmapped when its last owner lets it go; the file may be closed before that.
//
// The risk of a mapping: when another program truncates the file while it is mapped, a read of
// a page past the new end ends the process with SIGBUS instead of failing as a read would. The
// library never writes to or truncates the files it reads, and maps only a file whose size is
// still the one it had when opened; what other programs do to the file meanwhile it cannot stop.
class FileMapping {
public:
    // The whole of `file`, or null when it cannot be mapped: not open, empty, changed in size
    // since it was opened, or refused by the system (a file system without mappings).
    static std::shared_ptr<const FileMapping> of(const ReadOnlyFile& file);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(base_), size_}; }

private:
    FileMapping(const void* base, size_t size) : base_(base), size_(size) {}
    const void* base_;
    size_t size_;
};

}  // namespace heka
