// vlm_LoadPM: parse the flags, open the recording, publish the stimulus names of the selection,
// walk the selection and load every trace that passes the stimulus filter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/frame/state.h"
#include "src/heka/pm/trees.h"
#include "src/ops/loadoptions.h"
#include "src/ops/pm_notes.h"
#include "src/ops/pm_trace.h"
#include "src/ops/pulse_ops.h"

namespace hpm = heka::pm;

namespace {

// Restores the data folder that was current when the operation began, on every return.
struct CurrentFolderGuard {
    FolderRef saved = nullptr;
    ~CurrentFolderGuard() {
        if (saved) hostSetCurrentFolder(saved);
    }
};

// The protocol name of a sweep (at most 32 characters); false when its stimulation is missing.
bool ProtocolName(const hpm::Trees& trees, const hpm::SweepRecord& sweep, char (&name)[33]) {
    const hpm::StimulationElement* stimulation = trees.sweepStimulation(sweep);
    if (!stimulation) return false;
    copyField(name, stimulation->record.name, 32);
    return true;
}

void AddDistinct(const hpm::Trees& trees, std::vector<std::string>& names,
                 const hpm::SweepElement* sweep) {
    char name[33];
    if (!sweep || !ProtocolName(trees, sweep->record, name)) return;
    for (const std::string& known : names)
        if (known == name) return;
    names.emplace_back(name);
}

// The protocol names of the selection; false when the user asked to abort during the walk.
bool StimulusNames(const hpm::Trees& trees, const LoadOptions& o, std::string* joined) {
    std::vector<std::string> names;
    if (o.group > 0 && o.series > 0 && o.sweep > 0) {
        if (o.trace == 0 || trees.trace(o.group, o.series, o.sweep, o.trace))
            AddDistinct(trees, names, trees.sweep(o.group, o.series, o.sweep));
    } else if (o.group > 0) {
        int32_t firstSeries = o.series > 0 ? o.series : 1;
        int32_t lastSeries = o.series > 0 ? o.series : trees.seriesCount(o.group);
        for (int32_t s = firstSeries; s <= lastSeries; ++s) {
            const int32_t sweeps = trees.sweepCount(o.group, s);
            for (int32_t w = 1; w <= sweeps; ++w) AddDistinct(trees, names, trees.sweep(o.group, s, w));
            if (abortRequested()) return false;
        }
    }
    joined->clear();
    for (const std::string& name : names) {
        if (!joined->empty()) *joined += ',';
        *joined += name;
    }
    return true;
}

// [first, last] of one level: everything, the range at the deepest level given, or one item.
struct Span {
    int64_t first, last;
};
Span LevelSpan(int32_t given, bool deepest, int32_t range, int32_t count) {
    if (given == 0) return {1, count};
    if (deepest) return {given, static_cast<int64_t>(given) + range - 1};
    return {given, given};
}

// One load: the recording, the data file as the user named it, the options and the lock-in's.
struct Walk {
    const heka::Recording& recording;
    const hpm::Trees& trees;
    const char* dataPath;
    const LoadOptions& options;
    const LockInSettings& lockIn;
};

int LoadTraceOfWalk(const Walk& walk, int g, int s, int w, int t) {
    const LoadOptions& o = walk.options;
    if (!fitsIgorName(std::strlen(o.baseName))) return kErrNameTooLong;
    const hpm::TraceElement* trace = walk.trees.trace(g, s, w, t);
    if (!trace) return kErrReadTrace;
    std::string name = TraceWaveName(o.baseName, g, s, w, t, trace->record.label);
    const bool lockIn = o.flags & kLockIn;
    if (!fitsIgorName(name.size(), lockIn ? 3 : 0)) {
        char text[400];
        std::snprintf(text, sizeof text, "The wavename \"%s%s\" excceeds the Igor wavename lenght",
                      name.c_str(), lockIn ? "_Gm" : "");
        hostMessageBox(GetIgorClientHWND(), text, "TKR Error", kMbOk | kMbIconStop);
        return 0;
    }
    if (o.flags & (kIncludeStim | kExcludeStim)) {
        const hpm::SweepElement* sweep = walk.trees.sweep(g, s, w);
        char protocol[33];
        bool known = sweep && ProtocolName(walk.trees, sweep->record, protocol);
        if (!pm::stimulusPasses(o, known ? protocol : nullptr)) return 0;
    }
    if (!LoadPMTrace(walk.recording, walk.dataPath, o.baseName, g, s, w, t, o.flags, walk.lockIn))
        return kErrReadTrace;
    return 0;
}

int WalkAndLoad(const Walk& walk) {
    const hpm::Trees& trees = walk.trees;
    const LoadOptions& o = walk.options;
    if (!trees.root()) return -1;
    const int32_t r = o.range;
    const int32_t groupTotal = trees.groupTotal();
    const Span groups = LevelSpan(o.group, o.series == 0, r, groupTotal);
    for (int64_t g = groups.first; g <= groups.last && g <= groupTotal; ++g) {
        const int gi = static_cast<int>(g);
        if (!trees.group(gi)) return kErrReadGroup;
        const int32_t seriesCount = trees.seriesCount(gi);
        const Span series = LevelSpan(o.series, o.sweep == 0, r, seriesCount);
        for (int64_t s = series.first; s <= series.last && s <= seriesCount; ++s) {
            const int si = static_cast<int>(s);
            if (!trees.series(gi, si)) return kErrReadSeries;
            if (o.flags & kDataFolders) {
                if (int err = seriesFolder(gi, si, nullptr, 1)) return err;
            }
            const int32_t sweepCount = trees.sweepCount(gi, si);
            const Span sweeps = LevelSpan(o.sweep, o.trace == 0, r, sweepCount);
            for (int64_t w = sweeps.first; w <= sweeps.last && w <= sweepCount; ++w) {
                const int wi = static_cast<int>(w);
                if (!trees.sweep(gi, si, wi)) return kErrReadSweep;
                const int32_t traceCount = trees.traceCount(gi, si, wi);
                const Span traces = LevelSpan(o.trace, true, r, traceCount);
                for (int64_t t = traces.first; t <= traces.last && t <= traceCount; ++t) {
                    if (int err = LoadTraceOfWalk(walk, gi, si, wi, static_cast<int>(t))) return err;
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

int vlm_LoadPM() {
    CurrentFolderGuard folder;
    if (int err = hostGetCurrentFolder(&folder.saved)) return err;

    LoadOptions options;
    LockInSettings lockIn;
    if (int err = ParseLoadFlags(options, kPMFlagLetters, FlagSyntax::PatchMaster, lockIn)) return err;

    std::string fileName;
    if (int err = GetFileNameArgument(&fileName, "Error: no PM filename specified\r")) return err;
    copyField(options.fileName, fileName.c_str(), kLoadTextSize - 1);
    debugPrintf("vlm_LoadPM: group %d series %d sweep %d trace %d range %d flags 0x%X\r",
                options.group, options.series, options.sweep, options.trace, options.range,
                static_cast<unsigned>(options.flags));

    // A name that does not fit is refused rather than cut to some other file's name.
    char dataPath[kPathSize];
    if (fileName.find('\0') != std::string::npos)
        return tellProblem(kErrNotDat, fileName, "the name holds a NUL byte");
    if (fileName.size() >= kLoadTextSize || !replaceExtension(fileName, ".dat", dataPath))
        return tellProblem(kErrNotDat, fileName, std::string("the name is too long (at most ") +
                                   std::to_string(kPathSize - 1) + " bytes with .dat)");

    heka::Result<heka::Recording> opened = heka::open(fileSystemPath(dataPath));
    if (!opened) {
        printNotices(opened.status().notices, true);
        return tellStatus(opened.status());
    }
    printNotices(opened->notices());
    LoadingRecording recording(std::move(opened).value());
    if (recording->family() == heka::Family::kPulse)
        return pulse::LoadPulseRecordingForPM(options, *recording, dataPath, lockIn);

    if (int err = hostSetStrVar("S_HekaStimString", "")) return err;
    const hpm::Trees& trees = *recording->patchMaster();
    std::string names;
    if (!StimulusNames(trees, options, &names)) return 0;
    if (!names.empty()) {
        if (int err = hostSetStrVar("S_HekaStimString", names.c_str())) return err;
    }
    return WalkAndLoad(Walk{*recording, trees, dataPath, options, lockIn});
}
