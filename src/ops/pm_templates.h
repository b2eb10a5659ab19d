// Stimulus template waves of PatchMaster traces: the library's templates
// (src/heka/pm/stimulus.h) as single-precision waves named after their channels.
#pragma once

#include <string>

#include "src/heka/recording.h"

// Builds one single-precision wave per active channel of the protocol of trace (group, series,
// sweep, trace), as many points as the trace, X from xStart at the protocol's sample interval.
// *names receives each wave made, followed by ";". 1 on success, 0 on failure (waves made
// before the failure stay).
int BuildStimTemplates(const heka::Recording& recording, const char* baseName, int group,
                       int series, int sweep, int trace, double xStart, int overwrite,
                       std::string* names);
