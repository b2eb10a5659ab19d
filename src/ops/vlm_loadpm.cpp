// vlm_LoadPM: parse the flags, find and read the trees, publish the stimulus names of the
// selection, walk the selection and load every trace that passes the stimulus filter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/errors.h"
#include "src/frame/files.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/pm/bundle.h"
#include "src/pm/loadoptions.h"
#include "src/pm/loadtrace.h"
#include "src/pm/notes.h"
#include "src/pm/tree.h"
#include "src/pm/trees.h"
#include "src/pulse/pulse_ops.h"

namespace {

// Restores the data folder that was current when the operation began, on every return.
struct CurrentFolderGuard {
    FolderRef saved = nullptr;
    ~CurrentFolderGuard() {
        if (saved) hostSetCurrentFolder(saved);
    }
};

// Releases every PatchMaster tree on every return, so that none stays loaded between calls.
struct PMTreesGuard {
    ~PMTreesGuard() { pm::ReleasePMTrees(); }
};

// The protocol name of a sweep (at most 32 characters); false when its stimulation is missing.
bool ProtocolName(const pm::SweepRecord& sweep, char (&name)[33]) {
    const pm::StimulationElement* stimulation = pm::sweepStimulation(sweep);
    if (!stimulation) return false;
    copyField(name, stimulation->record.name, 32);
    return true;
}

void AddDistinct(std::vector<std::string>& names, const pm::SweepElement* sweep) {
    char name[33];
    if (!sweep || !ProtocolName(sweep->record, name)) return;
    for (const std::string& known : names)
        if (known == name) return;
    names.emplace_back(name);
}

// The protocol names of the selection; false when the user asked to abort during the walk.
bool StimulusNames(const LoadOptions& o, std::string* joined) {
    std::vector<std::string> names;
    if (o.group > 0 && o.series > 0 && o.sweep > 0) {
        if (o.trace == 0 || pm::trace(o.group, o.series, o.sweep, o.trace))
            AddDistinct(names, pm::sweep(o.group, o.series, o.sweep));
    } else if (o.group > 0) {
        int32_t firstSeries = o.series > 0 ? o.series : 1;
        int32_t lastSeries = o.series > 0 ? o.series : pm::seriesCount(o.group);
        for (int32_t s = firstSeries; s <= lastSeries; ++s) {
            const int32_t sweeps = pm::sweepCount(o.group, s);
            for (int32_t w = 1; w <= sweeps; ++w) AddDistinct(names, pm::sweep(o.group, s, w));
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

int LoadTraceOfWalk(const LoadOptions& o, DataFile& file, const char* dataPath, int g, int s,
                    int w, int t) {
    if (!fitsIgorName(std::strlen(o.baseName))) return kErrNameTooLong;
    const pm::TraceElement* trace = pm::trace(g, s, w, t);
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
        const pm::SweepElement* sweep = pm::sweep(g, s, w);
        char protocol[33];
        bool known = sweep && ProtocolName(sweep->record, protocol);
        if (!pm::stimulusPasses(o, known ? protocol : nullptr)) return 0;
    }
    if (!LoadPMTraceFrom(file, dataPath, o.baseName, g, s, w, t, o.flags)) return kErrReadTrace;
    return 0;
}

int WalkAndLoad(const LoadOptions& o, const char* dataPath) {
    if (!pm::root()) return -1;
    // One open file serves every trace; a file that cannot be opened fails the first trace.
    DataFile file;
    file.open(dataPath);
    const int32_t r = o.range;
    const Span groups = LevelSpan(o.group, o.series == 0, r, pm::groupTotal);
    for (int64_t g = groups.first; g <= groups.last && g <= pm::groupTotal; ++g) {
        const int gi = static_cast<int>(g);
        if (!pm::group(gi)) return kErrReadGroup;
        const int32_t seriesCount = pm::seriesCount(gi);
        const Span series = LevelSpan(o.series, o.sweep == 0, r, seriesCount);
        for (int64_t s = series.first; s <= series.last && s <= seriesCount; ++s) {
            const int si = static_cast<int>(s);
            if (!pm::series(gi, si)) return kErrReadSeries;
            if (o.flags & kDataFolders) {
                if (int err = seriesFolder(gi, si, nullptr, 1)) return err;
            }
            const int32_t sweepCount = pm::sweepCount(gi, si);
            const Span sweeps = LevelSpan(o.sweep, o.trace == 0, r, sweepCount);
            for (int64_t w = sweeps.first; w <= sweeps.last && w <= sweepCount; ++w) {
                const int wi = static_cast<int>(w);
                if (!pm::sweep(gi, si, wi)) return kErrReadSweep;
                const int32_t traceCount = pm::traceCount(gi, si, wi);
                const Span traces = LevelSpan(o.trace, true, r, traceCount);
                for (int64_t t = traces.first; t <= traces.last && t <= traceCount; ++t) {
                    if (int err = LoadTraceOfWalk(o, file, dataPath, gi, si, wi, static_cast<int>(t)))
                        return err;
                }
                if (abortRequested()) return 0;
            }
            if (abortRequested()) return 0;
        }
        if (abortRequested()) return 0;
    }
    return 0;
}

int ReadPMTrees(const char* dataPath, int kind, bool* pulse,
                char (&pgfPath)[kPathSize], char (&pulPath)[kPathSize]) {
    *pulse = false;
    if (kind == pm::kDatBundle) {
        if (!pm::ReadPMStimTree(dataPath)) return pm::treeReadError(kErrOpenPgf);
        if (!pm::ReadPMPulseTree(dataPath)) return pm::treeReadError(kErrOpenPul);
        pm::ReadPMAmplTree(dataPath);
        pm::ReadPMSolutionsTree(dataPath);
        return 0;
    }
    if (!replaceExtension(dataPath, ".pgf", pgfPath)) return kErrPgfName;
    int levels = pm::StimTreeLevelsBeside(dataPath, pgfPath);
    if (levels == 3) {
        if (!replaceExtension(dataPath, ".pul", pulPath)) return kErrPulName;
        *pulse = true;
        return 0;
    }
    if (levels != 4) return readerError(kErrOpenPgf);
    if (!pm::ReadPMStimTree(pgfPath)) return pm::treeReadError(kErrOpenPgf);
    if (!replaceExtension(dataPath, ".pul", pulPath)) return kErrPulName;
    if (!pm::ReadPMPulseTree(pulPath)) return pm::treeReadError(kErrOpenPul);
    char path[kPathSize];
    if (replaceExtension(dataPath, ".amp", path)) pm::ReadPMAmplTree(path);
    if (replaceExtension(dataPath, ".sol", path)) pm::ReadPMSolutionsTree(path);
    return 0;
}

}  // namespace

int vlm_LoadPM() {
    CurrentFolderGuard folder;
    if (int err = hostGetCurrentFolder(&folder.saved)) return err;

    LoadOptions options;
    if (int err = ParseLoadFlags(options, kPMFlagLetters, FlagSyntax::PatchMaster, gPMLockInSettings))
        return err;

    std::string fileName;
    if (int err = GetFileNameArgument(&fileName, "Error: no PM filename specified\r")) return err;
    copyField(options.fileName, fileName.c_str(), kLoadTextSize - 1);
    debugPrintf("vlm_LoadPM: group %d series %d sweep %d trace %d range %d flags 0x%X\r",
                options.group, options.series, options.sweep, options.trace, options.range,
                static_cast<unsigned>(options.flags));

    // A name that does not fit is refused rather than cut to some other file's name.
    char dataPath[kPathSize];
    if (fileName.find('\0') != std::string::npos)
        return readerError(kErrNotDat, fileName, "the name holds a NUL byte");
    if (fileName.size() >= kLoadTextSize || !replaceExtension(fileName, ".dat", dataPath))
        return readerError(kErrNotDat, fileName, std::string("the name is too long (at most ") +
                                   std::to_string(kPathSize - 1) + " bytes with .dat)");

    int kind = 0;
    uint32_t mask = 0;
    if (pm::ProbeDataFile(dataPath, &kind, &mask, 0) != 0) return readerError(kErrOpenDat);

    PMTreesGuard trees;
    bool pulse = false;
    char pgfPath[kPathSize] = "";
    char pulPath[kPathSize] = "";
    if (int err = ReadPMTrees(dataPath, kind, &pulse, pgfPath, pulPath)) return err;
    if (pulse)
        return pulse::LoadPulseRecordingForPM(options, dataPath, pgfPath, pulPath, gPMLockInSettings);

    if (int err = hostSetStrVar("S_HekaStimString", "")) return err;
    std::string names;
    if (!StimulusNames(options, &names)) return 0;
    if (!names.empty()) {
        if (int err = hostSetStrVar("S_HekaStimString", names.c_str())) return err;
    }
    return WalkAndLoad(options, dataPath);
}
