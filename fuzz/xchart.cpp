// Fuzzes the X-Chart reader and loader. Input: the tree file's length (4 bytes, little-endian),
// the tree file, then the data file; a last byte picks group and flags. The reader takes paths,
// so both files are written to scratch files first.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "fuzz/pulse_fuzz_common.h"
#include "host/runtime.h"
#include "src/heka/recording.h"
#include "src/heka/xchart/recording.h"
#include "src/ops/xchart_load.h"
#include "src/xchart/xchart_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t treeLength = 0;
    std::memcpy(&treeLength, data, 4);
    std::span<const unsigned char> rest(data + 4, size - 4);
    uint8_t pick = rest.back();
    rest = rest.first(rest.size() - 1);
    if (treeLength > rest.size()) treeLength = static_cast<uint32_t>(rest.size());
    std::span<const unsigned char> treeBytes = rest.first(treeLength);
    std::span<const unsigned char> dataBytes = rest.subspan(treeLength);
    const std::string& tree = pulseFuzzPath(".tree");
    const std::string grp = tree.substr(0, tree.size() - 5) + ".grp";
    if (!writePulseFuzzInput(tree, treeBytes.data(), treeBytes.size()) ||
        !writePulseFuzzInput(grp, dataBytes.data(), dataBytes.size()))
        return 0;

    hostResetExperiment();
    if (heka::Result<heka::xchart::Recording> rec = heka::xchart::Recording::open(tree)) {
        for (int g = 1; g <= 3; ++g) {
            std::string text;
            DescribeXChartGroup(*rec, &text, 1023, g);
            if (text.size() > 1023) __builtin_trap();
        }
    }
    // The facade's time base reads each group's time trace whole, at the counts the file gives.
    if (heka::Result<heka::Recording> rec = heka::open(tree)) {
        for (int32_t g = 1; g <= 3; ++g) {
            const std::optional<heka::TimeBase> base = rec->timeBase(g);
            if (base && base->uniform && !(base->interval > 0)) __builtin_trap();
            const std::optional<heka::TraceInfo> info = rec->trace({g, 1, 1, 1});
            if (info && base && info->interval != (base->uniform ? base->interval : 0)) __builtin_trap();
        }
    }
    XChartLoadOptions options;
    options.group = 1 + (pick & 3);
    options.loadAll = pick & 4;
    options.overwrite = pick & 8;
    options.quiet = pick & 16;
    if (pick & 32) options.baseName = "Cell";
    LoadXChart(tree.c_str(), options);
    return 0;
}
