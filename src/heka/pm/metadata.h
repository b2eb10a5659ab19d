// The metadata of a PatchMaster trace as typed fields, in the order of its wave note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/heka/core/status.h"
#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"

namespace heka::pm {

// The fields of trace (g, s, w, t): "Filename" (fileName, the data file's name), "Version",
// "Sweep time", ..., and per active output channel "Channel" (its number as the value) with its
// leak and segment fields. The note names the template waves in "StimWave" fields before each
// "Channel"; naming waves is the front-end's, so they are not here. kErrReadTrace when a record
// is missing.
Result<std::vector<MetaField>> traceMetadata(const Trees& trees, int g, int s, int w, int t,
                                             std::string_view fileName);

// The note's recording-mode text, "Unknown %d" outside the table.
std::string recordingModeName(int mode);

}  // namespace heka::pm
