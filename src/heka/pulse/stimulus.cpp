#include "src/heka/pulse/stimulus.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace heka::pulse {
namespace {

// Points from a time: rounded to the nearest sample, clamped so that a wild protocol can never
// overflow the index arithmetic.
int64_t pointsOf(double seconds, double dt, bool round) {
    double x = seconds / dt + (round ? 0.5 : 0.0);
    if (!(x > -9e15)) return x != x ? 0 : int64_t(-9e15);
    if (x > 9e15) return int64_t(9e15);
    return int64_t(std::trunc(x));
}

}  // namespace

Result<StimulusChannel> stimulusTemplate(const Trees& trees, int g, int s, int w,
                                         StimulusUnits units) {
    const SeriesElement* seriesElement = trees.series(g, s);
    const SweepElement* sweepElement = trees.sweep(g, s, w);
    const StimulationElement* st = sweepElement ? trees.sweepStimulation(sweepElement->record) : nullptr;
    if (!seriesElement || !st) return Status::failure(kErrReadSweep);
    const PulseSeries& series = seriesElement->record;
    const PulseSweep& sweep = sweepElement->record;
    const PulseStimulation& stim = st->record;
    const int64_t n = sweepPoints(sweep, stim);
    const double dt = stim.sampleInterval;
    if (n < 0 || !(dt > 0) || !std::isfinite(dt)) return Status::failure(kErrReadSweep);

    const bool current = series.recordingMode == 4;
    StimulusChannel out;
    out.channel = 1;
    out.linkedTrace = 1;  // the sweep's first trace: a PULSE sweep has one command
    out.kind = current ? ClampMode::kCurrentClamp : ClampMode::kVoltageClamp;
    out.unit = current ? "A" : "V";
    out.interval = dt;
    try {
        out.values.assign(size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        return Status::failure(kOutOfMemory);
    }
    std::vector<double>& values = out.values;

    const int stimIndex = sweep.stimulusIndex;
    const int segments = st->childCount;
    double previous = holding(series);
    double elapsed = 0;
    for (int k = 1; k <= segments; ++k) {
        const PulseSegment* seg = trees.segment(stimIndex, k);
        if (seg == nullptr) break;
        int p = sweepOrder(sweep.stimSweepNumber, stim.sweepCount, stim.sweepOrderMode);
        if (p > stim.sweepCount) break;
        double v = trees.segmentLevel(k, p, stimIndex, series);
        double d = trees.segmentDuration(k, p, stimIndex);
        if (seg->segmentClass == 2) {
            previous = v;
            continue;
        }
        const int64_t t = pointsOf(d, dt, true);
        const int64_t u = pointsOf(elapsed, dt, true);
        const int64_t first = u < 0 ? 0 : u;
        const int64_t last = std::min<int64_t>(u + t, n);  // exclusive
        switch (seg->segmentClass) {
            case 0:
            case 3:
                for (int64_t j = first; j < last; ++j) values[size_t(j)] = v;
                break;
            case 1: {
                double step = (v - previous) / double(t);
                for (int64_t j = first; j < last; ++j) values[size_t(j)] = previous + double(j - u) * step;
                break;
            }
            case 4:
            case 5: {
                const int64_t m = pointsOf(stim.sineCycle, dt, false);
                if (m <= 0) break;
                for (int64_t j = first; j < last; ++j) {
                    int64_t q = (j - u) % m;
                    if (seg->segmentClass == 4)
                        values[size_t(j)] =
                            std::sin(2 * std::numbers::pi * double(q) / double(m)) * stim.sineAmplitude + v;
                    else
                        values[size_t(j)] = q < m / 2 ? v + stim.sineAmplitude : v - stim.sineAmplitude;
                }
                break;
            }
            default:
                break;
        }
        elapsed += d;
        previous = v;
    }
    // PULSE keeps no holding current of current clamp: its levels are the stored nA numbers.
    if (units == StimulusUnits::kSI && current)
        for (double& v : values) v *= 1e-9;
    return out;
}

}  // namespace heka::pulse
