// Loading one X-Chart group: 4 traces of N points each, big-endian samples with gaps; and the
// library's time base of a long group.
#include <benchmark/benchmark.h>

#include <bit>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "src/heka/recording.h"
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

// The time base of a long group: the library opens the recording, then reads and checks its
// whole time trace "t" at the first ask. Beside it, what opening alone and reading the trace
// cost, from the page cache.
enum class Step { kOpen, kOpenAndTimeBase, kOpenAndReadTimes };

class TimeGroup {
public:
    explicit TimeGroup(int32_t points) : stem_((std::filesystem::temp_directory_path() / "velmora_bench_times").string()) {
        XcRecordingPlan recording;
        XcGroupPlan g;
        g.points = points;
        XcTracePlan imon = XcTrace(1, "Imon", "pA", 1);
        imon.samples.assign(size_t(points), 1.0f);
        g.traces = {imon, XcTimeTrace(2, points, 1e-4)};
        recording.groups = {g};
        WriteXcRecording(stem_, recording);
    }
    ~TimeGroup() {
        std::filesystem::remove(stem_ + ".tree");
        std::filesystem::remove(stem_ + ".grp");
    }
    std::string tree() const { return stem_ + ".tree"; }

private:
    std::string stem_;
};

void TimeBase(benchmark::State& state, Step step) {
    const int32_t points = static_cast<int32_t>(state.range(0));
    TimeGroup group(points);
    std::vector<float> times(static_cast<size_t>(points));
    for (auto _ : state) {
        heka::Result<heka::Recording> rec = heka::open(group.tree());
        if (!rec) state.SkipWithError("the recording does not open");
        if (step == Step::kOpenAndTimeBase && !rec->timeBase(1)->uniform) state.SkipWithError("not uniform");
        if (step == Step::kOpenAndReadTimes && !rec->read({1, 1, 1, 2}, 0, std::span<float>(times)).ok())
            state.SkipWithError("the times cannot be read");
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(step == Step::kOpen ? 0 : int64_t(state.iterations()) * points * 4);
}
BENCHMARK_CAPTURE(TimeBase, open, Step::kOpen)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TimeBase, open_and_time_base, Step::kOpenAndTimeBase)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TimeBase, open_and_read_times, Step::kOpenAndReadTimes)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
