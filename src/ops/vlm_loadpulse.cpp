// The PULSE operations: vlm_LoadPulse (old-style) and vlm_LoadPulseNew (template).
#include <cstdio>
#include <cstring>
#include <string>

#include "host/xop.h"
#include "src/frame/errors.h"
#include "src/frame/files.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/pm/tree.h"
#include "src/lockin/pulse_lockin.h"
#include "src/pulse/pulse_load.h"
#include "src/pulse/pulse_ops.h"

namespace pulse {
namespace {

constexpr const char* kStimVar = "S_HekaStimString";

const char* stimName(SweepElement* we) {
    if (we == nullptr) return nullptr;
    StimulationElement* st = stimulation(we->record.stimulusIndex);
    return st != nullptr ? st->record.name : nullptr;
}

// Releases both PULSE images on every return of an operation, so that none stays loaded
// between calls (a failed read, an abort and an error included).
struct PulseTreesGuard {
    PulseTreesGuard() = default;
    PulseTreesGuard(const PulseTreesGuard&) = delete;
    PulseTreesGuard& operator=(const PulseTreesGuard&) = delete;
    ~PulseTreesGuard() {
        ReleasePulseTree();
        ReleasePulseStimTree();
    }
};

// Reads both trees; 0 or the module's code (the host's when memory ran out).
int readTrees(const char* pgfPath, const char* pulPath) {
    if (!ReadPulseStimTree(pgfPath)) return pm::treeReadError(kErrOpenPgf);
    if (!ReadPulseTree(pulPath)) return pm::treeReadError(kErrOpenPul);
    return 0;
}

// The same for the .pgf and .pul beside a data path.
int readTreesBeside(const char* dataPath) {
    char pgf[kPathSize], pul[kPathSize];
    if (!replaceExtension(dataPath, ".pgf", pgf))
        return readerError(kErrPgfName, dataPath, std::string("the name is too long (at most ") +
                                   std::to_string(kPathSize - 1) + " bytes with .pgf)");
    // ".pul" is as long as ".pgf": it fits whenever that did.
    if (!replaceExtension(dataPath, ".pul", pul)) return kErrPulName;
    return readTrees(pgf, pul);
}

// Names, then the walk; the guard of the caller releases the trees.
template <typename SetVar>
int collectAndLoad(const LoadOptions& options, const char* dataPath, SetVar setVar) {
    if (int err = setVar("")) return err;
    std::string names;
    switch (CollectPulseStimNames(options, &names)) {
        case kNamesCollected: break;
        case kNamesAborted: return 0;  // as an abort during the walk
        default: return 1;             // out of memory
    }
    if (!names.empty())
        if (int err = setVar(names.c_str())) return err;
    return LoadPulseSweeps(options, dataPath);
}

void setLockIn(const LockInSettings& s) { gPulseLockInSettings = s; }

// A handle's text of 1 to 259 bytes; false otherwise.
bool handleText(Handle h, char out[kLoadTextSize]) {
    size_t n = GetHandleSize(h);
    if (h == nullptr || n == 0 || n >= kLoadTextSize) return false;
    hostHandleToCString(h, out, kLoadTextSize);
    return std::strlen(out) == n;
}

}  // namespace

int CollectPulseStimNames(const LoadOptions& o, std::string* names) {
    names->clear();
    if (root() == nullptr || o.group < 1) return kNamesCollected;
    if (o.series >= 1) {
        const char* name = stimName(sweep(o.group, o.series, o.sweep >= 1 ? o.sweep : 1));
        if (name != nullptr && appendText(names, name)) return kNamesOutOfMemory;
        return kNamesCollected;
    }
    GroupElement* ge = group(o.group);
    if (ge == nullptr) return kNamesCollected;
    for (int s = 1; s <= ge->childCount; ++s) {
        const char* name = stimName(sweep(o.group, s, 1));
        if (name != nullptr && *name != 0 && !isToken(names->c_str(), name, ",")) {
            if ((!names->empty() && appendText(names, ",")) || appendText(names, name))
                return kNamesOutOfMemory;
        }
        if (abortRequested()) return kNamesAborted;
    }
    return kNamesCollected;
}

int LoadPulseRecordingForPM(const LoadOptions& options, const char* dataPath, const char* pgfPath,
                            const char* pulPath, const LockInSettings& lockIn) {
    PulseTreesGuard trees;
    if (int err = readTrees(pgfPath, pulPath)) return err;
    setLockIn(lockIn);
    return collectAndLoad(options, dataPath,
                          [](const char* text) { return hostSetStrVar(kStimVar, text); });
}

}  // namespace pulse

using namespace pulse;

int vlm_LoadPulse() {
    LoadOptions options;
    LockInSettings lockIn;
    if (int err = ParseLoadFlags(options, kPulseFlagLetters, FlagSyntax::Pulse, lockIn)) return err;
    setLockIn(lockIn);
    std::string name;
    if (int err = GetFileNameArgument(&name, "Error: no Pulse filename specified\r")) return err;
    // A name that does not fit is refused rather than cut to the name of some other file.
    if (name.find('\0') != std::string::npos)
        return readerError(kErrPgfName, name, "the name holds a NUL byte");
    if (name.size() >= kLoadTextSize)
        return readerError(kErrPgfName, name, std::string("the name is too long (at most ") +
                                   std::to_string(kLoadTextSize - 1) + " bytes)");
    std::memcpy(options.fileName, name.c_str(), name.size() + 1);
    PulseTreesGuard trees;
    if (int err = readTreesBeside(options.fileName)) return err;
    return collectAndLoad(options, options.fileName,
                          [](const char* t) { return hostSetStrVar(kStimVar, t); });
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
    setLockIn(lockIn);
    if (options.fileName[0] == 0) {
        historyPrintf("Error: no Pulse/Patchmaster filename specified.\r");
        return kErrNoFileName;
    }
    PulseTreesGuard trees;
    if (int err = readTreesBeside(options.fileName)) return err;
    return collectAndLoad(options, options.fileName,
                          [](const char* t) { return hostSetOperationStrVar(kStimVar, t); });
}

int RegisterLoadPulseNew() {
    return hostRegisterOperation(kLoadPulseNewTemplate, "", "S_HekaStimString;",
                                 int(sizeof(LoadPulseNewParams)),
                                 [](void* params) {
                                     return ExecuteLoadPulseNew(static_cast<LoadPulseNewParams*>(params));
                                 },
                                 0);
}
