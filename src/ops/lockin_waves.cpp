#include "src/ops/lockin_waves.h"

#include <cstdio>

#include "host/ui.h"
#include "src/frame/helpers.h"
#include "src/heka/pm/lockin.h"
#include "src/heka/pulse/lockin.h"

namespace {

// Each family's words. calibration and externalCalibration take (phase, degree mark, att);
// result takes (A, unit, B, unit, b, unit, phase, degree mark).
struct Wording {
    const char* calibration;
    const char* externalCalibration;
    const char* result;
};

constexpr Wording kPMWording{
    "\r LockIn Calibration:\rEst. Int. Phase: %5.1f %s;  Est. Att.: %8.3f;\r",
    "\rLockIn External Calibration:\rExt. Phase: %5.1f %s;  Ext. Att.: %8.3f;\r",
    "\r LockIn Result:\rA: %8.2f %s; B: %8.2f %s; b: %8.2f %s; Phase: %5.1f %s\r",
};

constexpr Wording kPulseWording{
    "\rLockIn Calibration:\rEst. Int. Phase: %5.1f %s; Est. Att.: %8.3f;\r",
    "\r LockIn External Calibration:\rExt. Phase: %5.1f %s;  Ext. Att.: %8.3f;\r",
    "\r LockIn Result:\rA:  %8.2f %s;  B:  %8.2f %s;  b:  %8.2f %s;  Phase: %5.1f %s\r",
};

constexpr const char* kDegreeMark = "\xBA";  // Windows-1252 masculine ordinal as degree sign

const Wording& wordingOf(heka::Family family) {
    return family == heka::Family::kPulse ? kPulseWording : kPMWording;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The formats are fixed strings of this file; tests check each one's output.
template <typename... Args>
void printLine(const char* format, Args... args) {
    historyPrintf(format, args...);
}
#pragma GCC diagnostic pop

}  // namespace

void printLockInCalibration(const heka::LockInCalibration& calibration, heka::Family family,
                            bool external) {
    const Wording& w = wordingOf(family);
    printLine(external ? w.externalCalibration : w.calibration, calibration.phase, kDegreeMark,
              calibration.attenuation);
}

void printLockInReport(const heka::LockInSummary& s, int status, heka::Family family) {
    if (s.calibrated) printLockInCalibration(s.calibration, family, s.externalCalibration);
    if (status != heka::kLockInDone) return;
    if (s.segmentCount == 0) {
        // Nothing to average: say so rather than print numbers that mean nothing.
        historyPrintf("\r LockIn Result:\rno sine segment analysed\r\r");
        return;
    }
    struct Shown {
        double value;
        const char* unit;
    };
    auto shown = [](double siemens) {
        Shown r{siemens * 1e9, "nS"};
        if (r.value < 1) {
            r.value *= 1000;
            r.unit = "pS";
        }
        return r;
    };
    Shown a = shown(s.lastA), b = shown(s.lastB), dc = shown(s.lastb);
    printLine(wordingOf(family).result, a.value, a.unit, b.value, b.unit, dc.value, dc.unit,
              s.lastPhase, kDegreeMark);
    if (s.lastDV == 0) {
        historyPrintf("Rs: %8.2f M%s;  Rm: (hold=0) %8.2f G%s;  Cm: %8.4f pF \r\r", 1e-6 / s.avgGs, "Ohm",
                      1e-9 / s.avgGm, "Ohm", s.avgCm * 1e12);
    } else {
        historyPrintf("Rs: %8.2f M%s;  Rm: %8.2f G%s;  Cm: %8.4f pF \r\r", 1e-6 / s.avgGs, "Ohm",
                      1e-9 / s.avgGm, "Ohm", s.avgCm * 1e12);
    }
}

// ---- wave side --------------------------------------------------------------------------------

int MakeLockInResultWaves(const char* traceWaveName, int64_t npts, int overwrite, WaveRef waves[3]) {
    static constexpr const char* kSuffix[3] = {"_Cm", "_Gs", "_Gm"};
    int made = 0;
    for (int i = 0; i < 3; ++i) {
        waves[i] = nullptr;
        char name[256];
        std::snprintf(name, sizeof name, "%s%s", traceWaveName, kSuffix[i]);
        WaveRef w = nullptr;
        if (hostMakeWave(&w, name, npts, NT_FP64, overwrite) == 0 && w != nullptr) {
            waves[i] = w;
            ++made;
        }
    }
    return made;
}

heka::LockInSamples LockInWaveSamples(WaveRef wave) {
    heka::LockInSamples s;
    if (wave == nullptr) return s;
    void* data = hostWaveData(wave);
    if (data == nullptr) return s;
    switch (hostWaveType(wave)) {
        case NT_FP32: s.f32 = static_cast<const float*>(data); break;
        case NT_FP64: s.f64 = static_cast<const double*>(data); break;
        default: return s;
    }
    s.count = hostWavePoints(wave);
    return s;
}

void FinishLockInResultWaves(WaveRef waves[3], double x0, double step) {
    static constexpr const char* kUnit[3] = {"F", "S", "S"};
    for (int i = 0; i < 3; ++i) {
        if (waves[i] == nullptr) continue;
        hostSetWaveUnits(waves[i], "s", kUnit[i]);
        hostSetWaveScaling(waves[i], x0, step);
    }
}

void FillLockInResultWavesNaN(WaveRef waves[3]) {
    for (int i = 0; i < 3; ++i) {
        if (waves[i] == nullptr || hostWaveType(waves[i]) != NT_FP64) continue;
        double* d = static_cast<double*>(hostWaveData(waves[i]));
        if (d == nullptr) continue;
        int64_t n = hostWavePoints(waves[i]);
        for (int64_t j = 0; j < n; ++j) hostSetNaN64(&d[j]);
    }
}

// ---- the families -----------------------------------------------------------------------------

int MakePMLockInWaves(const heka::pm::Trees& trees, const heka::pm::StimulationRecord* stimulation,
                      const heka::pm::ChannelRecord* lockInChannel, const heka::pm::SweepRecord* sweep,
                      const heka::pm::TraceRecord* trace, const heka::pm::AmplifierStateBlock* amplifier,
                      const heka::pm::LockInParams* lockIn, const char* waveName, int32_t npts,
                      double x0, int overwrite, int print, const LockInSettings& settings,
                      heka::LockInSummary* summary) {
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
    heka::LockInSamples samples = LockInWaveSamples(traceWave);
    double* cm = static_cast<double*>(hostWaveData(waves[0]));
    double* gs = static_cast<double*>(hostWaveData(waves[1]));
    double* gm = static_cast<double*>(hostWaveData(waves[2]));
    if (!samples.empty() && (npts == 0 || (cm != nullptr && gs != nullptr && gm != nullptr))) {
        heka::LockInSummary found;
        const int status = heka::pm::calcLockIn(trees, *stimulation, *lockInChannel, *sweep, *trace,
                                                *amplifier, *lockIn, samples, {}, {cm, gs, gm, npts},
                                                settings, &found);
        if (print) printLockInReport(found, status, heka::Family::kPatchMaster);
        if (summary != nullptr) *summary = found;
        result = 1;
    } else {
        FillLockInResultWavesNaN(waves);
    }
    FinishLockInResultWaves(waves, x0, lockInChannel->sineCycle);
    return result;
}

int MakePulseLockInWaves(const heka::pulse::Trees& trees, const heka::pulse::PulseStimulation& stim,
                         const heka::pulse::PulseSeries& series, const heka::pulse::PulseSweep& sweep,
                         const char* traceWaveName, int64_t npts, double x0, int overwrite,
                         int print, const LockInSettings& settings) {
    WaveRef waves[3];
    MakeLockInResultWaves(traceWaveName, npts, overwrite, waves);
    WaveRef trace = hostFetchWave(traceWaveName);
    heka::LockInSamples leak;
    if (sweep.hasLeak) {
        WaveRef leakWave = hostFetchWave("test_leak");
        if (leakWave == nullptr) {
            FillLockInResultWavesNaN(waves);
            return 0;
        }
        leak = LockInWaveSamples(leakWave);
    }
    if (trace == nullptr || waves[0] == nullptr || waves[1] == nullptr || waves[2] == nullptr) {
        FillLockInResultWavesNaN(waves);
        return 0;
    }
    auto* cm = static_cast<double*>(hostWaveData(waves[0]));
    auto* gs = static_cast<double*>(hostWaveData(waves[1]));
    auto* gm = static_cast<double*>(hostWaveData(waves[2]));
    int result = 0;
    heka::LockInSamples samples = LockInWaveSamples(trace);
    if (cm != nullptr && gs != nullptr && gm != nullptr && !samples.empty()) {
        heka::LockInSummary summary;
        const int status = heka::pulse::calcLockIn(trees, stim, series, sweep, samples, leak,
                                                   {cm, gs, gm, npts}, settings, &summary);
        if (print) printLockInReport(summary, status, heka::Family::kPulse);
        result = 1;
    }
    FinishLockInResultWaves(waves, x0, stim.sineCycle);
    return result;
}
