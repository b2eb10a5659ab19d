// The module's own result codes: the library's (src/heka/core/status.h); Igor shows string
// (code - 10000) of the error table.
#pragma once

#include "src/heka/core/status.h"

using heka::kErrBadBaseName;
using heka::kErrBadFileName;
using heka::kErrNameTooLong;
using heka::kErrNoFileName;
using heka::kErrNotDat;
using heka::kErrOldIgor;
using heka::kErrOpenDat;
using heka::kErrOpenPgf;
using heka::kErrOpenPul;
using heka::kErrPgfName;
using heka::kErrPgfPulMismatch;
using heka::kErrPulName;
using heka::kErrReadGroup;
using heka::kErrReadSeries;
using heka::kErrReadSweep;
using heka::kErrReadTrace;

constexpr int kFirstModuleError = heka::kErrOldIgor;
constexpr int kLastModuleError = heka::kErrNoFileName;
