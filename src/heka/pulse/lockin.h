// The PULSE flavour of the lock-in: the shared core fed from PULSE stimulation, series and sweep
// records, with full-precision constants.
#pragma once

#include <cstdint>
#include <optional>

#include "src/heka/lockin/lockin.h"
#include "src/heka/pulse/trees.h"

namespace heka::pulse {

// The calibration inputs of a PULSE recording (Np by the calibration ratio, the 10-us stage of
// the "862" amplifier, the delay by amplifier letter).
LockInCalibrationInput calibrationInput(const PulseStimulation& stim, const PulseSeries& series);
LockInCalibration estimateLockInCalibration(const PulseStimulation& stim, const PulseSeries& series);

// The analysis of a sweep's samples (and its leak samples, which the sweep's hasLeak asks for)
// into the Cm, Gs and Gm arrays; the core's status, *summary what it found.
int calcLockIn(const Trees& trees, const PulseStimulation& stim, const PulseSeries& series,
               const PulseSweep& sweep, LockInSamples samples, LockInSamples leak,
               const LockInResults& out, const LockInSettings& settings, LockInSummary* summary);

// Entries of the result arrays for a sweep of `points` samples: one per whole sine cycle
// (rounded to samples); none when the cycle is shorter than one sample.
std::optional<int64_t> lockInEntries(const PulseStimulation& stim, int64_t points);

// The analysis of sweep (g, s, w) on its samples: entries at x0 + i * sineCycle.
LockInResult calcLockIn(const Trees& trees, int g, int s, int w, LockInSamples samples,
                        LockInSamples leak, const LockInSettings& settings, double x0);

}  // namespace heka::pulse
