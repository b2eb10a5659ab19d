// The PULSE operations' shared steps, also used by vlm_LoadPM for PULSE recordings.
#pragma once

#include <string>

#include "host/xop.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"
#include "src/ops/loadoptions.h"

namespace pulse {

// The stimulus names of the selection (the PULSE rules), comma-separated. The walk over a
// group's series sees the abort check.
enum : int { kNamesCollected = 0, kNamesOutOfMemory = 1, kNamesAborted = 2 };
int CollectPulseStimNames(const heka::pulse::Trees& trees, const LoadOptions& options,
                          std::string* names);

// vlm_LoadPM's PULSE branch on the recording it opened: sets the global S_HekaStimString and
// loads the selection with the call's /H and /V (dataPath: the data file as the user named it).
int LoadPulseRecordingForPM(const LoadOptions& options, const heka::Recording& recording,
                            const char* dataPath, const LockInSettings& lockIn);

}  // namespace pulse

// The runtime parameter record of vlm_LoadPulseNew, in template order.
struct LoadPulseNewParams {
    int32_t AFlagEncountered;
    double Group;
    int32_t AFlagParamsSet[1];
    int32_t BFlagEncountered;
    double Series;
    int32_t BFlagParamsSet[1];
    int32_t CFlagEncountered;
    double Sweep;
    int32_t CFlagParamsSet[1];
    int32_t FFlagEncountered;
    int32_t GFlagEncountered;
    int32_t HFlagEncountered;
    double PhaseShift;
    int32_t HFlagParamsSet[1];
    int32_t IFlagEncountered;
    int32_t JFlagEncountered;
    Handle IncludeStimuli;
    int32_t JFlagParamsSet[1];
    int32_t KFlagEncountered;
    Handle ExcludeStimuli;
    int32_t KFlagParamsSet[1];
    int32_t LFlagEncountered;
    int32_t NFlagEncountered;
    Handle BaseName;
    int32_t NFlagParamsSet[1];
    int32_t OFlagEncountered;
    int32_t QFlagEncountered;
    int32_t RFlagEncountered;
    double Range;
    int32_t RFlagParamsSet[1];
    int32_t SFlagEncountered;
    int32_t TFlagEncountered;
    int32_t VFlagEncountered;
    double VReversal;
    int32_t VFlagParamsSet[1];
    int32_t XFlagEncountered;
    int32_t FileNameEncountered;
    Handle FileName;
    int32_t FileNameParamsSet[1];
    int32_t calledFromFunction;
    int32_t calledFromMacro;
};

inline constexpr const char kLoadPulseNewTemplate[] =
    "vlm_LoadPulseNew /A=number:Group /B=number:Series /C=number:Sweep /F /G "
    "/H=number:PhaseShift /I /J=string:IncludeStimuli /K=string:ExcludeStimuli /L "
    "/N=string:BaseName /O /Q /R=number:Range /S /T /V=number:VReversal /X string:FileName";

// The execute function the host calls with the parameter record.
int ExecuteLoadPulseNew(LoadPulseNewParams* p);
