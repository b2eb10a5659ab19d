// vlm_LoadPM hands PULSE recordings (a three-level .pgf beside the data file) to the PULSE
// module through this one function, implemented in src/pulse.
#pragma once

#include "src/pm/loadoptions.h"

// Reads the PULSE stimulation tree from pgfPath (failure: 10004) and the PULSE pulse tree from
// pulPath (failure: 10005), sets S_HekaStimString to "" and then to the stimulus names of the
// selection by the PULSE rules, loads the selection from dataPath through LoadPulseSweeps, and
// releases both PULSE trees on every return. Returns the walk's result or the error code.
int LoadPulseRecordingForPM(const LoadOptions& options, const char* dataPath, const char* pgfPath,
                            const char* pulPath);
