// Placeholder until the load dialog lands; replaced by the real entry point.
#include "host/xop.h"
#include "src/frame/operations.h"
int PulseLoadDialog() { return 0; }
