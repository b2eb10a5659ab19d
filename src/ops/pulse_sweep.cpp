#include "src/ops/pulse_sweep.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/ui.h"
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/heka/pulse/lockin.h"
#include "src/heka/pulse/metadata.h"
#include "src/heka/pulse/stimulus.h"
#include "src/heka/pulse/trees.h"
#include "src/ops/lockin_waves.h"
#include "src/ops/pm_notes.h"

namespace hpu = heka::pulse;

namespace pulse {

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

int walk(const heka::Recording& recording, const LoadOptions& o, const char* dataPath,
         const LockInSettings& lockIn) {
    const hpu::Trees& trees = *recording.pulse();
    const hpu::RootImage* r = trees.root();
    if (r == nullptr) return -1;
    const int32_t flags = o.flags;
    int g0 = 1, g1 = r->groupTotal;
    if (o.group >= 1) {
        g0 = o.group;
        g1 = (o.series != 0 || o.sweep != 0) ? o.group : lastOfRange(o.group, o.range, r->groupTotal);
    }
    for (int g = g0; g <= g1; ++g) {
        const hpu::GroupElement* ge = trees.group(g);
        if (ge == nullptr) return kErrReadGroup;
        int s0 = 1, s1 = ge->childCount;
        if (o.series >= 1) {
            s0 = o.series;
            s1 = o.sweep != 0 ? o.series : lastOfRange(o.series, o.range, ge->childCount);
        }
        for (int s = s0; s <= s1; ++s) {
            const hpu::SeriesElement* se = trees.series(g, s);
            if (se == nullptr) return kErrReadSeries;
            if (flags & kDataFolders)
                if (int err = seriesFolder(g, s, nullptr, 1)) return err;
            int w0 = 1, w1 = se->childCount;
            if (o.sweep >= 1) {
                w0 = o.sweep;
                w1 = lastOfRange(o.sweep, o.range, se->childCount);
            }
            for (int w = w0; w <= w1; ++w) {
                const hpu::SweepElement* we = trees.sweep(g, s, w);
                if (we == nullptr) return kErrReadSweep;
                const std::string name = SweepWaveName(o.baseName, g, s, w);
                const size_t len = name.size();
                if (!fitsIgorName(std::strlen(o.baseName)) || !fitsIgorName(len) ||
                    ((flags & kStimTemplate) && !fitsIgorName(len, 5)))
                    return kErrNameTooLong;
                const hpu::StimulationElement* st = trees.sweepStimulation(we->record);
                if (stimulusPasses(o, st != nullptr ? st->record.name : nullptr)) {
                    heka::Status failure;
                    if (LoadPulseTrace(recording, dataPath, name.c_str(), g, s, w, flags, lockIn,
                                       &failure) == nullptr) {
                        tellStatus(failure);
                        return kErrReadSweep;
                    }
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

int LoadPulseSweeps(const heka::Recording& recording, const LoadOptions& options,
                    const char* dataPath, const LockInSettings& lockIn) {
    FolderRef saved = nullptr;
    if (int err = hostGetCurrentFolder(&saved)) return err;
    int result = walk(recording, options, dataPath, lockIn);
    hostSetCurrentFolder(saved);
    return result;
}

WaveRef MakePulseWave(const char* name, int64_t points, int numericType, int overwrite,
                      const FillWave& fill, double x0, double xStep, const char* dataUnit) {
    if (numericType != NT_FP32 && numericType != NT_FP64) return nullptr;
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, points, numericType, overwrite) != 0 || wave == nullptr)
        return nullptr;
    void* data = hostWaveData(wave);
    if (data != nullptr && points > 0) {
        const auto n = size_t(points);
        const bool filled = numericType == NT_FP64
                                ? fill({}, std::span<double>(static_cast<double*>(data), n))
                                : fill(std::span<float>(static_cast<float*>(data), n), {});
        if (!filled) {
            hostKillWave(wave);
            return nullptr;
        }
    }
    hostSetWaveScaling(wave, x0, xStep);
    char unit[3] = {0, 0, 0};
    if (dataUnit != nullptr) copyField(unit, dataUnit, 2);
    hostSetWaveUnits(wave, "s", unit);
    return wave;
}

bool BuildPulseWaveNote(const heka::Recording& recording, int g, int s, int w,
                        const char* dataPath, std::string* note) {
    if (note == nullptr) return false;
    heka::Result<std::vector<heka::MetaField>> fields = recording.metadata({g, s, w, 1});
    if (!fields) return false;
    try {
        // The note names the data file as the user gave it.
        for (heka::MetaField& f : *fields)
            if (f.key == "Filename") f.text = std::string(fileNamePart(dataPath != nullptr ? dataPath : ""));
        *note = NoteText(*fields);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int BuildPulseStimTemplate(const heka::Recording& recording, const char* name, int g, int s,
                           int w, double x0, int overwrite) {
    const hpu::Trees* trees = recording.pulse();
    if (trees == nullptr) return 0;
    heka::Result<heka::StimulusChannel> stim =
        hpu::stimulusTemplate(*trees, g, s, w, heka::StimulusUnits::kStored);
    if (!stim) return 0;
    const auto n = int64_t(stim->values.size());
    WaveRef wave = nullptr;
    if (hostMakeWave(&wave, name, n, NT_FP32, overwrite) != 0 || wave == nullptr) return 0;
    // A remade wave must not keep the tail of an earlier, longer protocol.
    if (auto* out = static_cast<float*>(hostWaveData(wave)))
        for (int64_t j = 0; j < n; ++j) out[j] = float(stim->values[size_t(j)]);
    hostSetWaveScaling(wave, x0, stim->interval);
    hostSetWaveUnits(wave, "s", stim->unit.c_str());
    return 1;
}

namespace {

// One sweep's load: its records and what every part of the load uses. The sweep's traces are
// the recording's traces 1 (first), then leak, second and Fura 1-3 as the sweep holds them.
struct SweepLoad {
    const heka::Recording& recording;
    const char* dataPath;
    const char* sweepName;
    int g, s, w;
    int32_t flags;
    const LockInSettings& lockIn;
    const hpu::PulseSeries& series;
    const hpu::PulseSweep& sweep;
    const hpu::PulseStimulation& stim;
    int64_t points;  // per trace
    double x0, dt;
    int numeric, overwrite;
    bool preview, silent;
    char name[kLoadTextSize + 48];

    int leakTrace() const { return 2; }
    int secondTrace() const { return sweep.hasLeak ? 3 : 2; }
    int furaTrace(int k) const { return 1 + (sweep.hasLeak ? 1 : 0) + (sweep.hasSecondTrace ? 1 : 0) + k; }

    // A trace read only when the file holds all of it: a sweep whose samples the file lacks
    // fails instead of turning into zeros.
    bool present(int t, const char* what) const {
        if (recording.samplesPresent({g, s, w, t}).ok()) return true;
        historyPrintf("Error: the data file ends before the %s of %s.\r", what, sweepName);
        return false;
    }
    FillWave samplesOf(int t) const {
        const heka::TraceRef ref{g, s, w, t};
        const heka::Recording& rec = recording;
        return [&rec, ref](std::span<float> f, std::span<double> d) {
            return (f.empty() ? rec.read(ref, 0, d) : rec.read(ref, 0, f)).ok();
        };
    }
    WaveRef make(const char* waveName, int t, const char* unit, int overwriteIt) const {
        return MakePulseWave(waveName, points, numeric, overwriteIt, samplesOf(t), x0, dt, unit);
    }
};

// The first trace, its note and its history line. False when the file lacks its samples;
// *wave stays null when the wave cannot be made.
bool loadFirstTrace(SweepLoad& load, WaveRef* wave) {
    if (!load.present(1, "samples")) return false;
    *wave = load.make(load.sweepName, 1, load.series.yUnit, load.overwrite);
    if (*wave == nullptr || load.preview) return true;
    std::string note;
    if (BuildPulseWaveNote(load.recording, load.g, load.s, load.w, load.dataPath, &note))
        appendWaveNote(*wave, note.c_str());
    if (!load.silent) {
        hostSetStrVar("tkrLastPulseWave", load.sweepName);
        historyPrintf("Raw Data %s loaded, %5ld samples\r", load.sweepName, long(load.points));
    }
    return true;
}

// "_leak" (/L). False when the file lacks its samples.
bool loadLeak(SweepLoad& load) {
    if (!load.present(load.leakTrace(), "leak trace")) return false;
    std::snprintf(load.name, sizeof load.name, "%s_leak", load.sweepName);
    WaveRef leak = load.make(load.name, load.leakTrace(), load.stim.leakUnit, load.overwrite);
    if (leak != nullptr && !(load.flags & kQuiet)) historyPrintf("Leak Data %s loaded\r", load.name);
    return true;
}

// Cm, Gs and Gm (/G) of the first trace, the leak trace lent as "test_leak". False when the file
// lacks the leak samples.
bool runLockIn(SweepLoad& load) {
    bool failed = false;
    if (load.sweep.hasLeak) {
        if (!load.present(load.leakTrace(), "leak trace"))
            failed = true;
        else
            load.make("test_leak", load.leakTrace(), load.stim.leakUnit, 1);
    }
    const std::optional<int64_t> entries = hpu::lockInEntries(load.stim, load.points);
    if (!failed && !entries) {
        // No whole sample per sine cycle: nothing can be demodulated.
        if (!load.silent)
            historyPrintf("LockIn skipped for %s: the sine cycle is shorter than one sample\r",
                          load.sweepName);
    } else if (!failed) {
        const int64_t npts = *entries;
        if (MakePulseLockInWaves(*load.recording.pulse(), load.stim, load.series, load.sweep,
                                 load.sweepName, npts, load.x0, load.overwrite, !load.silent,
                                 load.lockIn) &&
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
    if (!load.present(load.secondTrace(), "second trace")) return false;
    WaveRef two = load.make(load.name, load.secondTrace(), load.stim.secondUnit, load.overwrite);
    if (two != nullptr) {
        char line[kLoadTextSize + 16];
        std::snprintf(line, sizeof line, "FILENAME:%s;", load.dataPath);
        appendWaveNote(two, line);
        if (!load.silent) historyPrintf("Second Trace %s loaded\r", load.name);
    }
    return true;
}

// "_F1" to "_F3" (/F), each of furaPoints floats. False when the file lacks them.
bool loadFura(SweepLoad& load) {
    if (!load.recording.samplesPresent({load.g, load.s, load.w, load.furaTrace(3)}).ok()) {
        historyPrintf("Error: the data file ends before the Fura traces of %s.\r", load.sweepName);
        return false;
    }
    int made = 0;
    for (int k = 1; k <= 3; ++k) {
        char name[kLoadTextSize + 48];
        std::snprintf(name, sizeof name, "%s_F%d", load.sweepName, k);
        WaveRef wave = nullptr;
        made = hostMakeWave(&wave, name, load.stim.furaPoints, NT_FP32, 1) == 0 && wave != nullptr;
        if (made) {
            // The Fura samples are floats already: their bits are taken as they are.
            const size_t bytes = size_t(load.stim.furaPoints) * 4;
            auto* data = static_cast<std::byte*>(hostWaveData(wave));
            made = bytes == 0 || (data != nullptr &&
                                  load.recording
                                      .readRaw({load.g, load.s, load.w, load.furaTrace(k)}, 0,
                                               std::span<std::byte>(data, bytes))
                                      .ok());
        }
        if (!made) break;
        hostSetWaveScaling(wave, load.x0 + load.stim.furaTimeOffset, load.stim.furaInterval);
        hostSetWaveUnits(wave, "s", "V");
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
    if (BuildPulseStimTemplate(load.recording, load.name, load.g, load.s, load.w, load.x0,
                               load.overwrite) &&
        !load.silent)
        historyPrintf("Stimulus Template %s loaded\r", load.name);
}

}  // namespace

WaveRef LoadPulseTrace(const heka::Recording& recording, const char* dataPath,
                       const char* sweepName, int g, int s, int w, int32_t flags,
                       const LockInSettings& lockIn, heka::Status* failure) {
    const hpu::Trees* trees = recording.pulse();
    if (trees == nullptr || sweepName == nullptr) return nullptr;
    const hpu::RootImage* r = trees->root();
    const hpu::SeriesElement* se = trees->series(g, s);
    const hpu::SweepElement* we = trees->sweep(g, s, w);
    if (r == nullptr || se == nullptr || we == nullptr) return nullptr;
    const hpu::PulseSweep& sw = we->record;
    const hpu::StimulationElement* st = trees->sweepStimulation(sw);
    if (st == nullptr) {
        hostMessageBox(GetIgorClientHWND(), "no stimulation specified in sweep record", "TKR Error",
                       kMbOk);
        return nullptr;
    }
    const hpu::PulseStimulation& stim = st->record;
    if (!heka::sampleFormat(hpu::sampleType(sw))) {
        historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
        return nullptr;
    }
    SweepLoad load{recording, dataPath, sweepName, g, s, w, flags, lockIn, se->record, sw, stim,
                   hpu::sweepPoints(sw, stim), 0, stim.sampleInterval,
                   (flags & kDoublePrecision) ? NT_FP64 : NT_FP32, (flags & kOverwrite) ? 1 : 0,
                   (flags & kPreview) != 0, (flags & (kPreview | kQuiet)) != 0, {}};
    load.x0 = (flags & kAbsoluteTime) ? sw.time - r->record.startTime : 0.0;

    if (heka::Status data = recording.dataStatus(); !data.ok()) {
        printNotices(data.notices);
        if (failure) *failure = std::move(data);
        return nullptr;
    }
    // The file's length bounds the sample count before anything is made.
    if (!recording.samplesPresent({g, s, w, 1}).ok()) {
        historyPrintf("Error: the data file ends before the samples of %s.\r", sweepName);
        return nullptr;
    }

    const bool lockInAsked = (flags & kLockIn) && trees->hasSineSegments(sw.stimulusIndex);
    WaveRef wave = nullptr;
    if (((flags & kLoadData) || lockInAsked) && !loadFirstTrace(load, &wave)) return nullptr;
    if (wave != nullptr) {
        if (!load.preview && (flags & kLoadLeak) && sw.hasLeak && !loadLeak(load)) return nullptr;
        if (lockInAsked && !runLockIn(load)) return nullptr;
    }
    if (sw.hasSecondTrace && (flags & kLoadSecond) && !loadSecondTrace(load)) return nullptr;
    if (stim.hasFura && (flags & kFura) && !loadFura(load)) return nullptr;
    if (flags & kStimTemplate) buildTemplate(load);
    return wave;
}

}  // namespace pulse
