#include "src/heka/pm/lockin.h"

#include <cmath>
#include <limits>
#include <new>

namespace heka::pm {
namespace {

// Running start times, one per sweep position met in the walk: the start of a segment is the sum
// of the earlier segments' durations at its own position, and positions repeat, so each sum is
// extended rather than recomputed (a long protocol would otherwise cost its square).
struct StartSums {
    struct Entry {
        int32_t position;
        int upTo;    // segments 1..upTo are summed
        double sum;  // seconds
    };
    const Trees& trees;
    Entry entries[16];
    int used = 0;

    double startOf(int seg, int32_t position, int stim, int chan) {
        Entry* e = nullptr;
        for (int i = 0; i < used; ++i)
            if (entries[i].position == position) e = &entries[i];
        if (e == nullptr) {
            if (used == 16) {
                // More distinct positions than increment modes can give: sum afresh.
                double sum = 0;
                for (int k = 1; k < seg; ++k) sum += trees.segmentDuration(k, position, stim, chan);
                return sum;
            }
            e = &entries[used++];
            *e = {position, 0, 0.0};
        }
        while (e->upTo < seg - 1) {
            ++e->upTo;
            e->sum += trees.segmentDuration(e->upTo, position, stim, chan);
        }
        return e->sum;
    }
};

LockInSegmentKind kindOf(uint8_t segmentClass) {
    switch (segmentClass) {
        case kSegmentConstSine: return kLockInSineSegment;
        case kSegmentSquare: return kLockInSquareSegment;
        default: return kLockInOtherSegment;
    }
}

LockInCalibrationInput estimateInput(const StimulationRecord& stimulation,
                                     const ChannelRecord& lockInChannel,
                                     const AmplifierStateBlock& amplifier) {
    LockInCalibrationInput in;
    in.cycle = lockInChannel.sineCycle;
    in.pointsPerCycle = lockInChannel.sineCycle / stimulation.sampleInterval;
    in.filterFrequency = amplifier.filterFrequency;
    in.filterType = amplifier.filterType;
    in.stimFilterModel = amplifier.stimFilterModel;
    in.tenMicroStage = amplifier.tenMicroStage;
    in.lagMode = amplifier.lagMode;
    // The holding byte doubles as the amplifier's delay code here.
    switch (amplifier.useAmplifierHolding) {
        case 3: in.delayY = -1.5e-6; break;
        case 4: in.delayY = 0; break;
        default: in.delayY = 2e-6; break;
    }
    return in;
}

// Rounds to the nearest integer, halves up; 0 for what is no usable count.
int64_t pointsPerCycle(double cycle, double interval) {
    double n = std::floor(cycle / interval + 0.5);
    if (!(n >= 1) || n > 1e15) return 0;
    return static_cast<int64_t>(n);
}

}  // namespace

std::vector<LockInSegment> lockInSegments(const Trees& trees, const SweepRecord& sweep,
                                          const TraceRecord& trace,
                                          const AmplifierStateBlock* amplifier) {
    std::vector<LockInSegment> out;
    const int stim = sweep.stimulusIndex;
    const int chan = trace.linkedStimChannel;
    const StimulationElement* s = stim > 0 ? trees.stimulation(stim) : nullptr;
    const ChannelElement* c = (s != nullptr && chan > 0) ? trees.channel(stim, chan) : nullptr;
    if (c == nullptr) return out;
    const int32_t sweepCount = s->record.sweepCount;
    const int32_t sweepNumber = sweep.stimSweepNumber;
    out.reserve(static_cast<size_t>(c->childCount > 0 ? c->childCount : 0));
    StartSums starts{trees, {}, 0};
    for (int seg = 1; seg <= c->childCount; ++seg) {
        const SegmentElement* e = trees.segment(stim, chan, seg);
        if (e == nullptr) break;
        const int32_t idx = sweepOrder(sweepNumber, sweepCount, e->record.voltageIncMode);
        if (idx > sweepCount) break;
        LockInSegment ls;
        ls.kind = kindOf(e->record.segmentClass);
        ls.level = trees.segmentLevel(seg, idx, stim, chan, &trace, amplifier);
        ls.duration = trees.segmentDuration(seg, idx, stim, chan);
        ls.start = starts.startOf(seg, idx, stim, chan);
        out.push_back(ls);
    }
    return out;
}

LockInCalibration estimateLockInCalibration(const StimulationRecord& stimulation,
                                            const ChannelRecord& lockInChannel,
                                            const AmplifierStateBlock& amplifier) {
    return EstimateLockInCalibration(estimateInput(stimulation, lockInChannel, amplifier),
                                     kPMLockInFlavour);
}

int calcLockIn(const Trees& trees, const StimulationRecord& stimulation,
               const ChannelRecord& lockInChannel, const SweepRecord& sweep,
               const TraceRecord& trace, const AmplifierStateBlock& amplifier,
               const LockInParams& lockIn, LockInSamples samples, LockInSamples leak,
               const LockInResults& out, const LockInSettings& settings, LockInSummary* summary) {
    LockInInput in;
    in.flavour = &kPMLockInFlavour;
    in.cycle = lockInChannel.sineCycle;
    in.sampleInterval = stimulation.sampleInterval;
    in.amplitude = lockInChannel.sineAmplitude;
    in.skipCycles = lockInChannel.lockInSkipCycles;
    in.storedReversal = lockInChannel.lockInReversal;
    in.options = settings;
    in.cSlow = trace.cSlow;
    in.seriesConductance = trace.seriesConductance;
    in.cSlowCompOn = amplifier.cSlowCompOn != 0;
    in.rsOn = amplifier.rsOn != 0;
    in.rsFraction = amplifier.rsFraction;
    in.hasLeak = trace.leakCount > 0;
    in.externalCalibrationValid = lockIn.extCalValid != 0;
    in.externalCalibration = {lockIn.extCalPhase, lockIn.extCalAttenuation};
    in.estimate = estimateInput(stimulation, lockInChannel, amplifier);
    in.samples = samples;
    in.leak = leak;
    std::vector<LockInSegment> segments;
    try {
        segments = lockInSegments(trees, sweep, trace, &amplifier);
    } catch (const std::bad_alloc&) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int64_t i = 0; i < out.npts; ++i) out.cm[i] = out.gs[i] = out.gm[i] = nan;
        if (summary) *summary = LockInSummary{};
        return kLockInNoMemory;
    }
    in.segments = segments;
    return CalcLockIn(in, out, summary);
}

std::optional<LockInPlan> lockInPlan(const Trees& trees, int g, int s, int w, int t) {
    const SweepElement* sweep = trees.sweep(g, s, w);
    const TraceElement* trace = trees.trace(g, s, w, t);
    if (!sweep || !trace) return std::nullopt;
    const StimulationElement* stimulation = trees.sweepStimulation(sweep->record);
    const TraceRecord& tr = trace->record;
    if (!stimulation || !stimulation->record.lockInFlag || (tr.dataKind & kDataNoStimulus) != 0 ||
        tr.dataPoints <= 0)
        return std::nullopt;
    LockInPlan plan;
    plan.stimulation = stimulation;
    plan.blocks = trees.amplifierBlocks(g, s, w, t);
    plan.channel = trees.findStimChannel(stimulation->index, t, nullptr);
    if (!plan.channel || !plan.blocks.state || !plan.blocks.lockIn) return std::nullopt;
    const int64_t perCycle =
        pointsPerCycle(plan.channel->record.sineCycle, stimulation->record.sampleInterval);
    if (perCycle == 0) return std::nullopt;
    plan.cycles = static_cast<int32_t>(tr.dataPoints / perCycle);
    plan.step = plan.channel->record.sineCycle;
    plan.leakRefused = tr.leakCount != 0;
    return plan;
}

LockInResult calcLockIn(const Trees& trees, int g, int s, int w, int t, const LockInPlan& plan,
                        LockInSamples samples, const LockInSettings& settings, double x0) {
    LockInResult result;
    result.x0 = x0;
    result.step = plan.step;
    const size_t n = size_t(plan.cycles > 0 ? plan.cycles : 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    result.cm.assign(n, nan);
    result.gs.assign(n, nan);
    result.gm.assign(n, nan);
    const SweepElement* sweep = trees.sweep(g, s, w);
    const TraceElement* trace = trees.trace(g, s, w, t);
    result.status = calcLockIn(trees, plan.stimulation->record, plan.channel->record,
                               sweep->record, trace->record, *plan.blocks.state,
                               *plan.blocks.lockIn, samples, {},
                               {result.cm.data(), result.gs.data(), result.gm.data(), int64_t(n)},
                               settings, &result.summary);
    return result;
}

}  // namespace heka::pm
