// Lock-in analysis speed: a 10-million-sample sine recording, single precision as loaded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "src/heka/lockin/lockin.h"

namespace {

using namespace heka;

constexpr int64_t kSamples = 10'000'000;

struct Trace {
    std::vector<float> f32;
    std::vector<double> f64;
    LockInSegment segment;
    std::vector<double> cm, gs, gm;

    Trace(double cycle, double dt) {
        const double pi = 3.141592653589793;
        f32.resize(kSamples);
        f64.resize(kSamples);
        for (int64_t i = 0; i < kSamples; ++i) {
            double t = static_cast<double>(i) * dt;
            double v = -6e-11 + 5e-10 * std::sin(2 * pi * t / cycle + 1.0);
            f32[i] = static_cast<float>(v);
            f64[i] = v;
        }
        segment = {kLockInSineSegment, -60e-3, static_cast<double>(kSamples) * dt, 0};
        int64_t n = static_cast<int64_t>(std::trunc(cycle / dt + 0.5));
        cm.resize(kSamples / n);
        gs.resize(kSamples / n);
        gm.resize(kSamples / n);
    }

    LockInInput input(double cycle, double dt, bool doubles) const {
        LockInInput in;
        in.cycle = cycle;
        in.sampleInterval = dt;
        in.amplitude = 10e-3;
        in.options.reversalPotential = 0;
        in.seriesConductance = 1e-7;
        in.externalCalibrationValid = true;
        in.externalCalibration = {0, 1};
        in.segments = {&segment, 1};
        if (doubles) {
            in.samples.f64 = f64.data();
        } else {
            in.samples.f32 = f32.data();
        }
        in.samples.count = kSamples;
        return in;
    }
};

// args: samples per cycle, 1 = double-precision samples
void BM_LockIn(benchmark::State& state) {
    const double dt = 10e-6;
    const double cycle = dt * static_cast<double>(state.range(0));
    static Trace* cached = nullptr;
    static int64_t cachedN = 0;
    if (cached == nullptr || cachedN != state.range(0)) {
        delete cached;
        cached = new Trace(cycle, dt);
        cachedN = state.range(0);
    }
    Trace& t = *cached;
    LockInInput in = t.input(cycle, dt, state.range(1) != 0);
    LockInResults out{t.cm.data(), t.gs.data(), t.gm.data(), static_cast<int64_t>(t.cm.size())};
    for (auto _ : state) {
        int status = CalcLockIn(in, out);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(t.cm.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

BENCHMARK(BM_LockIn)->Args({100, 0})->Args({100, 1})->Args({50, 0})->Args({500, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
