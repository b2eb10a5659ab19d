// The "Import PULSE or PM File" menu item. The interactive load dialog is not part of this
// build; say so instead of doing nothing, and point to the operation that does the same load.
#include "src/frame/helpers.h"
#include "src/frame/operations.h"

int PulseLoadDialog() {
    historyPrintf("The Pulse/PatchMaster load dialog is not available here; use vlm_LoadPM.\r");
    return 0;
}
