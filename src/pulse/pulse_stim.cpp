// Segment arithmetic of PULSE stimulations and the stimulus template drawn from it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "src/pulse/pulse_load.h"

namespace pulse {
namespace {

// Positions come from sweep numbers of the file, so p - 1 is taken in double precision.
double formulaA(double v0, double f, double d, int p) {
    if (p <= 1) return v0;
    return v0 * std::pow(f, double(p) - 1) + (double(p) - 1) * d;
}

double formulaB(double v0, double f, double d, int p) {
    if (f == 1.0) return v0 + (double(p) - 1) * d;
    if (p <= 1) return v0;
    return v0 + std::pow(f, double(p) - 2) * d;
}

double increment(const PulseStimulation& stim, double v0, double f, double d, int p) {
    return stim.incrementMode != 0 ? formulaB(v0, f, d, p) : formulaA(v0, f, d, p);
}

// Points from a time: rounded to the nearest sample, clamped so that a wild protocol can never
// overflow the index arithmetic.
int64_t pointsOf(double seconds, double dt, bool round) {
    double x = seconds / dt + (round ? 0.5 : 0.0);
    if (!(x > -9e15)) return x != x ? 0 : int64_t(-9e15);
    if (x > 9e15) return int64_t(9e15);
    return int64_t(std::trunc(x));
}

}  // namespace

int pulseSweepOrder(int n, int count, int mode) {
    // Sweep numbers and counts come from the file: 64-bit arithmetic, limited to 32 bits.
    const int64_t n64 = n, count64 = count;
    auto interleaved = [&] {
        int64_t x = n64 == 1 ? 1 : (n64 % 2 == 0 ? n64 + 1 : n64 - 1);
        return x > count64 ? count64 : x;
    };
    int64_t p = n64;
    switch (mode) {
        case 1: p = count64 - n64 + 1; break;
        case 2: p = interleaved(); break;
        case 3: p = count64 - interleaved() + 1; break;
        case 4: p = n64 % 2 != 0 ? n64 / 2 + 1 : count64 - n64 / 2 + 1; break;
        default: break;
    }
    return int(std::clamp<int64_t>(p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double pulseHolding(const PulseSeries& series) {
    return series.recordingMode <= 1 ? -series.holdingPotential : series.holdingPotential;
}

double pulseSegmentLevel(int k, int p, int stimIndex, const PulseSeries& series) {
    StimulationElement* st = stimulation(stimIndex);
    PulseSegment* seg = segment(stimIndex, k);
    if (st == nullptr || seg == nullptr) return 0;
    const PulseStimulation& stim = st->record;
    const double h = pulseHolding(series);
    double level;
    bool hasIncrement = !(seg->deltaVFactor == 1.0 && seg->deltaVIncrement == 0.0);
    if (hasIncrement && seg->voltageSource == 0) {
        level = increment(stim, seg->voltage, seg->deltaVFactor, seg->deltaVIncrement, p);
    } else if (seg->voltageSource != 0) {
        if (stim.holdingSource == 0)
            level = h + (double(p) - 1) * double(stim.holdingIncrement);
        else if (stim.holdingSource == 3 && k < st->segmentCount)
            level = pulseSegmentLevel(st->segmentCount, 1, stimIndex, series);
        else
            level = h;
    } else {
        level = seg->voltage;
    }
    if (stim.relativeToHolding != 0 && seg->voltageSource == 0) level += h;
    return level;
}

double pulseSegmentDuration(int k, int p, int stimIndex) {
    StimulationElement* st = stimulation(stimIndex);
    PulseSegment* seg = segment(stimIndex, k);
    if (st == nullptr || seg == nullptr) return 0;
    double d = seg->deltaTFactor == 1.0 && seg->deltaTIncrement == 0.0
                   ? seg->duration
                   : increment(st->record, seg->duration, seg->deltaTFactor, seg->deltaTIncrement, p);
    if (k == 1) d -= st->record.auxBlocks[0].offsetTime;
    return d;
}

int64_t pulseSweepPoints(const PulseSweep& sweep, const PulseStimulation& stim) {
    return stim.useTotalPoints != 0 ? stim.totalPoints : sweep.dataPoints;
}

int BuildPulseStimTemplate(const char* name, const PulseSeries& series, const PulseSweep& sweep,
                           const PulseStimulation& stim, double x0, int overwrite) {
    const int64_t n = pulseSweepPoints(sweep, stim);
    const double dt = stim.sampleInterval;
    if (n < 0 || !(dt > 0) || !std::isfinite(dt)) return 0;
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, n, NT_FP32, overwrite) != 0 || wave == nullptr) return 0;
    float* out = static_cast<float*>(hostWaveData(wave));
    // A remade wave must not keep the tail of an earlier, longer protocol.
    if (out != nullptr) std::memset(out, 0, size_t(n) * sizeof(float));

    const int stimIndex = sweep.stimulusIndex;
    StimulationElement* st = stimulation(stimIndex);
    const int segments = st != nullptr ? st->segmentCount : 0;
    double previous = pulseHolding(series);
    double elapsed = 0;
    for (int k = 1; k <= segments && out != nullptr; ++k) {
        PulseSegment* seg = segment(stimIndex, k);
        if (seg == nullptr) break;
        int p = pulseSweepOrder(sweep.stimSweepNumber, stim.sweepCount, stim.sweepOrderMode);
        if (p > stim.sweepCount) break;
        double v = pulseSegmentLevel(k, p, stimIndex, series);
        double d = pulseSegmentDuration(k, p, stimIndex);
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
                for (int64_t j = first; j < last; ++j) out[j] = float(v);
                break;
            case 1: {
                double step = (v - previous) / double(t);
                for (int64_t j = first; j < last; ++j) out[j] = float(previous + double(j - u) * step);
                break;
            }
            case 4:
            case 5: {
                const int64_t m = pointsOf(stim.sineCycle, dt, false);
                if (m <= 0) break;
                for (int64_t j = first; j < last; ++j) {
                    int64_t q = (j - u) % m;
                    if (seg->segmentClass == 4)
                        out[j] = float(std::sin(2 * std::numbers::pi * double(q) / double(m)) * stim.sineAmplitude + v);
                    else
                        out[j] = float(q < m / 2 ? v + stim.sineAmplitude : v - stim.sineAmplitude);
                }
                break;
            }
            default:
                break;
        }
        elapsed += d;
        previous = v;
    }
    hostSetWaveScaling(wave, x0, dt);
    hostSetWaveUnits(wave, "s", series.recordingMode == 4 ? "A" : "V");
    return 1;
}

}  // namespace pulse
