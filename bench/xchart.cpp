// Loading one X-Chart group: 4 traces of N points each, big-endian samples with gaps.
#include <benchmark/benchmark.h>

#include <bit>
#include <filesystem>
#include <string>

#include "host/runtime.h"
#include "src/ops/xchart_load.h"
#include "tools/writer/xchart_writer.h"

namespace {

void LoadGroup(benchmark::State& state) {
    const int32_t points = static_cast<int32_t>(state.range(0));
    XcRecordingPlan recording;
    XcGroupPlan g;
    g.points = points;
    g.bigEndianSamples = true;
    for (const char* name : {"Imon", "Vmon", "Temp", "Flow"}) {
        XcTracePlan t = XcTrace(1, name, "mV", 1);
        t.samples.resize(size_t(points));
        for (int32_t k = 0; k < points; ++k)
            t.samples[size_t(k)] = k % 1000 == 0 ? std::bit_cast<float>(0x72FC6F6Cu) : float(k);
        g.traces.push_back(std::move(t));
    }
    recording.groups = {g};
    std::string stem = (std::filesystem::temp_directory_path() / "velmora_bench_xchart").string();
    WriteXcRecording(stem, recording);
    hostResetExperiment();
    hostExperiment().historySink = nullptr;
    XChartLoadOptions options;
    options.overwrite = true;
    options.quiet = true;
    std::string tree = stem + ".tree";
    for (auto _ : state) {
        hostExperiment().history.clear();
        LoadXChart(tree.c_str(), options);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * points * 4);
    std::filesystem::remove(stem + ".tree");
    std::filesystem::remove(stem + ".grp");
}
BENCHMARK(LoadGroup)->Arg(1 << 16)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
