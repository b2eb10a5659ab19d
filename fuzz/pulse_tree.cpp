// Reading arbitrary .pul bytes, then every lookup over what was read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/heka/pulse/trees.h"

namespace pulse = heka::pulse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pulse::Trees trees;
    if (trees.readPulseBytes(std::span<const unsigned char>(data, size)) == heka::TreeStatus::kRead &&
        trees.root() != nullptr) {
        const int groups = trees.rootImage().groupTotal;
        for (int g = 1; g <= groups + 1; ++g) {
            const pulse::GroupElement* ge = trees.group(g);
            if (ge == nullptr) continue;
            for (int s = 1; s <= ge->childCount + 1; ++s) {
                const pulse::SeriesElement* se = trees.series(g, s);
                if (se == nullptr) continue;
                if (se->ancestors[0] != g || se->index != s) __builtin_trap();
                for (int w = 1; w <= se->childCount + 1; ++w) {
                    const pulse::SweepElement* we = trees.sweep(g, s, w);
                    if (we != nullptr && (we->index != w || we->ancestors[1] != s)) __builtin_trap();
                }
            }
        }
    } else {
        const pulse::Trees::PulseLevels levels = trees.pulseLevels();
        if (!levels.groups.empty() || !levels.series.empty() || !levels.sweeps.empty())
            __builtin_trap();  // a failed read must leave no arrays
    }
    return 0;
}
