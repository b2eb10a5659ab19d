// The PatchMaster flavour of the lock-in: the PatchMaster records read into the shared core's
// inputs (src/heka/lockin/lockin.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/heka/lockin/lockin.h"
#include "src/heka/pm/trees.h"

namespace heka::pm {

// The segments of the trace's stimulation channel (its linkedStimChannel) at this sweep's
// positions, as the core takes them. The walk ends at the channel's last segment or at the first
// segment whose sweep position exceeds the protocol's sweepCount.
std::vector<LockInSegment> lockInSegments(const Trees& trees, const SweepRecord& sweep,
                                          const TraceRecord& trace,
                                          const AmplifierStateBlock* amplifier);

LockInCalibration estimateLockInCalibration(const StimulationRecord& stimulation,
                                            const ChannelRecord& lockInChannel,
                                            const AmplifierStateBlock& amplifier);

// The analysis on given samples (leak: empty for none) into the Cm, Gs and Gm arrays.
// lockInChannel is the channel linked to the trace (its cycle, amplitude, reversal potential
// and skip count are used); the segments walked are those of the channel the trace's
// linkedStimChannel numbers. Returns the core's status; *summary receives what it found.
int calcLockIn(const Trees& trees, const StimulationRecord& stimulation,
               const ChannelRecord& lockInChannel, const SweepRecord& sweep,
               const TraceRecord& trace, const AmplifierStateBlock& amplifier,
               const LockInParams& lockIn, LockInSamples samples, LockInSamples leak,
               const LockInResults& out, const LockInSettings& settings, LockInSummary* summary);

// Whether trace (g, s, w, t) has a lock-in analysis and what it takes: the protocol carries
// one (lockInFlag), the trace allows it (dataKind bit 2 clear) and has samples, a channel is
// linked to its number within the sweep, and the sine cycle holds whole samples. None
// otherwise.
struct LockInPlan {
    const StimulationElement* stimulation = nullptr;
    const ChannelElement* channel = nullptr;  // linked to the trace's number
    AmplifierBlocks blocks;
    int32_t cycles = 0;        // entries of each result array
    double step = 0;           // s between entries: the channel's sine cycle
    bool leakRefused = false;  // a trace with leak traces is not analysed in this flavour
};
std::optional<LockInPlan> lockInPlan(const Trees& trees, int g, int s, int w, int t);

// The analysis of the plan's trace on its samples (leak subtraction is refused: see the plan).
LockInResult calcLockIn(const Trees& trees, int g, int s, int w, int t, const LockInPlan& plan,
                        LockInSamples samples, const LockInSettings& settings, double x0);

}  // namespace heka::pm
