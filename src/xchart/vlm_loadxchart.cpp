// Placeholder until the X-Chart loader lands; replaced by the real entry point.
#include "host/xop.h"
#include "src/frame/operations.h"
int vlm_LoadXChart() { return kHostUnknownCommand; }
