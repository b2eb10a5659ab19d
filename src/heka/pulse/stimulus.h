// The stimulus template of a PULSE sweep: the command signal its stimulation drew, from the
// segments at the sweep's position in its sequence.
#pragma once

#include "src/heka/core/status.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"

namespace heka::pulse {

// The sweep's points (sweepPoints) at the stimulation's sample interval from the sweep's time;
// points no segment reaches are 0. kErrReadSweep when a record is missing or the stimulation
// has no usable sample interval.
Result<StimulusChannel> stimulusTemplate(const Trees& trees, int g, int s, int w,
                                         StimulusUnits units);

}  // namespace heka::pulse
