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
#include "src/frame/files.h"
#include "src/frame/helpers.h"
#include "src/frame/paths.h"
#include "src/frame/samples.h"
#include "src/lockin/pulse_lockin.h"
#include "src/pm/notes.h"

namespace pulse {
namespace {

// The sample type of a sweep's traces: its dataFormat when its dataKind says the format is
// valid (bits 0 and 3), else int16.
int sweepSampleType(const PulseSweep& sweep) {
    return (sweep.dataKind & 0x09) == 0x09 ? int(sweep.dataFormat) : int(kInt16Samples);
}

}  // namespace

bool stimulusPasses(const LoadOptions& o, const char* name) {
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

namespace {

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
                const std::string name = SweepWaveName(o.baseName, g, s, w);
                const size_t len = name.size();
                if (!fitsIgorName(std::strlen(o.baseName)) || !fitsIgorName(len) ||
                    ((flags & kStimTemplate) && !fitsIgorName(len, 5)))
                    return kErrNameTooLong;
                StimulationElement* st = stimulation(we->record.stimulusIndex);
                if (stimulusPasses(o, st != nullptr ? st->record.name : nullptr)) {
                    if (LoadPulseTrace(dataPath, name.c_str(), g, s, w, flags) == nullptr)
                        return readerError(kErrReadSweep);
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

std::string SweepWaveName(const char* baseName, int g, int s, int w) {
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "_%d_%d_%03d", g, s, w);
    return std::string(baseName ? baseName : "") + numbers;
}

std::string recordingModeName(int mode) {
    if (const char* name = pm::recordingModeText(mode)) return name;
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
    if (data != nullptr && in != nullptr && points > 0) {
        const bool swap = pulseSampleSwap == 1;
        if (numericType == NT_FP64)
            ConvertSamples(sampleType, swap, in, size_t(points), static_cast<double*>(data), scaler,
                           0.0);
        else
            ConvertSamples(sampleType, swap, in, size_t(points), static_cast<float*>(data), scaler,
                           0.0);
    }
    hostSetWaveScaling(wave, x0, xStep);
    char unit[3] = {0, 0, 0};
    if (dataUnit != nullptr) copyField(unit, dataUnit, 2);
    hostSetWaveUnits(wave, "s", unit);
    return wave;
}

int MakePulseFuraWave(const ReadOnlyFile& file, uint64_t furaStart, const char* sweepName,
                      const PulseStimulation& stim, int k, double x0) {
    char name[kLoadTextSize + 48];
    std::snprintf(name, sizeof name, "%s_F%d", sweepName, k);
    if (stim.furaPoints < 0 || k < 1) return 0;
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, stim.furaPoints, NT_FP32, 1) != 0 || wave == nullptr) return 0;
    auto* data = static_cast<float*>(hostWaveData(wave));
    const size_t want = size_t(stim.furaPoints) * 4;
    const uint64_t at = furaStart + uint64_t(k - 1) * want;
    if (want > 0 && (data == nullptr || file.readSomeAt(at, data, want) != want)) return 0;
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
    const std::string mode = recordingModeName(sr.recordingMode);
    bool ok = true;
    auto piece = [&](int code) { ok = ok && code == 0; };
    piece(appendFormat(&text, "Filename: %s;\rVersion: Pulse %s;\rSweep time: %s.%03.0f;\r",
                       std::string(fileNamePart(dataPath != nullptr ? dataPath : "")).c_str(),
                       r->record.versionName,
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

namespace {

// One sweep's load: its records, its open data file and what every part of the load uses. The
// sweep's traces lie one after the other from dataOffset: first, leak, second, Fura.
struct SweepLoad {
    const char* dataPath;
    const char* sweepName;
    int g, s, w;
    int32_t flags;
    const PulseSeries& series;
    const PulseSweep& sweep;
    const PulseStimulation& stim;
    int type;             // sample type
    int64_t points;       // per trace
    int64_t traceBytes;   // bytes of one trace
    double x0, dt;
    int numeric, overwrite;
    bool preview, silent;
    ReadOnlyFile file;
    std::unique_ptr<unsigned char[]> buffer;  // two traces: one read, one more for the leak
    char name[kLoadTextSize + 48];

    unsigned char* first() { return buffer.get(); }
    unsigned char* second() { return buffer.get() + traceBytes; }
    int64_t traceAt(int k) const { return int64_t(sweep.dataOffset) + traceBytes * k; }

    // Trace block k (0 first, 1 leak, ...), read only when the file holds all of it: a sweep
    // whose samples the file lacks fails instead of turning into zeros.
    bool readTrace(int k, unsigned char* into, const char* what) {
        const int64_t at = traceAt(k);
        if (at >= 0 && uint64_t(at) <= file.size() && file.readAt(uint64_t(at), into, size_t(traceBytes)))
            return true;
        historyPrintf("Error: the data file ends before the %s of %s.\r", what, sweepName);
        return false;
    }
    WaveRef make(const char* waveName, const unsigned char* samples, double scaler,
                 const char* unit, int overwriteIt) {
        return MakePulseWave(waveName, points, type, samples, scaler, x0, dt, unit, numeric,
                             overwriteIt);
    }
};

// The first trace, its note and its history line. False when the file lacks its samples;
// *wave stays null when the wave cannot be made.
bool loadFirstTrace(SweepLoad& load, WaveRef* wave) {
    if (!load.readTrace(0, load.first(), "samples")) return false;
    *wave = load.make(load.sweepName, load.first(), load.sweep.dataScaler, load.series.yUnit,
                      load.overwrite);
    if (*wave == nullptr || load.preview) return true;
    std::string note;
    if (BuildPulseWaveNote(load.g, load.s, load.w, load.dataPath, &note))
        appendWaveNote(*wave, note.c_str());
    if (!load.silent) {
        hostSetStrVar("tkrLastPulseWave", load.sweepName);
        historyPrintf("Raw Data %s loaded, %5ld samples\r", load.sweepName, long(load.points));
    }
    return true;
}

// "_leak" (/L). False when the file lacks its samples.
bool loadLeak(SweepLoad& load) {
    if (!load.readTrace(1, load.second(), "leak trace")) return false;
    std::snprintf(load.name, sizeof load.name, "%s_leak", load.sweepName);
    WaveRef leak = load.make(load.name, load.second(), load.sweep.dataScaler, load.stim.leakUnit,
                             load.overwrite);
    if (leak != nullptr && !(load.flags & kQuiet)) historyPrintf("Leak Data %s loaded\r", load.name);
    return true;
}

// Cm, Gs and Gm (/G) of the first trace, the leak trace lent as "test_leak". False when the file
// lacks the leak samples.
bool runLockIn(SweepLoad& load) {
    bool failed = false;
    if (load.sweep.hasLeak) {
        if (!load.readTrace(1, load.second(), "leak trace"))
            failed = true;
        else
            load.make("test_leak", load.second(), load.sweep.dataScaler, load.stim.leakUnit, 1);
    }
    const double perCycle = std::trunc(load.stim.sineCycle / load.dt + 0.5);
    if (!failed && (!(perCycle >= 1) || !std::isfinite(perCycle))) {
        // No whole sample per sine cycle: nothing can be demodulated.
        if (!load.silent)
            historyPrintf("LockIn skipped for %s: the sine cycle is shorter than one sample\r",
                          load.sweepName);
    } else if (!failed) {
        const int64_t c = perCycle > double(load.points) ? load.points + 1 : int64_t(perCycle);
        const int64_t npts = load.points / c;
        if (MakePulseLockInWaves(load.stim, load.series, load.sweep, load.sweepName, npts, load.x0,
                                 load.overwrite, !load.silent) &&
            !load.silent)
            historyPrintf("LockIn %s_Cm, %s_Gs, %s_Gm calculated, %5ld points\r", load.sweepName,
                          load.sweepName, load.sweepName, long(npts));
    }
    if (WaveRef tl = hostFetchWave("test_leak")) hostKillWave(tl);
    return !failed;
}

// "_2nd" (/S); in the preview it takes the sweep's name. False when the name is too long or
// the file lacks the samples.
bool loadSecondTrace(SweepLoad& load) {
    std::snprintf(load.name, sizeof load.name, load.preview ? "%s" : "%s_2nd", load.sweepName);
    if (!fitsIgorName(std::strlen(load.name))) return false;
    if (!load.readTrace(load.sweep.hasLeak ? 2 : 1, load.first(), "second trace")) return false;
    WaveRef two = load.make(load.name, load.first(), load.sweep.secondDataScaler,
                            load.stim.secondUnit, load.overwrite);
    if (two != nullptr) {
        char line[kLoadTextSize + 16];
        std::snprintf(line, sizeof line, "FILENAME:%s;", load.dataPath);
        appendWaveNote(two, line);
        if (!load.silent) historyPrintf("Second Trace %s loaded\r", load.name);
    }
    return true;
}

// "_F1" to "_F3" (/F). False when the file lacks them.
bool loadFura(SweepLoad& load) {
    const int64_t at = load.traceAt(1 + (load.sweep.hasLeak ? 1 : 0) + (load.sweep.hasSecondTrace ? 1 : 0));
    const int64_t furaBytes = 3 * int64_t(load.stim.furaPoints) * 4;
    const int64_t length = int64_t(load.file.size());
    if (load.stim.furaPoints < 0 || at < 0 || at > length || furaBytes > length - at) {
        historyPrintf("Error: the data file ends before the Fura traces of %s.\r", load.sweepName);
        return false;
    }
    int made = 0;
    for (int k = 1; k <= 3; ++k) {
        made = MakePulseFuraWave(load.file, uint64_t(at), load.sweepName, load.stim, k, load.x0);
        if (!made) break;
    }
    if (made && !load.silent)
        historyPrintf("Fura %s_F1, %s_F2, %s_F3 loaded, KEff = %.2f, RMin = %.2f, RMax = %.2f\r",
                      load.sweepName, load.sweepName, load.sweepName, load.series.furaKEff,
                      load.series.furaRMin, load.series.furaRMax);
    return true;
}

// "_stim" (/I).
void buildTemplate(SweepLoad& load) {
    std::snprintf(load.name, sizeof load.name, "%s_stim", load.sweepName);
    if (BuildPulseStimTemplate(load.name, load.series, load.sweep, load.stim, load.x0,
                               load.overwrite) &&
        !load.silent)
        historyPrintf("Stimulus Template %s loaded\r", load.name);
}

}  // namespace

WaveRef LoadPulseTrace(const char* dataPath, const char* sweepName, int g, int s, int w,
                       int32_t flags) {
    clearReaderProblem();  // a data file that cannot be opened notes why
    RootImage* r = root();
    SeriesElement* se = series(g, s);
    SweepElement* we = sweep(g, s, w);  // the last sweep lookup: it sets the sample order
    if (r == nullptr || se == nullptr || we == nullptr || sweepName == nullptr) return nullptr;
    const PulseSweep& sw = we->record;
    StimulationElement* st = stimulation(sw.stimulusIndex);
    if (st == nullptr) {
        hostMessageBox(GetIgorClientHWND(), "no stimulation specified in sweep record", "TKR Error",
                       kMbOk);
        return nullptr;
    }
    const PulseStimulation& stim = st->record;
    const int type = sweepSampleType(sw);
    const int size = BytesPerSample(type);
    if (size == 0) {
        historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
        return nullptr;
    }
    SweepLoad load{dataPath, sweepName, g, s, w, flags, se->record, sw, stim, type,
                   pulseSweepPoints(sw, stim), 0, 0, stim.sampleInterval,
                   (flags & kDoublePrecision) ? NT_FP64 : NT_FP32, (flags & kOverwrite) ? 1 : 0,
                   (flags & kPreview) != 0, (flags & (kPreview | kQuiet)) != 0, ReadOnlyFile(),
                   nullptr, {}};
    load.traceBytes = load.points * size;
    load.x0 = (flags & kAbsoluteTime) ? sw.time - r->record.startTime : 0.0;

    // The file's length bounds the sample count before anything is allocated.
    if (!load.file.open(dataPath)) return nullptr;
    if (load.points < 0 || sw.dataOffset < 0 ||
        load.traceBytes > int64_t(load.file.size()) - int64_t(sw.dataOffset)) {
        historyPrintf("Error: the data file ends before the samples of %s.\r", sweepName);
        return nullptr;
    }
    // Every block is read in full before it is used, so the halves need no clearing.
    load.buffer.reset(new (std::nothrow) unsigned char[size_t(2 * load.traceBytes) + 1]);
    if (!load.buffer) return nullptr;

    const bool lockIn = (flags & kLockIn) && hasSineSegments(sw.stimulusIndex);
    WaveRef wave = nullptr;
    if (((flags & kLoadData) || lockIn) && !loadFirstTrace(load, &wave)) return nullptr;
    if (wave != nullptr) {
        if (!load.preview && (flags & kLoadLeak) && sw.hasLeak && !loadLeak(load)) return nullptr;
        if (lockIn && !runLockIn(load)) return nullptr;
    }
    if (sw.hasSecondTrace && (flags & kLoadSecond) && !loadSecondTrace(load)) return nullptr;
    if (stim.hasFura && (flags & kFura) && !loadFura(load)) return nullptr;
    if (flags & kStimTemplate) buildTemplate(load);
    return wave;
}

}  // namespace pulse
