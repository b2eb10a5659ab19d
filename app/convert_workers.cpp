#include "app/convert_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <utility>

#include "app/convert_sidecar.h"
#include "host/save/output.h"
#include "src/nwb/output.h"

extern char** environ;

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// What posix_spawn is told of a worker (its file actions and attributes), released at the end.
class SpawnPlan {
public:
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnPlan() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

const char* targetName(ConvertOptions::Target target) {
    switch (target) {
        case ConvertOptions::Target::kPxp: return "pxp";
        case ConvertOptions::Target::kIbw: return "ibw";
        case ConvertOptions::Target::kNwb: break;
    }
    return "nwb";
}

// The worker's command line: the run's options for one input, with --jobs 1.
std::vector<std::string> workerArgs(const ConvertOptions& options, const std::string& input) {
    std::vector<std::string> args = {"velmora", "convert", "--jobs", "1", "--worker", "--to", targetName(options.target)};
    if (!options.out.empty()) args.insert(args.end(), {"--out", options.out});
    if (options.skipExisting) args.push_back("--skip-existing");
    if (options.compress) args.push_back("--compress");
    if (!options.timeZone.empty()) args.insert(args.end(), {"--timezone", options.timeZone});
    args.insert(args.end(), {"--", input});
    return args;
}

// A started worker, killed and reaped unless it was waited for: no path out of the run leaves one.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept {  // the one it had goes with other
        std::swap(pid_, other.pid_);
        return *this;
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }
    pid_t pid() const { return pid_; }
    // Its wait status once it ended.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

struct Worker {
    size_t index = 0;
    Child process;
    Fd report, errors;  // the read ends of its standard output and error; closed at their end
    std::string reportText, errorText;  // what came of a line so far
    uint64_t bytes = 0;
    std::optional<std::string> manifestLine;
};

// Starts the worker of one input; "" or why it could not start.
std::string spawn(const ConvertOptions& options, size_t index, Worker* w) {
    int report[2], errors[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
    Fd reportRead(report[0]), reportWrite(report[1]);
    if (::pipe2(errors, O_CLOEXEC) != 0) return std::strerror(errno);
    Fd errorsRead(errors[0]), errorsWrite(errors[1]);
    SpawnPlan plan;
    posix_spawn_file_actions_addopen(plan.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(plan.actions(), reportWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(plan.actions(), errorsWrite.get(), STDERR_FILENO);
    std::vector<std::string> args = workerArgs(options, options.inputs[index]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own: Ctrl-C on the terminal reaches the run alone, which stops its
    // workers once, so that none ends at once on a second signal with its hidden files left.
    posix_spawnattr_setflags(plan.attributes(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(plan.attributes(), 0);
    pid_t pid = -1;
    if (int error = ::posix_spawn(&pid, "/proc/self/exe", plan.actions(), plan.attributes(), argv.data(), environ))
        return std::strerror(error);
    w->index = index;
    w->process = Child(pid);
    w->report = std::move(reportRead);
    w->errors = std::move(errorsRead);
    return "";
}

// Reads what is there; false at the end of the stream (or on an error), which closes it.
bool readSome(Fd& fd, std::string* text) {
    char buffer[8192];
    ssize_t n;
    do n = ::read(fd.get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        fd.reset();
        return false;
    }
    text->append(buffer, static_cast<size_t>(n));
    return true;
}

// The whole lines of text, taken out of it.
std::vector<std::string> takeLines(std::string* text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text->find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text->substr(start, nl - start));
    text->erase(0, start);
    return lines;
}

std::string signalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (name ? " (SIG" + std::string(name) + ")" : "");
}

}  // namespace

ConvertRunEnd ConvertInWorkers(const ConvertOptions& options, const ConvertSettings& settings,
                               const std::vector<std::string>& targets, size_t jobs, RunOutput& output,
                               Manifest& manifest, std::atomic<uint64_t>& bytes, const std::atomic<int>& signals) {
    ConvertRunEnd end;
    const size_t n = options.inputs.size();
    std::list<Worker> running;
    uint64_t bytesDone = 0;
    size_t next = 0;
    int signalsSent = 0;  // SIGINT/SIGTERM of the run passed on to the workers

    auto record = [&](size_t i, const std::string& status, const std::string& error) {
        if (!manifest.add(i, manifestLine(NewConversionRecord(settings, options.inputs[i], targets[i]), status, error))) {
            end.anyFailed = true;
            output.message("velmora convert: cannot append to the manifest " + options.manifest);
        }
    };
    auto failed = [&](size_t i, const std::string& error) {
        end.anyFailed = true;
        output.message(error);
        record(i, "failed", error);
    };
    auto finish = [&](Worker& w, int status) {
        if (!w.errorText.empty()) output.message(w.errorText);  // a last line without its line feed
        output.fileDone();
        const std::string& input = options.inputs[w.index];
        const bool stopped = signalsSent > 0;
        bool normal = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
        if (normal && w.manifestLine) {
            end.anyFailed |= WEXITSTATUS(status) == 1;
            if (!manifest.add(w.index, *w.manifestLine)) {
                end.anyFailed = true;
                output.message("velmora convert: cannot append to the manifest " + options.manifest);
            }
        } else if (stopped && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 130))) {
            end.interrupted = true;
            record(w.index, "interrupted", "");
        } else if (WIFSIGNALED(status)) {
            failed(w.index, input + ": the conversion was killed by " + signalText(WTERMSIG(status)));
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 130) {
            failed(w.index, input + ": the conversion was interrupted");
        } else {
            failed(w.index, input + ": the conversion ended with status " + std::to_string(WEXITSTATUS(status)) +
                                (normal ? " and no report" : ""));
        }
        if (!normal) {  // what a worker that did not end by itself left beside its targets
            const std::string& target = targets[w.index];
            if (options.target == ConvertOptions::Target::kNwb) nwb::removeStaleTemporaries(target);
            else saveRemoveStaleTemporaries(target);
            nwb::removeStaleTemporaries(sidecarPath(target));
        }
        bytesDone += w.bytes;
    };

    while (true) {
        const int received = signals.load();
        if (received > signalsSent) {
            for (Worker& w : running) ::kill(w.process.pid(), received > 1 ? SIGKILL : SIGTERM);
            signalsSent = received;
        }
        while (received == 0 && running.size() < jobs && next < n) {
            Worker w;
            const size_t i = next++;
            if (std::string why = spawn(options, i, &w); !why.empty())
                failed(i, options.inputs[i] + ": cannot start a worker: " + why);
            else
                running.push_back(std::move(w));
        }
        if (running.empty()) break;

        std::vector<pollfd> fds;
        for (Worker& w : running)
            for (Fd* fd : {&w.report, &w.errors})
                if (fd->get() >= 0) fds.push_back({fd->get(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);  // a signal or a failure leaves revents 0: the loop looks again
        size_t k = 0;
        for (auto it = running.begin(); it != running.end();) {
            Worker& w = *it;
            if (w.report.get() >= 0 && (fds[k++].revents & (POLLIN | POLLHUP | POLLERR))) {
                readSome(w.report, &w.reportText);
                for (const std::string& line : takeLines(&w.reportText)) {
                    if (line.rfind("bytes ", 0) == 0) w.bytes = std::strtoull(line.c_str() + 6, nullptr, 10);
                    else if (line.rfind("manifest ", 0) == 0) w.manifestLine = line.substr(9);
                }
            }
            if (w.errors.get() >= 0 && (fds[k++].revents & (POLLIN | POLLHUP | POLLERR))) {
                readSome(w.errors, &w.errorText);
                for (const std::string& line : takeLines(&w.errorText)) output.message(line);
            }
            if (w.report.get() < 0 && w.errors.get() < 0) {  // both closed: it is ending
                finish(w, w.process.wait());
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        uint64_t now = bytesDone;
        for (const Worker& w : running) now += w.bytes;
        bytes.store(now);
    }
    end.interrupted |= signals.load() > 0;
    return end;
}
