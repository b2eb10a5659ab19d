// Seeds for the fuzz target pm_load: small bundles that vlm_LoadPM loads in full.
#pragma once

#include <string>

#include "tools/writer/pm_writer.h"

namespace pmwriter {

// One sweep of two little-endian traces interleaved in blocks of 8 bytes, with a sine protocol
// for the lock-in and templates.
Recording interleavedRecording();

// 1 when the target is pm_load (files written), 0 when it is not, -1 on a write failure.
int writeLoadFuzzSeeds(const std::string& target, const std::string& dir);

}  // namespace pmwriter
