// A PatchMaster recording with a lock-in protocol: one group, one series, one sweep of one
// current trace, whose protocol holds a level, runs a constant sine and holds again. The current
// is the caller's (tests compute it from a cell model); the records carry what the lock-in reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writer/pm_writer.h"

namespace pmwriter {

struct LockInFixture {
    double sampleInterval = 10e-6;  // s
    double cycle = 1e-3;            // s
    double amplitude = 10e-3;       // V
    double holding = -60e-3;        // V
    double reversal = 0;            // the channel's stored lock-in reversal, V
    int32_t skipCycles = 0;
    // Segment durations, s: holding, sine, holding.
    double before = 5e-3, sine = 20e-3, after = 5e-3;
    uint8_t sineClass = 3;          // 3 constant sine, 4 square wave
    // Stored calibration (the series' lock-in parameter block).
    bool calibrationValid = true;
    double calibrationPhase = 0, calibrationAttenuation = 1;
    double filterFrequency = 10000;  // Hz, amplifier state block
    double seriesConductance = 1e-7;  // S, trace
    int32_t leakCount = 0;
    uint8_t dataFormat = 2;          // float32 samples, scaler 1: the values are amperes
    double sweepTime = 0;            // s, sweep; the root's start time is 0
    const char* protocolName = "LockIn";
};

// current: the trace's samples in amperes.
Recording lockInRecording(const LockInFixture& f, const std::vector<double>& current);

// Seeds for the fuzz target lockin (protocols in its input form): 1 when the target is ours
// (files written), 0 when not, -1 on a write failure.
int writeLockInFuzzSeeds(const std::string& target, const std::string& dir);

}  // namespace pmwriter
