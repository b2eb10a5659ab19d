// The one status type of every reader: a code and the detail that says which file and why, and
// the notices a reader met on its way that a front-end may want to tell its user.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace heka {

// The codes a reader returns: 0, the module's own codes (Igor shows their texts), or
// kOutOfMemory. They are the codes the Igor operations return, so the module passes them on.
enum : int {
    kOk = 0,
    kOutOfMemory = 1,  // the host's out-of-memory code
    kErrOldIgor = 10001,
    kErrPgfName = 10002,
    kErrPulName = 10003,
    kErrOpenPgf = 10004,
    kErrOpenPul = 10005,
    kErrOpenDat = 10006,
    kErrNotDat = 10007,
    kErrNameTooLong = 10008,
    kErrReadGroup = 10009,
    kErrReadSeries = 10010,
    kErrReadSweep = 10011,
    kErrReadTrace = 10012,
    kErrPgfPulMismatch = 10013,
    kErrBadBaseName = 10014,
    kErrBadFileName = 10015,
    kErrNoFileName = 10016,
};

// Something a reader met that its caller may want to tell the user, in the order met: the Igor
// module prints a history line for each (a converter may log them). Paths are the file
// system's bytes.
struct Notice {
    enum class Kind : uint8_t {
        kAmbiguousName,  // `path` does not exist and both `alternatives` could stand for it
        kCannotOpen,     // the data file `path` could not be opened
        kOverBudget,     // the tree of `path` would take more than budgetMB for fileBytes of file
        kOutOfMemory,    // memory ran out while reading the tree of `path`
    };
    Kind kind = Kind::kCannotOpen;
    std::string path;
    std::vector<std::string> alternatives;
    uint64_t fileBytes = 0;
    uint64_t budgetMB = 0;
    bool operator==(const Notice&) const = default;
};

struct Status {
    int code = kOk;
    std::string detail;  // "FILE: reason"; empty when there is nothing more to say
    std::vector<Notice> notices;

    bool ok() const { return code == kOk; }
    static Status failure(int code, std::string detail = {}, std::vector<Notice> notices = {}) {
        return {code, std::move(detail), std::move(notices)};
    }
};

// A value or the status of why there is none.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Status status) : state_(std::move(status)) { assert(!std::get<Status>(state_).ok()); }

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(state_); }
    T& value() & { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    // The failure; a success reads as the empty status.
    Status status() const { return ok() ? Status{} : std::get<Status>(state_); }

private:
    std::variant<T, Status> state_;
};

}  // namespace heka
