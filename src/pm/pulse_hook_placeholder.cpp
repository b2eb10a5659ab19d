// Stands in for the PULSE module's LoadPulseRecordingForPM until src/pulse provides it; delete
// this file then. Until that day vlm_LoadPM refuses PULSE recordings as unreadable trees.
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/pm/pulse_hook.h"

int LoadPulseRecordingForPM(const LoadOptions&, const char*, const char*, const char*) {
    historyPrintf("Error: PULSE recordings are not supported by vlm_LoadPM yet.\r");
    return kErrOpenPgf;
}
