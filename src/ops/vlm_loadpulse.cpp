// The PULSE operations: vlm_LoadPulse (old-style) and vlm_LoadPulseNew (template).
#include <cstdio>
#include <cstring>
#include <string>

#include "host/xop.h"
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/frame/state.h"
#include "src/ops/pulse_ops.h"
#include "src/ops/pulse_sweep.h"

namespace hpu = heka::pulse;

namespace pulse {
namespace {

constexpr const char* kStimVar = "S_HekaStimString";

const char* stimName(const hpu::Trees& trees, const hpu::SweepElement* we) {
    if (we == nullptr) return nullptr;
    const hpu::StimulationElement* st = trees.sweepStimulation(we->record);
    return st != nullptr ? st->record.name : nullptr;
}

// Names, then the walk.
template <typename SetVar>
int collectAndLoad(const LoadOptions& options, const heka::Recording& recording,
                   const char* dataPath, const LockInSettings& lockIn, SetVar setVar) {
    if (int err = setVar("")) return err;
    std::string names;
    switch (CollectPulseStimNames(*recording.pulse(), options, &names)) {
        case kNamesCollected: break;
        case kNamesAborted: return 0;  // as an abort during the walk
        default: return 1;             // out of memory
    }
    if (!names.empty())
        if (int err = setVar(names.c_str())) return err;
    return LoadPulseSweeps(recording, options, dataPath, lockIn);
}

// Opens the .pgf and .pul beside the data file the user named, reads the selection from it and
// closes it again: 0, the module's code (the host's when memory ran out) or the walk's result.
template <typename SetVar>
int loadBeside(const LoadOptions& options, const LockInSettings& lockIn, SetVar setVar) {
    const char* dataPath = options.fileName;
    char pgf[kPathSize], pul[kPathSize];
    if (!replaceExtension(dataPath, ".pgf", pgf))
        return tellProblem(kErrPgfName, dataPath, std::string("the name is too long (at most ") +
                                   std::to_string(kPathSize - 1) + " bytes with .pgf)");
    // ".pul" is as long as ".pgf": it fits whenever that did.
    if (!replaceExtension(dataPath, ".pul", pul)) return kErrPulName;
    heka::OpenOptions beside;
    beside.pulseBeside = true;
    heka::Result<heka::Recording> opened = heka::open(fileSystemPath(dataPath), beside);
    if (!opened) {
        printNotices(opened.status().notices);
        return tellStatus(opened.status());
    }
    LoadingRecording recording(std::move(opened).value());
    return collectAndLoad(options, *recording, dataPath, lockIn, setVar);
}

// A handle's text of 1 to 259 bytes; false otherwise.
bool handleText(Handle h, char out[kLoadTextSize]) {
    size_t n = GetHandleSize(h);
    if (h == nullptr || n == 0 || n >= kLoadTextSize) return false;
    hostHandleToCString(h, out, kLoadTextSize);
    return std::strlen(out) == n;
}

}  // namespace

int CollectPulseStimNames(const hpu::Trees& trees, const LoadOptions& o, std::string* names) {
    names->clear();
    if (trees.root() == nullptr || o.group < 1) return kNamesCollected;
    if (o.series >= 1) {
        const char* name = stimName(trees, trees.sweep(o.group, o.series, o.sweep >= 1 ? o.sweep : 1));
        if (name != nullptr && appendText(names, name)) return kNamesOutOfMemory;
        return kNamesCollected;
    }
    const hpu::GroupElement* ge = trees.group(o.group);
    if (ge == nullptr) return kNamesCollected;
    for (int s = 1; s <= ge->childCount; ++s) {
        const char* name = stimName(trees, trees.sweep(o.group, s, 1));
        if (name != nullptr && *name != 0 && !isToken(names->c_str(), name, ",")) {
            if ((!names->empty() && appendText(names, ",")) || appendText(names, name))
                return kNamesOutOfMemory;
        }
        if (abortRequested()) return kNamesAborted;
    }
    return kNamesCollected;
}

int LoadPulseRecordingForPM(const LoadOptions& options, const heka::Recording& recording,
                            const char* dataPath, const LockInSettings& lockIn) {
    return collectAndLoad(options, recording, dataPath, lockIn,
                          [](const char* text) { return hostSetStrVar(kStimVar, text); });
}

}  // namespace pulse

using namespace pulse;

int vlm_LoadPulse() {
    LoadOptions options;
    LockInSettings lockIn;
    if (int err = ParseLoadFlags(options, kPulseFlagLetters, FlagSyntax::Pulse, lockIn)) return err;
    std::string name;
    if (int err = GetFileNameArgument(&name, "Error: no Pulse filename specified\r")) return err;
    // A name that does not fit is refused rather than cut to the name of some other file.
    if (name.find('\0') != std::string::npos)
        return tellProblem(kErrPgfName, name, "the name holds a NUL byte");
    if (name.size() >= kLoadTextSize)
        return tellProblem(kErrPgfName, name, std::string("the name is too long (at most ") +
                                   std::to_string(kLoadTextSize - 1) + " bytes)");
    std::memcpy(options.fileName, name.c_str(), name.size() + 1);
    return loadBeside(options, lockIn, [](const char* t) { return hostSetStrVar(kStimVar, t); });
}

int ExecuteLoadPulseNew(LoadPulseNewParams* p) {
    LoadOptions options;
    ResetLoadOptions(options);
    LockInSettings lockIn;
    auto number = [](int32_t encountered, const int32_t* set) { return encountered && set[0]; };
    if (number(p->AFlagEncountered, p->AFlagParamsSet)) options.group = TruncateToInt32(p->Group);
    if (number(p->BFlagEncountered, p->BFlagParamsSet)) options.series = TruncateToInt32(p->Series);
    if (number(p->CFlagEncountered, p->CFlagParamsSet)) options.sweep = TruncateToInt32(p->Sweep);
    if (p->FFlagEncountered) options.flags |= kFura;
    if (p->GFlagEncountered) options.flags |= kLockIn;
    if (number(p->HFlagEncountered, p->HFlagParamsSet)) lockIn.phaseShift = p->PhaseShift;
    if (p->IFlagEncountered) options.flags |= kStimTemplate;
    // The list of /J or /K; the later flag in template order wins, as repeated flags do.
    auto list = [&](int32_t bit, Handle names) {
        options.flags |= bit;
        const char* t = hostHandleData(names);
        return SetStimulusList(options, std::string_view(t ? t : "", GetHandleSize(names)));
    };
    if (number(p->JFlagEncountered, p->JFlagParamsSet) && list(kIncludeStim, p->IncludeStimuli))
        return 1;
    if (number(p->KFlagEncountered, p->KFlagParamsSet) && list(kExcludeStim, p->ExcludeStimuli))
        return 1;
    if (p->LFlagEncountered) options.flags |= kLoadLeak;
    if (number(p->NFlagEncountered, p->NFlagParamsSet)) {
        if (!handleText(p->BaseName, options.baseName)) {
            historyPrintf("Error: invalid base name.\r");
            return kErrBadBaseName;
        }
    }
    if (p->OFlagEncountered) options.flags |= kOverwrite;
    if (p->QFlagEncountered) options.flags |= kQuiet;
    if (number(p->RFlagEncountered, p->RFlagParamsSet)) options.range = TruncateToInt32(p->Range);
    if (p->SFlagEncountered) options.flags |= kLoadSecond;
    if (p->TFlagEncountered) options.flags |= kAbsoluteTime;
    if (number(p->VFlagEncountered, p->VFlagParamsSet)) lockIn.reversalPotential = p->VReversal;
    if (p->XFlagEncountered) options.flags |= kDoublePrecision;
    if (number(p->FileNameEncountered, p->FileNameParamsSet)) {
        if (!handleText(p->FileName, options.fileName)) {
            historyPrintf("Error: invalid file name.\r");
            return kErrBadFileName;
        }
    }
    NormaliseLoadOptions(options);
    if (options.fileName[0] == 0) {
        historyPrintf("Error: no Pulse/Patchmaster filename specified.\r");
        return kErrNoFileName;
    }
    return loadBeside(options, lockIn, [](const char* t) { return hostSetOperationStrVar(kStimVar, t); });
}

int RegisterLoadPulseNew() {
    return hostRegisterOperation(kLoadPulseNewTemplate, "", "S_HekaStimString;",
                                 int(sizeof(LoadPulseNewParams)),
                                 [](void* params) {
                                     return ExecuteLoadPulseNew(static_cast<LoadPulseNewParams*>(params));
                                 },
                                 0);
}
