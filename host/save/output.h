// Where saved bytes go: a buffered file writer that reports the first failure, an in-memory
// one for tests, and a temporary file that replaces its target only once it is complete.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The system calls a save goes through; tests swap them to make a save fail at each step.
struct SaveIo {
    ssize_t (*write)(int fd, const void* bytes, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*exchange)(const char* a, const char* b);  // swaps two paths in one step
    int (*syncRange)(int fd, off_t from, off_t bytes, unsigned flags);  // sync_file_range
    int (*syncFileSystem)(int fd);  // syncfs: one flush for the many files of a folder save
};
SaveIo& saveIo();          // the calls in use
SaveIo saveIoDefaults();   // the real system calls

// Buffered output. After the first failure every call returns false and error() says why.
class SaveOutput {
public:
    virtual ~SaveOutput() = default;
    bool write(const void* bytes, size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    bool flush();
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    uint64_t written() const { return written_; }

protected:
    // Hands bytes on; on failure sets error_ and returns false.
    virtual bool sink(const void* bytes, size_t size) = 0;
    std::string error_;

private:
    std::vector<char> buffer_;
    uint64_t written_ = 0;
};

class MemoryOutput : public SaveOutput {
public:
    std::string bytes;

protected:
    bool sink(const void* data, size_t size) override;
};

// Writes to an open descriptor. Large waves go straight from their storage to the file, and
// the file's pages are pushed to the disk while later ones are still being written, so that
// the final fsync finds little left to do.
class FdOutput : public SaveOutput {
public:
    // pushToDisk: start the disk's writeback as the file grows (for a file that will be flushed).
    explicit FdOutput(int fd, bool pushToDisk = true) : fd_(fd), push_(pushToDisk) {}

protected:
    bool sink(const void* data, size_t size) override;

private:
    bool writeAll(const char* data, size_t size);
    void pushToDisk();
    int fd_;
    bool push_;
    uint64_t offset_ = 0;   // bytes handed to the file
    uint64_t pushed_ = 0;   // bytes whose writeback has been started
};

// A file that takes the place of `target` only when commit() succeeds; until then the target
// stays as it was, and a file that is never committed is removed.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open(const std::string& target, std::string* why);
    int fd() const { return fd_; }
    // Whether a file of that name exists: only then is the new one flushed to the disk before
    // it takes the old one's place, so that a crash can never cost the good copy.
    bool replacing() const { return replacing_; }
    bool commit(std::string* why);  // (fsync,) rename over the target, (fsync its folder)

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool replacing_ = false;
};

// Writes a whole small file (a picture) the way saves write: beside the target, every write
// checked, renamed over it once complete, with SIGXFSZ a failure rather than the program's end.
// Only a regular file is replaced. False with *why ("PATH: REASON"); the old file stays.
bool saveWholeFile(const std::string& path, std::string_view bytes, std::string* why);

// ---- a save in progress ------------------------------------------------------------------
// While one lives, a save is writing: Ctrl-C asks it to stop (through `stop`, checked before
// every write and file) rather than ending the program mid-write, and a file-size limit
// (SIGXFSZ) fails the write instead of killing the program.
class SaveInProgress {
public:
    // A null stop keeps the flag of the save this one runs inside (none: nothing stops it).
    explicit SaveInProgress(const std::atomic<bool>* stop = nullptr);
    ~SaveInProgress();
    SaveInProgress(const SaveInProgress&) = delete;
    SaveInProgress& operator=(const SaveInProgress&) = delete;

private:
    const std::atomic<bool>* savedStop_;
    struct sigaction savedFileSize_ {};
};
// Whether a save is writing now; safe to call from a signal handler.
bool saveInProgress();
// Whether the running save was asked to stop.
bool saveStopAsked();
inline constexpr std::string_view kSaveStoppedText = "interrupted";

// ---- temporary names ---------------------------------------------------------------------------
// A save writes beside its target under a hidden name of its own, with the process id in it:
// ".BASE.KIND-PID-XXXXXX" (KIND "saving" for what is being written, "old" for a folder moved
// aside), for mkstemp or mkdtemp.
std::string saveTempPattern(const std::string& target, std::string_view kind);
// Removes what saves to `target` left behind when they crashed: names of that pattern (or of the
// former ".BASE.saving-XXXXXX") whose process is gone. Nothing else in the folder is touched.
void saveRemoveStaleTemporaries(const std::string& target);

// Text for an errno value in the messages of a save.
std::string saveErrnoText(int error);
// The folder part of a path ("." when it has none) and the last component.
std::string saveParentOf(const std::string& path);
std::string saveBaseOf(const std::string& path);
// The process's file mode creation mask, read without changing it (other threads may be
// creating files); the mask of a "Umask:" line of /proc/self/status, none without one.
mode_t saveUmask();
std::optional<mode_t> saveUmaskFromStatus(std::string_view status);
// fsync of a folder, so that a rename in it is on the disk.
bool saveSyncFolder(const std::string& folder, std::string* why);
// Everything written to the file system that holds the folder, on the disk.
bool saveSyncFileSystem(const std::string& folder, std::string* why);
