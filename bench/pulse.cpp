// PULSE reading speed: a .pul tree of many sweeps, a tree of many series read and walked as the
// loaders and the dialog walk it, and one long sweep through the trace loader (big-endian int16
// samples converted to single precision, as classic recordings are).
//
//   build/bench/bench_pulse --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Reading and walking should grow linearly with the series (x10 series within x12 time); per
// series it should stay within twice what bench_pm_tree's BM_ReadAndLookUp takes per trace.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/interp.h"
#include "host/runtime.h"
#include "src/frame/module.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"
#include "src/ops/pulse_sweep.h"
#include "tools/writer/pulse_writer.h"

namespace {

namespace hp = heka::pulse;

std::filesystem::path scratch() {
    auto dir = std::filesystem::temp_directory_path() / "velmora_bench_pulse";
    std::filesystem::create_directories(dir);
    return dir;
}

pulsewriter::Recording manySweeps(int sweeps, int points) {
    pulsewriter::Recording rec = pulsewriter::sampleRecording(true);
    rec.groups.resize(1);
    rec.groups[0].series.resize(1);
    auto& s = rec.groups[0].series[0];
    pulsewriter::Sweep w = s.sweeps[1];  // big-endian int16 samples
    w.leak.clear();
    w.trace.assign(size_t(points), 0);
    for (int i = 0; i < points; ++i) w.trace[size_t(i)] = (i * 37) % 20000 - 10000;
    s.sweeps.assign(size_t(sweeps), w);
    return rec;
}

void BM_ReadPulseTree(benchmark::State& state) {
    const int sweeps = int(state.range(0));
    std::string dat = pulsewriter::writeRecording(manySweeps(sweeps, 1), scratch().string(), "tree");
    std::string pul = dat.substr(0, dat.size() - 4) + ".pul";
    for (auto _ : state) {
        hp::Trees trees;
        if (!trees.readPulse(pul).ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(trees.pulseLevels().sweeps.data());
    }
    state.SetItemsProcessed(state.iterations() * sweeps);
}
BENCHMARK(BM_ReadPulseTree)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One group of that many series of one sweep each, written once per run.
const std::string& manySeriesFile(int64_t series) {
    static std::string paths[2];
    std::string& path = paths[series >= 1000000 ? 1 : 0];
    if (path.empty()) {
        path = (scratch() / ("series_" + std::to_string(series) + ".pul")).string();
        pulsewriter::Recording shape = pulsewriter::sampleRecording(true);
        pulsewriter::layoutData(shape);
        pulsewriter::writeFile(path, pulsewriter::repeatedPulBytes(shape, int32_t(series), 1));
    }
    return path;
}

// Every sweep by its group, series and sweep numbers, as the walks of the loaders reach them.
int64_t walkEverySweep(const hp::Trees& trees) {
    int64_t found = 0;
    const hp::RootImage* r = trees.root();
    for (int g = 1; r && g <= r->groupTotal; ++g) {
        const hp::GroupElement* group = trees.group(g);
        for (int s = 1; s <= group->childCount; ++s) {
            const hp::SeriesElement* series = trees.series(g, s);
            for (int w = 1; w <= series->childCount; ++w) found += trees.sweep(g, s, w) != nullptr;
        }
    }
    return found;
}

void BM_ReadAndWalkPulseTree(benchmark::State& state) {
    const std::string& path = manySeriesFile(state.range(0));
    std::optional<hp::Trees> trees;
    for (auto _ : state) {
        trees.emplace();
        if (!trees->readPulse(path).ok()) state.SkipWithError("read failed");
        int64_t found = walkEverySweep(*trees);
        if (found != state.range(0)) state.SkipWithError("the walk missed sweeps");
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        trees.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadAndWalkPulseTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LoadPulseTrace(benchmark::State& state) {
    const int points = int(state.range(0));
    std::string dat = pulsewriter::writeRecording(manySweeps(1, points), scratch().string(), "trace");
    hostLoadModule(VelmoraModule());
    heka::Result<heka::Recording> rec = heka::open(dat, heka::OpenOptions{.pulseBeside = true});
    if (!rec) state.SkipWithError("open failed");
    for (auto _ : state) {
        if (!rec || !pulse::LoadPulseTrace(*rec, dat.c_str(), "W", 1, 1, 1, kLoadData | kOverwrite | kQuiet,
                                           heka::LockInSettings{}))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(points) * 2);
}
BENCHMARK(BM_LoadPulseTrace)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
