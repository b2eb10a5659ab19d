#include "src/heka/core/metadata.h"

#include <iterator>

namespace heka {
namespace {

constexpr const char* kModeNames[] = {"In Out    ", "On Cell   ", "Out Out   ",
                                      "Whole Cell", "C-Clamp   ", "V-Clamp   ",
                                      "No Rec    ", "Test Int  ", "Test Ext  "};

}  // namespace

const char* recordingModeText(int mode) {
    return mode >= 0 && mode < static_cast<int>(std::size(kModeNames)) ? kModeNames[mode] : nullptr;
}

ClampMode clampOfMode(int mode) {
    if (mode == 4) return ClampMode::kCurrentClamp;
    if (mode >= 0 && mode <= 5) return ClampMode::kVoltageClamp;
    return ClampMode::kUnknown;
}

}  // namespace heka
