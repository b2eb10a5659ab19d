#include "src/ops/loadoptions.h"

#include <cmath>
#include <cstring>
#include <new>

#include "host/xop.h"
#include "src/frame/helpers.h"

namespace {

// Names read by the host hold at most 255 bytes.
constexpr size_t kHostNameSize = 256;

void ClearStimulusList(LoadOptions& options) {
    options.stimulusList.clear();
    options.stimulusListText.reset();
    options.stimulusListCount = 0;
}

void CopyName(char (&out)[kLoadTextSize], const char* name) {
    std::strncpy(out, name, kLoadTextSize - 1);
    out[kLoadTextSize - 1] = 0;
}

int ReadNumber(double* value) {
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    return hostGetNumber(value);
}

// /J and /K: "=name" or "=$stringVariable"; without "=" the flag is ignored.
// Returns 0 with *given set when a name or list was taken.
int ReadStimulusFlag(LoadOptions& options, FlagSyntax syntax, bool* given) {
    *given = false;
    if (hostPeekSymbol() != '=') return 0;
    hostConsumeSymbol('=');
    if (hostPeekSymbol() == '$') {
        hostConsumeSymbol('$');
        FolderRef folder = nullptr;
        char name[kHostNameSize] = "";
        // A folder of the path that does not exist is one more way the object is missing.
        if (int err = hostGetPathName(&folder, name, sizeof name))
            return err == kHostNoSuchFolder ? kHostNotStringVar : err;
        int kind = kObjNone;
        Handle text = nullptr;
        double number = 0;
        WaveRef wave = nullptr;
        if (hostLookupObject(folder, name, &kind, &text, &number, &wave) != 0 ||
            kind != kObjStrVar || !text)
            return kHostNotStringVar;
        std::string_view list(hostHandleData(text) ? hostHandleData(text) : "",
                              GetHandleSize(text));
        if (SetStimulusList(options, list)) return kHostNoMem;
        // The later of two forms wins, as for every repeated flag.
        options.stimulusName[0] = 0;
    } else {
        char name[kHostNameSize] = "";
        if (hostGetName(name, sizeof name, 1) != 0) return -1;
        CopyName(options.stimulusName, name);
        ClearStimulusList(options);
        if (syntax == FlagSyntax::Pulse) historyPrintf("%s\r", options.stimulusName);
    }
    *given = true;
    return 0;
}

int32_t BitOfLetter(int letter) {
    switch (letter) {
        case 'F': return kFura;
        case 'G': return kLockIn;
        case 'I': return kStimTemplate;
        case 'L': return kLoadLeak;
        case 'O': return kOverwrite;
        case 'Q': return kQuiet;
        case 'S': return kLoadSecond;
        case 'T': return kAbsoluteTime;
        case 'W': return kFlagW;
        case 'X': return kDoublePrecision;
        case 'Y': return kDataFolders;
        case 'Z': return kSubtractZero;
        default: return 0;
    }
}

}  // namespace

int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

void ResetLoadOptions(LoadOptions& options) {
    ClearStimulusList(options);
    options.group = options.series = options.sweep = options.trace = 0;
    options.range = 1;
    options.flags = kLoadData;
    CopyName(options.baseName, "P");
    options.fileName[0] = 0;
    options.stimulusName[0] = 0;
}

void NormaliseLoadOptions(LoadOptions& options) {
    if (options.range < 1) options.range = 1;
    if (options.group < 1) options.group = options.series = options.sweep = options.trace = 0;
    if (options.series < 1) options.series = options.sweep = options.trace = 0;
    if (options.sweep < 1) options.sweep = options.trace = 0;
    if (options.trace < 1) options.trace = 0;
    if (options.baseName[0] == 0) CopyName(options.baseName, "P");
}

int SetStimulusList(LoadOptions& options, std::string_view text) {
    ClearStimulusList(options);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
    if (!copy) return 1;
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = 0;
    std::vector<const char*> names;
    try {
        char* p = copy.get();
        char* end = p + text.size();
        while (p <= end) {
            char* comma = static_cast<char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
            char* stop = comma ? comma : end;
            *stop = 0;
            if (stop > p) names.push_back(p);
            p = stop + 1;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    options.stimulusList = std::move(names);
    options.stimulusListText = std::move(copy);
    options.stimulusListCount = static_cast<int32_t>(options.stimulusList.size());
    return 0;
}

bool pm::stimulusPasses(const LoadOptions& options, const char* protocolName) {
    bool include = options.flags & kIncludeStim;
    bool exclude = options.flags & kExcludeStim;
    if (!include && !exclude) return true;
    if (!protocolName) return false;
    bool match = false;
    if (options.stimulusName[0]) {
        match = std::strcmp(options.stimulusName, protocolName) == 0;
    } else {
        for (const char* name : options.stimulusList)
            if (std::strcmp(name, protocolName) == 0) match = true;
    }
    return (!include || match) && (!exclude || !match);
}

int ParseLoadFlags(LoadOptions& options, const char* letters, FlagSyntax syntax,
                   LockInSettings& lockIn) {
    ResetLoadOptions(options);
    options.baseName[0] = 0;
    lockIn = LockInSettings{};

    for (;;) {
        int letter = hostNextFlag(letters);
        if (letter == 0) break;
        if (letter < 0) return kHostUnknownFlag;
        double number = 0;
        switch (letter) {
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'R': {
                if (int err = ReadNumber(&number)) return err;
                int32_t value = TruncateToInt32(number);
                if (letter == 'A') options.group = value;
                if (letter == 'B') options.series = value;
                if (letter == 'C') options.sweep = value;
                if (letter == 'D') options.trace = value;
                if (letter == 'R') options.range = value;
                break;
            }
            case 'H':
                if (int err = ReadNumber(&number)) return err;
                lockIn.phaseShift = number;
                break;
            case 'V':
                if (int err = ReadNumber(&number)) return err;
                lockIn.reversalPotential = number;
                break;
            case 'N': {
                if (hostPeekSymbol() != '=') break;
                hostConsumeSymbol('=');
                char name[kHostNameSize] = "";
                if (hostGetName(name, sizeof name, 1) != 0) return -1;
                CopyName(options.baseName, name);
                break;
            }
            case 'J':
            case 'K': {
                bool given = false;
                if (int err = ReadStimulusFlag(options, syntax, &given)) return err;
                if (given) options.flags |= letter == 'J' ? kIncludeStim : kExcludeStim;
                break;
            }
            default:
                options.flags |= BitOfLetter(letter);
                break;
        }
    }
    NormaliseLoadOptions(options);
    return 0;
}
