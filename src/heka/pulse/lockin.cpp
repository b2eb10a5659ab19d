#include "src/heka/pulse/lockin.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace heka::pulse {

LockInCalibrationInput calibrationInput(const PulseStimulation& stim, const PulseSeries& series) {
    const PulseAmplifierState& amp = series.amplifierState;
    LockInCalibrationInput in;
    in.cycle = stim.sineCycle;
    double p, q;
    if (stim.calibRatioNum > 0) {
        p = stim.calibRatioNum;
        q = stim.calibRatioDen;
    } else {
        q = 1;
        const int used = stim.auxBlockCount < 3 ? stim.auxBlockCount : 3;
        for (int i = 0; i < used; ++i)
            if (stim.auxBlocks[i].channelCode != 14) q += 1;
        p = stim.calibRatioP;
        if (stim.hasFura) {
            p += 1;
            q += 1;
        }
    }
    in.pointsPerCycle = (stim.sineCycle / stim.sampleInterval) * p / q;
    in.filterFrequency = amp.filterFrequency;
    in.filterType = amp.filterType;
    in.stimFilterModel = amp.stimFilterModel;
    // amplifierType is already a terminated copy of its 4-byte field.
    in.tenMicroStage = std::strcmp(series.amplifierType, "862") == 0 ? amp.tenMicroStage862 : amp.tenMicroStage;
    in.delayY = series.amplifierModel == 'E' ? -1.5e-6 : series.amplifierModel == 'G' ? 0.0 : 2e-6;
    in.lagMode = amp.lagMode;
    return in;
}

LockInCalibration estimateLockInCalibration(const PulseStimulation& stim, const PulseSeries& series) {
    return EstimateLockInCalibration(calibrationInput(stim, series), kPulseLockInFlavour);
}

int calcLockIn(const Trees& trees, const PulseStimulation& stim, const PulseSeries& series,
               const PulseSweep& sweep, LockInSamples samples, LockInSamples leak,
               const LockInResults& out, const LockInSettings& settings, LockInSummary* summary) {
    const int stimIndex = sweep.stimulusIndex;
    const StimulationElement* st = trees.stimulation(stimIndex);
    std::vector<LockInSegment> segments;
    try {
        const int count = st != nullptr ? st->childCount : 0;
        segments.reserve(size_t(count));
        // One sweep position for every segment: PULSE has one order mode per stimulation.
        const int p = sweepOrder(sweep.stimSweepNumber, stim.sweepCount, stim.sweepOrderMode);
        double start = 0;
        for (int k = 1; k <= count; ++k) {
            const PulseSegment* seg = trees.segment(stimIndex, k);
            if (seg == nullptr || p > stim.sweepCount) break;
            LockInSegment s;
            s.kind = seg->segmentClass == 4   ? kLockInSineSegment
                     : seg->segmentClass == 5 ? kLockInSquareSegment
                                              : kLockInOtherSegment;
            s.level = trees.segmentLevel(k, p, stimIndex, series);
            s.duration = trees.segmentDuration(k, p, stimIndex);
            s.start = start;
            start += s.duration;
            segments.push_back(s);
        }
    } catch (const std::bad_alloc&) {
        if (summary) *summary = LockInSummary{};
        return kLockInNoMemory;
    }
    const PulseAmplifierState& amp = series.amplifierState;
    LockInInput in;
    in.flavour = &kPulseLockInFlavour;
    in.cycle = stim.sineCycle;
    in.sampleInterval = stim.sampleInterval;
    in.amplitude = stim.sineAmplitude;
    in.skipCycles = stim.lockInSkipCycles;
    in.storedReversal = stim.lockInReversal;
    in.options = settings;
    in.cSlow = sweep.cSlow;
    in.seriesConductance = sweep.seriesConductance;
    in.cSlowCompOn = amp.cSlowCompOn != 0;
    in.rsOn = amp.rsOn != 0;
    in.rsFraction = amp.rsFraction;
    in.hasLeak = sweep.hasLeak != 0;
    in.externalCalibrationValid = series.extCalValid != 0;
    in.externalCalibration = {series.extCalPhase, series.extCalAttenuation};
    in.estimate = calibrationInput(stim, series);
    in.segments = segments;
    in.samples = samples;
    in.leak = leak;
    return CalcLockIn(in, out, summary);
}

std::optional<int64_t> lockInEntries(const PulseStimulation& stim, int64_t points) {
    const double perCycle = std::trunc(stim.sineCycle / stim.sampleInterval + 0.5);
    if (!(perCycle >= 1) || !std::isfinite(perCycle)) return std::nullopt;
    const int64_t c = perCycle > double(points) ? points + 1 : int64_t(perCycle);
    return points / c;
}

LockInResult calcLockIn(const Trees& trees, int g, int s, int w, LockInSamples samples,
                        LockInSamples leak, const LockInSettings& settings, double x0) {
    LockInResult result;
    const SeriesElement* series = trees.series(g, s);
    const SweepElement* sweep = trees.sweep(g, s, w);
    const StimulationElement* stim = sweep ? trees.sweepStimulation(sweep->record) : nullptr;
    if (!series || !stim) {
        result.status = kLockInBadCycle;
        return result;
    }
    result.x0 = x0;
    result.step = stim->record.sineCycle;
    const std::optional<int64_t> entries =
        lockInEntries(stim->record, sweepPoints(sweep->record, stim->record));
    const size_t n = size_t(entries.value_or(0) > 0 ? *entries : 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    result.cm.assign(n, nan);
    result.gs.assign(n, nan);
    result.gm.assign(n, nan);
    result.status = calcLockIn(trees, stim->record, series->record, sweep->record, samples, leak,
                               {result.cm.data(), result.gs.data(), result.gm.data(), int64_t(n)},
                               settings, &result.summary);
    return result;
}

}  // namespace heka::pulse
