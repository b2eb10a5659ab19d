// The one status type of every reader: a code and the detail that says which file and why.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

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

struct Status {
    int code = kOk;
    std::string detail;  // "FILE: reason"; empty when there is nothing more to say

    bool ok() const { return code == kOk; }
    static Status failure(int code, std::string detail = {}) { return {code, std::move(detail)}; }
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
    const T& operator*() const& { return value(); }
    // The failure; a success reads as the empty status.
    Status status() const { return ok() ? Status{} : std::get<Status>(state_); }

private:
    std::variant<T, Status> state_;
};

}  // namespace heka
