// A HEKA recording as an NWB 2.7.0 file (core types only): the session and its devices and
// electrodes, one series per trace of each sweep in the file's own integers, the stimulus of each
// sweep in SI units, the intracellular tables, lock-in results and X-Chart traces, with the
// schema cached. The one entry point of the converter, the velmora program's and Python's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/heka/core/status.h"
#include "src/heka/recording.h"
#include "src/nwb/output.h"

namespace nwb {

struct Options {
    bool compress = false;                // --compress: gzip + shuffle in chunks of about 1 MiB
    std::string timeZone;                 // IANA name; empty: the converting machine's zone
    std::optional<int64_t> creationTime;  // seconds since 1970 (SOURCE_DATE_EPOCH); else now
    // The input's SHA-256 (lower-case hex), asked for once, when the samples are written (the
    // caller may compute it meanwhile); empty: the writer hashes the recording's data file
    // itself while it converts.
    std::function<heka::Result<std::string>()> inputSha256;
    // Stops the conversion when set (kErrInterrupted, no file left).
    const std::atomic<bool>* cancel = nullptr;
    // Counts the sample bytes read, for a progress line.
    std::atomic<uint64_t>* bytesRead = nullptr;
};

struct Summary {
    int32_t series = 0, sweeps = 0, traces = 0;
    std::string timeZone;  // the zone the times were stated in
    std::vector<std::string> warnings;
    std::string inputSha256;  // of the recording's data file
};

// Writes path beside itself and renames it into place; the file is NWB 2.7.0. Failure: the
// reader's status for a recording that cannot be read (its code and "FILE: reason"),
// kErrBadFileName for an unknown time zone, kErrWrite or kErrInterrupted; no file is left and
// an existing one stays as it was.
heka::Result<Summary> write(const heka::Recording& recording, const std::string& path, const Options& options);

}  // namespace nwb
