// Fuzzes the lock-in walk: any protocol against any number of recorded samples must stay inside
// the samples and the result arrays, and leave no entry unwritten.
// Input: a parameter block (cycle and sample interval in samples and us, skip, npts, sample
// count, flags), then 10-byte segments (kind, then duration and start in tenths of a cycle).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/runtime.h"
#include "src/heka/lockin/lockin.h"
#include "src/ops/lockin_waves.h"

namespace {

using namespace heka;

template <typename T>
T take(const uint8_t*& p, const uint8_t* end) {
    T v{};
    if (static_cast<size_t>(end - p) >= sizeof v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    } else {
        p = end;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint16_t perCycle = take<uint16_t>(p, end);   // samples per cycle, roughly
    const uint8_t dtMicro = take<uint8_t>(p, end);
    const int8_t skip = take<int8_t>(p, end);
    const uint16_t npts = take<uint16_t>(p, end) % 2048;
    const uint16_t count = take<uint16_t>(p, end);
    const uint8_t flags = take<uint8_t>(p, end);

    const double dt = (dtMicro + 1) * 1e-6;
    const double cycle = (flags & 1) ? perCycle * dt * 1.37 : perCycle * dt;

    std::vector<LockInSegment> segments;
    while (end - p >= 10 && segments.size() < 64) {
        LockInSegment s;
        s.kind = static_cast<LockInSegmentKind>(take<uint8_t>(p, end) % 3);
        s.level = -0.06 + take<int8_t>(p, end) * 1e-3;
        s.duration = take<int32_t>(p, end) * 0.1 * cycle;
        s.start = take<int32_t>(p, end) * 0.1 * cycle;
        segments.push_back(s);
    }

    // Exactly `count` samples and `leakCount` leak samples on the heap, so a read past either
    // is caught.
    const uint32_t leakCount = count / 2;
    std::unique_ptr<float[]> samples(new float[count]);
    std::unique_ptr<double[]> leak(new double[leakCount]);
    for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<float>(1e-10 * std::sin(0.1 * i));
    for (uint32_t i = 0; i < leakCount; ++i) leak[i] = 1e-12 * i;
    std::vector<double> cm(npts, 7.0), gs(npts, 7.0), gm(npts, 7.0);

    hostResetExperiment();
    LockInInput in;
    in.flavour = (flags & 2) ? &kPulseLockInFlavour : &kPMLockInFlavour;
    in.cycle = cycle;
    in.sampleInterval = dt;
    in.amplitude = 0.01;
    in.skipCycles = skip;
    in.seriesConductance = 1e-7;
    in.cSlowCompOn = flags & 4;
    in.rsOn = flags & 8;
    in.rsFraction = 0.5;
    in.cSlow = 5e-12;
    in.externalCalibrationValid = flags & 16;
    in.externalCalibration = {10, 1};
    in.estimate.cycle = cycle;
    in.estimate.pointsPerCycle = cycle / dt;
    in.estimate.filterFrequency = 3000;
    in.hasLeak = flags & 32;
    if (flags & 64) {
        in.leak.f64 = leak.get();
        in.leak.count = leakCount;
    }
    in.segments = segments;
    in.samples.f32 = samples.get();
    in.samples.count = count;
    LockInSummary summary;
    const int status = CalcLockIn(in, {cm.data(), gs.data(), gm.data(), npts}, &summary);
    if (flags & 128) printLockInReport(summary, status, in.flavour->family);

    // Every entry was written: computed, or NaN.
    for (size_t i = 0; i < npts; ++i)
        if (cm[i] == 7.0 || gs[i] == 7.0 || gm[i] == 7.0) __builtin_trap();
    return 0;
}
