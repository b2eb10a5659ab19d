// Making many loader-sized waves: the host against a plain reference that carves every wave from
// one huge-page arena. Each iteration makes 20,000 waves of 25,000 floats, fills them, and kills
// them again.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/xop.h"

namespace {

constexpr int kWaves = 20000;
constexpr int kPoints = 25000;

// One fill routine for both, kept out of line so that both get the same code.
__attribute__((noinline)) void fill(float* p, int n, int seed) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<float>(i + seed);
}

// The first touch of 2 GB in a process costs the kernel several times more than later ones;
// each benchmark pays it once before timing so that the order of the two does not decide.
void warmUp() {
    const size_t bytes = size_t{kWaves} * kPoints * 4;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    madvise(p, bytes, MADV_HUGEPAGE);
    std::memset(p, 1, bytes);
    munmap(p, bytes);
}

bool makeAll(const std::vector<std::string>& names) {
    for (int i = 0; i < kWaves; ++i) {
        WaveRef w = nullptr;
        if (hostMakeWave(&w, names[static_cast<size_t>(i)].c_str(), kPoints, NT_FP32, 1) != 0)
            return false;
        fill(static_cast<float*>(hostWaveData(w)), kPoints, i);
    }
    return true;
}

void BM_HostMakeWaves(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < kWaves; ++i) names.push_back("P1_1_" + std::to_string(i + 1) + "_1");
    warmUp();
    for (auto _ : state) {
        if (!makeAll(names)) {
            state.SkipWithError("hostMakeWave failed");
            return;
        }
        state.PauseTiming();
        hostResetExperiment();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWaves} * kPoints * 4);
}

void BM_ReferenceArena(benchmark::State& state) {
    const size_t bytes = size_t{kWaves} * kPoints * 4;
    warmUp();
    for (auto _ : state) {
        void* arena = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (arena == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            return;
        }
        madvise(arena, bytes, MADV_HUGEPAGE);
        auto* base = static_cast<float*>(arena);
        for (int i = 0; i < kWaves; ++i) fill(base + size_t(i) * kPoints, kPoints, i);
        benchmark::DoNotOptimize(base);
        state.PauseTiming();
        munmap(arena, bytes);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWaves} * kPoints * 4);
}

}  // namespace

BENCHMARK(BM_HostMakeWaves)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceArena)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
