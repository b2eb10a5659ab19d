// Stimulus template waves: the command waveform each output channel of a sweep's protocol
// applied, rebuilt from its segments at that sweep's increments.
#pragma once

#include <string>

#include "src/pm/records.h"

// Names of the template waves the last build made, each followed by ";".
extern std::string gTemplateNames;

// base_group_series_sweep_channel_output. Empty when the channel has no output or the name
// would exceed 31 characters (then, when showMessage, after a "TKR Error" message box).
std::string TemplateName(const char* baseName, const pm::ChannelRecord& channel, int group,
                         int series, int sweep, int trace, int channelNumber, bool showMessage);

// Builds one single-precision wave per active channel of the sweep's protocol, as many points
// as the trace, X from xStart at the protocol's sample interval. 1 on success, 0 on failure
// (waves made before the failure stay).
int BuildStimTemplates(const char* baseName, int group, int series, int sweep, int trace,
                       double xStart, int overwrite);
