// Reading arbitrary .pgf bytes, then every stimulation and segment lookup.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/heka/pulse/trees.h"

namespace pulse = heka::pulse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pulse::Trees trees;
    if (trees.readStimBytes(std::span<const unsigned char>(data, size)) == heka::TreeStatus::kRead) {
        for (int i = 0; i <= trees.stimulationTotal() + 1; ++i) {
            const pulse::StimulationElement* st = trees.stimulation(i);
            (void)trees.hasSineSegments(i);
            if (st == nullptr) continue;
            for (int j = 0; j <= st->childCount + 1; ++j) {
                const pulse::PulseSegment* seg = trees.segment(i, j);
                if (seg != nullptr && (j < 1 || j > st->childCount)) __builtin_trap();
            }
        }
    } else if (!trees.stimLevels().stimulations.empty() || !trees.stimLevels().segments.empty()) {
        __builtin_trap();
    }
    return 0;
}
