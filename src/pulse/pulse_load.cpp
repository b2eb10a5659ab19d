// The PULSE sweep walk and trace loader.
#include "src/pulse/pulse_load.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/ui.h"
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/lockin/pulse_lockin.h"
#include "src/pulse/pulse_file.h"

namespace pulse {
namespace {

constexpr size_t kMaxName = 31;

const char* fileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

// The sample size of a sweep, or 0 for a data format the module does not know.
int sampleSizeOf(const PulseSweep& sweep, int* type) {
    *type = kSampleInt16;
    if ((sweep.dataKind & 0x09) != 0x09) return 2;
    *type = sweep.dataFormat;
    switch (sweep.dataFormat) {
        case kSampleInt16: return 2;
        case kSampleInt32: return 4;
        case kSampleFloat32: return 4;
        case kSampleFloat64: return 8;
        default: return 0;
    }
}

template <typename T>
T rawSample(const unsigned char* p, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if (swap)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// One loop per sample type and byte order, so the per-sample work is a load and a multiply.
template <typename T, bool Swap, typename Out>
void convertAs(const unsigned char* in, int64_t points, double scaler, Out* out) {
    for (int64_t i = 0; i < points; ++i)
        out[i] = Out(double(rawSample<T>(in + i * int64_t(sizeof(T)), Swap)) * scaler);
}

template <typename Out>
void convertSamples(const unsigned char* in, int64_t points, int type, bool swap, double scaler,
                    Out* out) {
    switch (type) {
        case kSampleInt32:
            return swap ? convertAs<int32_t, true>(in, points, scaler, out)
                        : convertAs<int32_t, false>(in, points, scaler, out);
        case kSampleFloat32:
            return swap ? convertAs<float, true>(in, points, scaler, out)
                        : convertAs<float, false>(in, points, scaler, out);
        case kSampleFloat64:
            return swap ? convertAs<double, true>(in, points, scaler, out)
                        : convertAs<double, false>(in, points, scaler, out);
        default:
            return swap ? convertAs<int16_t, true>(in, points, scaler, out)
                        : convertAs<int16_t, false>(in, points, scaler, out);
    }
}

// A block of samples of the data file, read only when the file holds all of it: a sweep whose
// samples the file lacks fails instead of turning into zeros.
bool readBlock(InputFile& file, int64_t offset, int64_t bytes, unsigned char* into,
               const char* what, const char* sweepName) {
    if (offset >= 0 && bytes >= 0 && offset <= file.length() && bytes <= file.length() - offset &&
        file.seek(offset) && file.read(into, size_t(bytes)))
        return true;
    historyPrintf("Error: the data file ends before the %s of %s.\r", what, sweepName);
    return false;
}

// The PULSE include/exclude rule: a single name is matched alone, else the list; names compare
// exactly. True when the sweep is to be loaded.
bool passesFilter(const LoadOptions& o, const char* name) {
    const bool include = o.flags & kIncludeStim, exclude = o.flags & kExcludeStim;
    if (o.stimulusName[0] != 0) {
        if (name == nullptr) return false;
        bool same = std::strcmp(name, o.stimulusName) == 0;
        return (same && include) || (!same && exclude);
    }
    if (!include && !exclude) return true;
    if (name == nullptr) return false;
    bool found = false;
    for (int i = 0; i < o.stimulusListCount && i < int(o.stimulusList.size()); ++i)
        if (o.stimulusList[size_t(i)] != nullptr && std::strcmp(o.stimulusList[size_t(i)], name) == 0)
            found = true;
    return (found && include) || (!found && exclude);
}

// The first item of a level is always visited (so a missing one is reported), the rest of a
// range only while it exists.
int lastOfRange(int first, int range, int count) {
    int64_t last = int64_t(first) + range - 1;
    if (last > count) last = count;
    return last < first ? first : int(last);
}

int walk(const LoadOptions& o, const char* dataPath) {
    RootImage* r = root();
    if (r == nullptr) return -1;
    const int32_t flags = o.flags;
    int g0 = 1, g1 = r->groupTotal;
    if (o.group >= 1) {
        g0 = o.group;
        g1 = (o.series != 0 || o.sweep != 0) ? o.group : lastOfRange(o.group, o.range, r->groupTotal);
    }
    for (int g = g0; g <= g1; ++g) {
        GroupElement* ge = group(g);
        if (ge == nullptr) return kErrReadGroup;
        int s0 = 1, s1 = ge->childCount;
        if (o.series >= 1) {
            s0 = o.series;
            s1 = o.sweep != 0 ? o.series : lastOfRange(o.series, o.range, ge->childCount);
        }
        for (int s = s0; s <= s1; ++s) {
            SeriesElement* se = series(g, s);
            if (se == nullptr) return kErrReadSeries;
            if (flags & kDataFolders)
                if (int err = seriesFolder(g, s, nullptr, 1)) return err;
            int w0 = 1, w1 = se->childCount;
            if (o.sweep >= 1) {
                w0 = o.sweep;
                w1 = lastOfRange(o.sweep, o.range, se->childCount);
            }
            for (int w = w0; w <= w1; ++w) {
                SweepElement* we = sweep(g, s, w);
                if (we == nullptr) return kErrReadSweep;
                char name[kLoadTextSize + 48];
                std::snprintf(name, sizeof name, "%s_%d_%d_%03d", o.baseName, g, s, w);
                const size_t len = std::strlen(name);
                if (std::strlen(o.baseName) > kMaxName || len > kMaxName ||
                    ((flags & kStimTemplate) && len + 5 > kMaxName))
                    return kErrNameTooLong;
                StimulationElement* st = stimulation(we->record.stimulusIndex);
                if (passesFilter(o, st != nullptr ? st->record.name : nullptr)) {
                    if (LoadPulseTrace(dataPath, name, g, s, w, flags) == nullptr)
                        return kErrReadSweep;
                }
                if (abortRequested()) return 0;
            }
            if (abortRequested()) return 0;
        }
        if (abortRequested()) return 0;
    }
    return 0;
}

}  // namespace

std::string RecordingModeName(int mode) {
    static const char* const kNames[] = {"In Out    ", "On Cell   ", "Out Out   ",
                                         "Whole Cell", "C-Clamp   ", "V-Clamp   ",
                                         "No Rec    ", "Test Int  ", "Test Ext  "};
    if (mode >= 0 && mode <= 8) return kNames[mode];
    char text[16];
    std::snprintf(text, sizeof text, "Unknown%3d", mode & 0xff);
    return text;
}

int LoadPulseSweeps(const LoadOptions& options, const char* dataPath) {
    FolderRef saved = nullptr;
    if (int err = hostGetCurrentFolder(&saved)) return err;
    int result = walk(options, dataPath != nullptr ? dataPath : options.fileName);
    hostSetCurrentFolder(saved);
    return result;
}

WaveRef MakePulseWave(const char* name, int64_t points, int sampleType, const void* samples,
                      double scaler, double x0, double xStep, const char* dataUnit,
                      int numericType, int overwrite) {
    if (numericType != NT_FP32 && numericType != NT_FP64) return nullptr;
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, points, numericType, overwrite) != 0 || wave == nullptr)
        return nullptr;
    const auto* in = static_cast<const unsigned char*>(samples);
    void* data = hostWaveData(wave);
    if (data != nullptr && in != nullptr) {
        const bool swap = pulseSampleSwap == 1;
        if (numericType == NT_FP64)
            convertSamples(in, points, sampleType, swap, scaler, static_cast<double*>(data));
        else
            convertSamples(in, points, sampleType, swap, scaler, static_cast<float*>(data));
    }
    hostSetWaveScaling(wave, x0, xStep);
    char unit[3] = {0, 0, 0};
    if (dataUnit != nullptr) copyField(unit, dataUnit, 2);
    hostSetWaveUnits(wave, "s", unit);
    return wave;
}

int MakePulseFuraWave(InputFile& file, const char* sweepName, const PulseStimulation& stim, int k,
                      double x0) {
    char name[kLoadTextSize + 48];
    std::snprintf(name, sizeof name, "%s_F%d", sweepName, k);
    if (stim.furaPoints < 0) return 0;
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, stim.furaPoints, NT_FP32, 1) != 0 || wave == nullptr) return 0;
    auto* data = static_cast<float*>(hostWaveData(wave));
    const size_t want = size_t(stim.furaPoints) * 4;
    if (want > 0 && (data == nullptr || file.readSome(data, want) != want)) return 0;
    if (pulseSampleSwap == 1)
        for (int i = 0; i < stim.furaPoints; ++i) swap4(&data[i]);
    hostSetWaveScaling(wave, x0 + stim.furaTimeOffset, stim.furaInterval);
    hostSetWaveUnits(wave, "s", "V");
    return 1;
}

bool BuildPulseWaveNote(int g, int s, int w, const char* dataPath, std::string* note) {
    RootImage* r = root();
    GroupElement* ge = group(g);
    SeriesElement* se = series(g, s);
    SweepElement* we = sweep(g, s, w);
    if (r == nullptr || ge == nullptr || se == nullptr || we == nullptr || note == nullptr)
        return false;
    const PulseSeries& sr = se->record;
    const PulseSweep& sw = we->record;
    const PulseAmplifierState& amp = sr.amplifierState;
    StimulationElement* st = stimulation(sw.stimulusIndex);
    const bool negate = sr.recordingMode <= 1;
    std::string text;
    char when[80], timer[80];
    double t = timeText(when, sw.time, 0);
    double tt = timeText(timer, sw.timer, 1);
    double holding = sr.holdingPotential * 1000.0;
    if (negate) holding = -holding;
    // Only a level within a microvolt of zero is cleared: readers of the note expect the
    // established text, where a fraction of a millivolt below zero still reads "-0".
    if (std::fabs(holding) < 0.001) holding = 0.0;
    const std::string mode = RecordingModeName(sr.recordingMode);
    bool ok = true;
    auto piece = [&](int code) { ok = ok && code == 0; };
    piece(appendFormat(&text, "Filename: %s;\rVersion: Pulse %s;\rSweep time: %s.%03.0f;\r",
                       fileNamePart(dataPath != nullptr ? dataPath : ""), r->record.versionName,
                       when, (t - std::trunc(t)) * 1000.0));
    piece(appendFormat(&text, "Timer: %s.%03.0f;\r", timer, (tt - std::trunc(tt)) * 1000.0));
    piece(appendFormat(&text, "Group: %ld of %ld;\rSeries: %ld of %ld;\rSweep: %ld of %ld;\rMode: %s;\r",
                       long(g), long(r->groupTotal), long(s), long(ge->childCount), long(w),
                       long(se->childCount), mode.c_str()));
    piece(appendFormat(&text, "Bandwidth: %.0f Hz;\r", sr.bandwidth));
    piece(appendFormat(&text, "Holding: %.0f mV;\r", holding));
    piece(appendFormat(&text, "Comment: %s;\rData points: %ld;\r", sr.comment, long(sw.dataPoints)));
    if (sw.seriesConductance != 0)
        piece(appendFormat(&text, "CSlow: %.2f pF;\rRSeries: %.3f MOhm;\rRSValue: %.3f MOhm;\r",
                           sw.cSlow * 1e12, 1.0 / sw.seriesConductance / 1e6, sw.rsValue / 1e6));
    else
        piece(appendFormat(&text, "CSlow: %.2f pF;\rRSeries: inf;\rRSValue: %.3f MOhm;\r",
                           sw.cSlow * 1e12, sw.rsValue / 1e6));
    piece(appendFormat(&text, "rsFraction: %g;\rrsOn: %d;\r", double(amp.rsFraction), int(amp.rsOn)));
    piece(appendFormat(&text, "cFastAmp1: %.2f pF;\rcFastAmp2: %.2f pF;\r",
                       double(amp.cFastAmp1) * 1e12, double(amp.cFastAmp2) * 1e12));
    piece(appendFormat(&text, "LJ: %.3f mV;\rVOffset: %.3f mV;\r", double(amp.liquidJunction) * 1000.0,
                       double(amp.vOffset) * 1000.0));
    piece(appendFormat(&text, "Gain: %g mv/pA;\rTemperature: %g C;\r", 3.125e-13 / sw.secondDataScaler,
                       sr.temperature));
    if (st != nullptr && st->record.numLeaks != 0) {
        const PulseStimulation& p = st->record;
        piece(appendFormat(&text, "No. Leaks: %ld;\r", long(p.numLeaks)));
        if (p.leakDelay < 1)
            piece(appendFormat(&text, "Leak delay: %.0f ms;\r", p.leakDelay * 1000.0));
        else
            piece(appendFormat(&text, "Leak delay: %.3f s;\r", p.leakDelay));
        piece(appendFormat(&text, "Leak size: %g;\r", p.leakSize));
        piece(appendFormat(&text, "Leak hold: %.0f mV;\r",
                           negate ? -p.leakHolding * 1000.0 : p.leakHolding * 1000.0));
    }
    if (sr.internalSolution != 0)
        piece(appendFormat(&text, "int. Solution: %ld;\r", long(sr.internalSolution)));
    if (sr.externalSolution != 0)
        piece(appendFormat(&text, "ext. Solution: %ld;\r", long(sr.externalSolution)));
    st = stimulation(sw.stimulusIndex);
    if (st != nullptr) piece(appendFormat(&text, "Stimulation: %s;\r", st->record.name));
    if (!ok) return false;
    *note = std::move(text);
    return true;
}

WaveRef LoadPulseTrace(const char* dataPath, const char* sweepName, int g, int s, int w,
                       int32_t flags) {
    RootImage* r = root();
    SeriesElement* se = series(g, s);
    SweepElement* we = sweep(g, s, w);  // the last sweep lookup: it sets the sample order
    if (r == nullptr || se == nullptr || we == nullptr || sweepName == nullptr) return nullptr;
    const PulseSeries& sr = se->record;
    const PulseSweep& sw = we->record;
    StimulationElement* st = stimulation(sw.stimulusIndex);
    if (st == nullptr) {
        hostMessageBox(GetIgorClientHWND(), "no stimulation specified in sweep record", "TKR Error",
                       kMbOk);
        return nullptr;
    }
    const PulseStimulation& stim = st->record;
    int type = 0;
    const int size = sampleSizeOf(sw, &type);
    if (size == 0) {
        historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
        return nullptr;
    }
    const bool preview = flags & kPreview;
    const bool silent = preview || (flags & kQuiet);
    const int64_t n = pulseSweepPoints(sw, stim);
    const int64_t block = n * size;

    // The file's length bounds the sample count before anything is allocated.
    InputFile file(dataPath);
    if (!file.ok()) return nullptr;
    if (n < 0 || sw.dataOffset < 0 || block > file.length() - int64_t(sw.dataOffset)) {
        historyPrintf("Error: the data file ends before the samples of %s.\r", sweepName);
        return nullptr;
    }
    // Every block is read in full before it is used, so the halves need no clearing.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(2 * block) + 1]);
    if (!buffer) return nullptr;
    unsigned char* first = buffer.get();
    unsigned char* second = buffer.get() + block;
    const double x0 = (flags & kAbsoluteTime) ? sw.time - r->record.startTime : 0.0;
    const int numeric = (flags & kDoublePrecision) ? NT_FP64 : NT_FP32;
    const int overwrite = (flags & kOverwrite) ? 1 : 0;
    const double dt = stim.sampleInterval;
    const int64_t offset = sw.dataOffset;
    const bool lockIn = (flags & kLockIn) && hasSineSegments(sw.stimulusIndex);
    char name[kLoadTextSize + 48];
    bool failed = false;

    WaveRef wave = nullptr;
    if ((flags & kLoadData) || lockIn) {
        if (!readBlock(file, offset, block, first, "samples", sweepName)) return nullptr;
        wave = MakePulseWave(sweepName, n, type, first, sw.dataScaler, x0, dt, sr.yUnit, numeric,
                             overwrite);
    }
    if (wave != nullptr) {
        if (!preview) {
            std::string note;
            if (BuildPulseWaveNote(g, s, w, dataPath, &note)) appendWaveNote(wave, note.c_str());
            if (!silent) {
                hostSetStrVar("tkrLastPulseWave", sweepName);
                historyPrintf("Raw Data %s loaded, %5ld samples\r", sweepName, long(n));
            }
            if ((flags & kLoadLeak) && sw.hasLeak) {
                if (!readBlock(file, offset + block, block, second, "leak trace", sweepName))
                    return nullptr;
                std::snprintf(name, sizeof name, "%s_leak", sweepName);
                WaveRef leak = MakePulseWave(name, n, type, second, sw.dataScaler, x0, dt,
                                             stim.leakUnit, numeric, overwrite);
                if (leak != nullptr && !(flags & kQuiet)) historyPrintf("Leak Data %s loaded\r", name);
            }
        }
        if (lockIn) {
            if (sw.hasLeak) {
                if (!readBlock(file, offset + block, block, second, "leak trace", sweepName))
                    failed = true;
                else
                    MakePulseWave("test_leak", n, type, second, sw.dataScaler, x0, dt,
                                  stim.leakUnit, numeric, 1);
            }
            const double perCycle = std::trunc(stim.sineCycle / dt + 0.5);
            if (!failed && (!(perCycle >= 1) || !std::isfinite(perCycle))) {
                // No whole sample per sine cycle: nothing can be demodulated.
                if (!silent)
                    historyPrintf("LockIn skipped for %s: the sine cycle is shorter than one sample\r",
                                  sweepName);
            } else if (!failed) {
                const int64_t c = perCycle > double(n) ? n + 1 : int64_t(perCycle);
                const int64_t npts = n / c;
                if (MakePulseLockInWaves(stim, sr, sw, sweepName, npts, x0, overwrite, !silent) &&
                    !silent)
                    historyPrintf("LockIn %s_Cm, %s_Gs, %s_Gm calculated, %5ld points\r", sweepName,
                                  sweepName, sweepName, long(npts));
            }
            if (WaveRef tl = hostFetchWave("test_leak")) hostKillWave(tl);
            if (failed) return nullptr;
        }
    }

    if (sw.hasSecondTrace && (flags & kLoadSecond)) {
        if (preview)
            std::snprintf(name, sizeof name, "%s", sweepName);
        else
            std::snprintf(name, sizeof name, "%s_2nd", sweepName);
        if (std::strlen(name) > kMaxName) return nullptr;
        if (!readBlock(file, offset + block * (sw.hasLeak ? 2 : 1), block, first, "second trace",
                       sweepName))
            return nullptr;
        WaveRef two = MakePulseWave(name, n, type, first, sw.secondDataScaler, x0, dt,
                                    stim.secondUnit, numeric, overwrite);
        if (two != nullptr) {
            char line[kLoadTextSize + 16];
            std::snprintf(line, sizeof line, "FILENAME:%s;", dataPath);
            appendWaveNote(two, line);
            if (!silent) historyPrintf("Second Trace %s loaded\r", name);
        }
    }

    if (stim.hasFura && (flags & kFura)) {
        const int64_t at = offset + block * (1 + (sw.hasLeak ? 1 : 0) + (sw.hasSecondTrace ? 1 : 0));
        const int64_t furaBytes = 3 * int64_t(stim.furaPoints) * 4;
        if (stim.furaPoints < 0 || at > file.length() || furaBytes > file.length() - at ||
            !file.seek(at)) {
            historyPrintf("Error: the data file ends before the Fura traces of %s.\r", sweepName);
            return nullptr;
        }
        int made = 0;
        for (int k = 1; k <= 3; ++k) {
            made = MakePulseFuraWave(file, sweepName, stim, k, x0);
            if (!made) break;
        }
        if (made && !silent)
            historyPrintf("Fura %s_F1, %s_F2, %s_F3 loaded, KEff = %.2f, RMin = %.2f, RMax = %.2f\r",
                          sweepName, sweepName, sweepName, sr.furaKEff, sr.furaRMin, sr.furaRMax);
    }

    if (flags & kStimTemplate) {
        std::snprintf(name, sizeof name, "%s_stim", sweepName);
        if (BuildPulseStimTemplate(name, sr, sw, stim, x0, overwrite) && !silent)
            historyPrintf("Stimulus Template %s loaded\r", name);
    }
    return wave;
}

}  // namespace pulse
