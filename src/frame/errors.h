// The module's own result codes; Igor shows string (code - 10000) of the error table.
#pragma once

enum : int {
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

constexpr int kFirstModuleError = 10001;
constexpr int kLastModuleError = 10016;
