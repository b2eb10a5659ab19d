// Seeds for the fuzz target pm_load: small bundles that vlm_LoadPM loads in full.
#pragma once

#include <string>

namespace pmwriter {

// 1 when the target is pm_load (files written), 0 when it is not, -1 on a write failure.
int writeLoadFuzzSeeds(const std::string& target, const std::string& dir);

}  // namespace pmwriter
