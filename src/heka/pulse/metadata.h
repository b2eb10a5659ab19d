// The metadata of a PULSE sweep as typed fields, in the order of its wave note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/heka/core/status.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"

namespace heka::pulse {

// The fields of sweep (g, s, w): "Filename" (fileName, the data file's name), "Version",
// "Sweep time", ... "Stimulation". kErrReadSweep when a record is missing.
Result<std::vector<MetaField>> sweepMetadata(const Trees& trees, int g, int s, int w,
                                             std::string_view fileName);

// The 10-character name of a recording mode, as the note shows it; PULSE's "Unknown%3d" for
// modes outside the table.
std::string recordingModeName(int mode);

}  // namespace heka::pulse
