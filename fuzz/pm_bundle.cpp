// Fuzzes the .dat probe and the bundle's item table: the input is probed as a data file, and
// when it is a bundle its trees are read from the starts its header names.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/heka/pm/bundle.h"
#include "src/heka/pm/trees.h"

namespace pm = heka::pm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const unsigned char> bytes(data, size);
    pm::DataProbe probe;
    if (pm::probeDataBytes(bytes, &probe) != 0 || probe.kind != pm::kDatBundle) return 0;
    auto start = [&](int item) { return size_t(uint32_t(probe.header.items[item].start)); };
    const uint32_t mask = probe.itemMask;
    pm::Trees trees;
    if (mask & (1u << pm::kBundleItemStim)) trees.readStimBytes(bytes, start(pm::kBundleItemStim));
    if (mask & (1u << pm::kBundleItemPulse)) trees.readPulseBytes(bytes, start(pm::kBundleItemPulse));
    if (mask & (1u << pm::kBundleItemAmpl)) trees.readAmplBytes(bytes, start(pm::kBundleItemAmpl));
    if (mask & (1u << pm::kBundleItemSolutions))
        trees.readSolutionsBytes(bytes, start(pm::kBundleItemSolutions));
    for (int t = 1; t <= 3; ++t) trees.amplifierBlocks(1, 1, 1, t);
    return 0;
}
