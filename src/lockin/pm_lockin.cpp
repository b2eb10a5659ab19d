// The PatchMaster flavour of the lock-in.
#include "src/lockin/pm_lockin.h"

#include <new>

#include "host/ui.h"
#include "host/xop.h"
#include "src/pm/loadoptions.h"
#include "src/pm/trees.h"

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
                for (int k = 1; k < seg; ++k) sum += pm::segmentDuration(k, position, stim, chan);
                return sum;
            }
            e = &entries[used++];
            *e = {position, 0, 0.0};
        }
        while (e->upTo < seg - 1) {
            ++e->upTo;
            e->sum += pm::segmentDuration(e->upTo, position, stim, chan);
        }
        return e->sum;
    }
};

LockInSegmentKind kindOf(uint8_t segmentClass) {
    switch (segmentClass) {
        case pm::kSegmentConstSine: return kLockInSineSegment;
        case pm::kSegmentSquare: return kLockInSquareSegment;
        default: return kLockInOtherSegment;
    }
}

}  // namespace

std::vector<LockInSegment> PMLockInSegments(const pm::SweepRecord& sweep, const pm::TraceRecord& trace,
                                            const pm::AmplifierStateBlock* amplifier) {
    std::vector<LockInSegment> out;
    const int stim = sweep.stimulusIndex;
    const int chan = trace.linkedStimChannel;
    const pm::StimulationElement* s = stim > 0 ? pm::stimulation(stim) : nullptr;
    const pm::ChannelElement* c = (s != nullptr && chan > 0) ? pm::channel(stim, chan) : nullptr;
    if (c == nullptr) return out;
    const int32_t sweepCount = s->record.sweepCount;
    const int32_t sweepNumber = sweep.stimSweepNumber;
    out.reserve(static_cast<size_t>(c->childCount > 0 ? c->childCount : 0));
    StartSums starts;
    for (int seg = 1; seg <= c->childCount; ++seg) {
        const pm::SegmentElement* e = pm::segment(stim, chan, seg);
        if (e == nullptr) break;
        const int32_t idx = pm::sweepOrder(sweepNumber, sweepCount, e->record.voltageIncMode);
        if (idx > sweepCount) break;
        LockInSegment ls;
        ls.kind = kindOf(e->record.segmentClass);
        ls.level = pm::segmentLevel(seg, idx, stim, chan, &trace, amplifier);
        ls.duration = pm::segmentDuration(seg, idx, stim, chan);
        ls.start = starts.startOf(seg, idx, stim, chan);
        out.push_back(ls);
    }
    return out;
}

namespace {

LockInCalibrationInput estimateInput(const pm::StimulationRecord& stimulation,
                                     const pm::ChannelRecord& lockInChannel,
                                     const pm::AmplifierStateBlock& amplifier) {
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

}  // namespace

LockInCalibration EstimatePMLockInCalibration(const pm::StimulationRecord* stimulation,
                                              const pm::ChannelRecord* lockInChannel,
                                              const pm::AmplifierStateBlock* amplifier, int print) {
    return EstimateLockInCalibration(estimateInput(*stimulation, *lockInChannel, *amplifier),
                                     kPMLockInFlavour, print != 0);
}

int CalcPMLockIn(const pm::StimulationRecord* stimulation, const pm::ChannelRecord* lockInChannel,
                 const pm::SeriesRecord* /*series: the trace and blocks carry all it would give*/,
                 const pm::SweepRecord* sweep, const pm::TraceRecord* trace,
                 const pm::AmplifierStateBlock* amplifier, const pm::LockInParams* lockIn,
                 LockInSamples samples, LockInSamples leak, double* cm, double* gs, double* gm,
                 int64_t npts, double phaseShift, double reversalPotential, int print) {
    LockInInput in;
    in.flavour = &kPMLockInFlavour;
    in.cycle = lockInChannel->sineCycle;
    in.sampleInterval = stimulation->sampleInterval;
    in.amplitude = lockInChannel->sineAmplitude;
    in.skipCycles = lockInChannel->lockInSkipCycles;
    in.storedReversal = lockInChannel->lockInReversal;
    in.options.phaseShift = phaseShift;
    in.options.reversalPotential = reversalPotential;
    in.cSlow = trace->cSlow;
    in.seriesConductance = trace->seriesConductance;
    in.cSlowCompOn = amplifier->cSlowCompOn != 0;
    in.rsOn = amplifier->rsOn != 0;
    in.rsFraction = amplifier->rsFraction;
    in.hasLeak = trace->leakCount > 0;
    in.externalCalibrationValid = lockIn->extCalValid != 0;
    in.externalCalibration = {lockIn->extCalPhase, lockIn->extCalAttenuation};
    in.estimate = estimateInput(*stimulation, *lockInChannel, *amplifier);
    in.samples = samples;
    in.leak = leak;
    std::vector<LockInSegment> segments;
    try {
        segments = PMLockInSegments(*sweep, *trace, amplifier);
    } catch (const std::bad_alloc&) {
        for (int64_t i = 0; i < npts; ++i) {
            hostSetNaN64(&cm[i]);
            hostSetNaN64(&gs[i]);
            hostSetNaN64(&gm[i]);
        }
        return kLockInNoMemory;
    }
    in.segments = segments;
    return CalcLockIn(in, {cm, gs, gm, npts}, print != 0);
}

int MakePMLockInWaves(const pm::StimulationRecord* stimulation, const pm::ChannelRecord* lockInChannel,
                      const pm::SeriesRecord* series, const pm::SweepRecord* sweep,
                      const pm::TraceRecord* trace, const pm::AmplifierStateBlock* amplifier,
                      const pm::LockInParams* lockIn, const char* waveName, int32_t npts, double x0,
                      int overwrite, int print) {
    if (stimulation == nullptr || lockInChannel == nullptr || sweep == nullptr || trace == nullptr ||
        amplifier == nullptr || lockIn == nullptr || waveName == nullptr)
        return 0;
    if (npts < 0) npts = 0;

    WaveRef waves[3];
    MakeLockInResultWaves(waveName, npts, overwrite, waves);
    WaveRef traceWave = hostFetchWave(waveName);

    if (trace->leakCount != 0) {
        hostMessageBox(GetIgorClientHWND(), "LockIn does not support leak subtraction with PatchMaster Data",
                       "TKR Error", kMbOk);
        FillLockInResultWavesNaN(waves);
        return 0;
    }
    if (traceWave == nullptr || waves[0] == nullptr || waves[1] == nullptr || waves[2] == nullptr) {
        FillLockInResultWavesNaN(waves);
        return 0;
    }

    int result = 0;
    LockInSamples samples = LockInWaveSamples(traceWave);
    double* cm = static_cast<double*>(hostWaveData(waves[0]));
    double* gs = static_cast<double*>(hostWaveData(waves[1]));
    double* gm = static_cast<double*>(hostWaveData(waves[2]));
    if (!samples.empty() && (npts == 0 || (cm != nullptr && gs != nullptr && gm != nullptr))) {
        CalcPMLockIn(stimulation, lockInChannel, series, sweep, trace, amplifier, lockIn, samples, {}, cm,
                     gs, gm, npts, gPMLockInSettings.phaseShift, gPMLockInSettings.reversalPotential, print);
        result = 1;
    } else {
        FillLockInResultWavesNaN(waves);
    }
    FinishLockInResultWaves(waves, x0, lockInChannel->sineCycle);
    return result;
}
