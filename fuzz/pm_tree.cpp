// Fuzzes the PatchMaster tree reader: the input is read as each of the four tree kinds, and
// every element is then reached through the lookups.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/pm/trees.h"

namespace {

void walkAll() {
    double sum = 0;
    for (int g = 0; g <= pm::groupTotal + 1; ++g)
        for (int s = 0; s <= pm::seriesCount(g) + 1; ++s)
            for (int w = 0; w <= pm::sweepCount(g, s) + 1; ++w) {
                if (pm::SweepElement* e = pm::sweep(g, s, w)) pm::sweepStimulation(e->record);
                for (int t = 0; t <= pm::traceCount(g, s, w) + 1; ++t) {
                    if (pm::TraceElement* tr = pm::trace(g, s, w, t)) sum += tr->record.dataPoints;
                    pm::AmplifierBlocks b = pm::amplifierBlocks(g, s, w, t);
                    if (b.state) sum += b.state->holdingPotential;
                }
            }
    for (int i = 0; i <= pm::stimulationTotal + 1; ++i) {
        pm::findStimChannel(i, 1, nullptr);
        for (int c = 0; c <= pm::channelCount(i) + 1; ++c)
            for (int k = 0; k <= pm::segmentCount(i, c) + 1; ++k) {
                pm::TraceRecord trace{};
                pm::AmplifierStateBlock block{};
                block.useAmplifierHolding = uint8_t(k & 1);
                for (int p = 0; p <= 3; ++p) {
                    sum += pm::segmentLevel(k, p, i, c, &trace, &block);
                    sum += pm::segmentDuration(k, p, i, c);
                    sum += pm::sweepOrder(p, k, c);
                }
            }
    }
    for (int n = 0; n <= pm::solutionTotal + 1; ++n) pm::solution(n);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const unsigned char> bytes(data, size);
    pm::ReadPMPulseTreeBytes(bytes, 0);
    pm::ReadPMStimTreeBytes(bytes, 0);
    pm::ReadPMAmplTreeBytes(bytes, 0);
    pm::ReadPMSolutionsTreeBytes(bytes, 0);
    walkAll();
    pm::ReleasePMTrees();
    return 0;
}
