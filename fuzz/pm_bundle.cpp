// Fuzzes the .dat probe and the bundle's item table: the input is probed as a data file, and
// when it is a bundle its trees are read from the starts its header names.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/pm/bundle.h"
#include "src/pm/trees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const unsigned char> bytes(data, size);
    int kind = 0;
    uint32_t mask = 0;
    if (pm::ProbeDataBytes(bytes, &kind, &mask) != 0 || kind != pm::kDatBundle) return 0;
    auto start = [](int item) { return size_t(uint32_t(pm::gBundleHeader.items[item].start)); };
    if (mask & (1u << pm::kBundleItemStim)) pm::ReadPMStimTreeBytes(bytes, start(pm::kBundleItemStim));
    if (mask & (1u << pm::kBundleItemPulse)) pm::ReadPMPulseTreeBytes(bytes, start(pm::kBundleItemPulse));
    if (mask & (1u << pm::kBundleItemAmpl)) pm::ReadPMAmplTreeBytes(bytes, start(pm::kBundleItemAmpl));
    if (mask & (1u << pm::kBundleItemSolutions))
        pm::ReadPMSolutionsTreeBytes(bytes, start(pm::kBundleItemSolutions));
    for (int t = 1; t <= 3; ++t) pm::amplifierBlocks(1, 1, 1, t);
    pm::ReleasePMTrees();
    return 0;
}
