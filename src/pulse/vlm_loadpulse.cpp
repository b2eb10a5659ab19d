// Placeholder until the PULSE loader lands; replaced by the real entry point.
#include "host/xop.h"
#include "src/frame/operations.h"
int vlm_LoadPulse() { return kHostUnknownCommand; }
int RegisterLoadPulseNew() { return 0; }
