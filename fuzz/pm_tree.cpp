// Fuzzes the PatchMaster tree reader: the input is read as each of the four tree kinds, and
// every element is then reached through the lookups.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/heka/pm/trees.h"

namespace {

namespace pm = heka::pm;

void walkAll(const pm::Trees& trees) {
    double sum = 0;
    for (int g = 0; g <= trees.groupTotal() + 1; ++g)
        for (int s = 0; s <= trees.seriesCount(g) + 1; ++s)
            for (int w = 0; w <= trees.sweepCount(g, s) + 1; ++w) {
                if (const pm::SweepElement* e = trees.sweep(g, s, w)) trees.sweepStimulation(e->record);
                for (int t = 0; t <= trees.traceCount(g, s, w) + 1; ++t) {
                    if (const pm::TraceElement* tr = trees.trace(g, s, w, t)) sum += tr->record.dataPoints;
                    pm::AmplifierBlocks b = trees.amplifierBlocks(g, s, w, t);
                    if (b.state) sum += b.state->holdingPotential;
                }
            }
    for (int i = 0; i <= trees.stimulationTotal() + 1; ++i) {
        trees.findStimChannel(i, 1, nullptr);
        for (int c = 0; c <= trees.channelCount(i) + 1; ++c)
            for (int k = 0; k <= trees.segmentCount(i, c) + 1; ++k) {
                pm::TraceRecord trace{};
                pm::AmplifierStateBlock block{};
                block.useAmplifierHolding = uint8_t(k & 1);
                for (int p = 0; p <= 3; ++p) {
                    sum += trees.segmentLevel(k, p, i, c, &trace, &block);
                    sum += trees.segmentDuration(k, p, i, c);
                    sum += pm::sweepOrder(p, k, c);
                }
            }
    }
    for (int n = 0; n <= trees.solutionTotal() + 1; ++n) trees.solution(n);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const unsigned char> bytes(data, size);
    pm::Trees trees;
    trees.readPulseBytes(bytes);
    trees.readStimBytes(bytes);
    trees.readAmplBytes(bytes);
    trees.readSolutionsBytes(bytes);
    walkAll(trees);
    return 0;
}
