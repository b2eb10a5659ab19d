// Stimulus templates of PatchMaster sweeps: the command waveform each output channel of a
// sweep's protocol applied, rebuilt from its segments at that sweep's increments.
#pragma once

#include <vector>

#include "src/heka/core/status.h"
#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"

namespace heka::pm {

// One channel per active output (outputKind not 0) of the protocol of trace (g, s, w, t)'s
// sweep, as many values as the trace has points at the protocol's sample interval, from the
// sweep's time; points no segment reaches are 0. The levels start from the trace's holding
// level and use its amplifier block. Units and kSI: see Recording::stimulus. kErrReadTrace
// when a record is missing or the protocol has no usable sample interval.
Result<std::vector<StimulusChannel>> stimulusTemplates(const Trees& trees, int g, int s, int w,
                                                       int t, StimulusUnits units);

}  // namespace heka::pm
