// The "Import X-Chart File" menu item. The interactive dialog is not part of this build; say so
// instead of doing nothing, and point to the operation that does the same load.
#include "src/frame/helpers.h"
#include "src/frame/operations.h"

int XChartLoadDialog() {
    historyPrintf("The X-Chart load dialog is not available here; use vlm_LoadXChart.\r");
    return 0;
}
