// ReadPulseStimTree on arbitrary .pgf bytes, then every stimulation and segment lookup.
#include "fuzz/pulse_fuzz_common.h"
#include "src/pulse/pulse_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = pulseFuzzPath(".pgf");
    if (!writePulseFuzzInput(path, data, size)) return 0;
    if (pulse::ReadPulseStimTree(path.c_str()) == 1) {
        for (int i = 0; i <= pulse::stimulationTotal + 1; ++i) {
            pulse::StimulationElement* st = pulse::stimulation(i);
            (void)pulse::hasSineSegments(i);
            if (st == nullptr) continue;
            for (int j = 0; j <= st->segmentCount + 1; ++j) {
                pulse::PulseSegment* seg = pulse::segment(i, j);
                if (seg != nullptr && (j < 1 || j > st->segmentCount)) __builtin_trap();
            }
        }
    } else if (!pulse::gStimulation.empty() || !pulse::gStimSegment.empty() ||
               !pulse::gStimPtr.empty()) {
        __builtin_trap();
    }
    pulse::ReleasePulseStimTree();
    return 0;
}
