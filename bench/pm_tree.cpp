// Reading PatchMaster pulse trees of 100,000 and 1,000,000 traces, against one fread of the
// same bytes, and looking up every trace by its numbers.
//
//   build/bench/bench_pm_tree --benchmark_min_time=2 --benchmark_repetitions=3
//
// Reading and looking up should grow linearly with the traces (x10 traces within x12 time) and
// the reading cost at most three freads of the file. Lookups alone are index arithmetic; their
// time per trace still rises at 1,000,000 traces, whose elements no longer fit in the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/heka/core/files.h"
#include "src/heka/pm/trees.h"
#include "tools/writer/pm_writer.h"

namespace {

namespace pm = heka::pm;

// One file per size, written once per run.
const std::string& treeFile(int64_t traces) {
    static std::string paths[2];
    std::string& path = paths[traces >= 1000000 ? 1 : 0];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("velmora_bench_" + std::to_string(traces) + ".pul"))
                   .string();
        pmwriter::writeFile(path, pmwriter::bigPulseTreeBytes(traces));
    }
    return path;
}

void BM_FreadTreeFile(benchmark::State& state) {
    const std::string& path = treeFile(state.range(0));
    size_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(buffer.get(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.get());
        if (got != size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Opens the .pul and reads its tree into fresh trees, as a recording's opening does.
bool readTree(const std::string& path, std::optional<pm::Trees>& trees) {
    heka::ReadOnlyFile file(path);
    trees.emplace();
    return file.isOpen() && trees->readPulse(file, heka::TreePlace{}).ok();
}

void BM_ReadPulseTree(benchmark::State& state) {
    const std::string& path = treeFile(state.range(0));
    std::optional<pm::Trees> trees;
    for (auto _ : state) {
        if (!readTree(path, trees)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(trees->pulseLevels().traces.data());
        state.PauseTiming();
        trees.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// Every trace by its group, series, sweep and trace numbers, as the loaders reach them.
int64_t lookUpEveryTrace(const pm::Trees& trees) {
    int64_t found = 0;
    for (int g = 1; g <= trees.groupTotal(); ++g)
        for (int s = 1, ns = trees.seriesCount(g); s <= ns; ++s)
            for (int w = 1, nw = trees.sweepCount(g, s); w <= nw; ++w)
                for (int t = 1, nt = trees.traceCount(g, s, w); t <= nt; ++t)
                    found += trees.trace(g, s, w, t) != nullptr;
    return found;
}

void BM_LookUpEveryTrace(benchmark::State& state) {
    const std::string& path = treeFile(state.range(0));
    std::optional<pm::Trees> trees;
    if (!readTree(path, trees)) state.SkipWithError("read failed");
    for (auto _ : state) {
        int64_t found = lookUpEveryTrace(*trees);
        if (found != state.range(0)) state.SkipWithError("lookups missed traces");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The whole job: read the tree, then reach every trace.
void BM_ReadAndLookUp(benchmark::State& state) {
    const std::string& path = treeFile(state.range(0));
    std::optional<pm::Trees> trees;
    for (auto _ : state) {
        if (!readTree(path, trees)) state.SkipWithError("read failed");
        int64_t found = lookUpEveryTrace(*trees);
        if (found != state.range(0)) state.SkipWithError("lookups missed traces");
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        trees.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FreadTreeFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPulseTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpEveryTrace)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndLookUp)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
