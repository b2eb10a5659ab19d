// What a run of `velmora convert` prints and records, whether its files convert in this process
// or in worker processes: messages and the progress line on standard error, the manifest's lines
// in the inputs' order, and a worker's reports to the run that started it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Messages and either, on a terminal, the progress line ("  3 of 12 files, 1,204 MB, 410 MB/s"),
// drawn at most ten times a second once the run took a second and erased before a message and
// at the end; or, in a worker, the bytes read so far as "bytes N" lines on standard output.
class RunOutput {
public:
    enum class Mode { kQuiet, kTerminal, kReport };
    RunOutput(std::ostream& err, size_t files, const std::atomic<uint64_t>& bytes, Mode mode);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    void message(const std::string& line);  // one whole line on standard error
    void fileDone();
    // A worker's line to its run ("manifest {...}"), never mixed with its "bytes" lines.
    void report(const std::string& line);

private:
    void drawLoop();
    void erase();        // mutex_ held
    void reportBytes();  // mutex_ held

    std::ostream& err_;
    size_t files_;
    const std::atomic<uint64_t>& bytes_;
    Mode mode_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    size_t done_ = 0, shown_ = 0;
    uint64_t reported_ = 0;
    std::thread drawer_;
};

// Manifest lines in the order of the inputs, each written as soon as those before it are, in
// one write so that runs appending to one manifest do not mix their lines.
class Manifest {
public:
    Manifest() = default;
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;
    ~Manifest();  // writes what an interruption left after a gap
    bool open(const std::string& path, std::string* why);
    // False when the line could not be written.
    bool add(size_t index, std::string line);

private:
    int fd_ = -1;
    std::map<size_t, std::string> lines_;
    size_t next_ = 0;
};
