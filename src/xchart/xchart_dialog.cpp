// Placeholder until the X-Chart dialog lands; replaced by the real entry point.
#include "host/xop.h"
#include "src/frame/operations.h"
int XChartLoadDialog() { return 0; }
