// The options of one load: what to select, how to name and convert, which extras to build.
// Shared by the PatchMaster and PULSE operations, the template operation and the dialog preview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "src/heka/recording.h"  // LockInSettings

// Flag bits of LoadOptions::flags.
enum : int32_t {
    kLoadData = 0x0001,         // always set by the parsers
    kLoadLeak = 0x0002,         // /L, PULSE only
    kLoadSecond = 0x0004,       // /S, PULSE only
    kLockIn = 0x0008,           // /G
    kFura = 0x0010,             // /F, PULSE only
    kStimTemplate = 0x0020,     // /I
    kAbsoluteTime = 0x0040,     // /T
    kOverwrite = 0x0080,        // /O
    kIncludeStim = 0x0100,      // /J
    kExcludeStim = 0x0200,      // /K
    kQuiet = 0x0400,            // /Q
    kSubtractZero = 0x0800,     // /Z, PatchMaster only
    kDoublePrecision = 0x1000,  // /X
    kPreview = 0x2000,          // dialog preview only: base name is the whole wave name
    kDataFolders = 0x4000,      // /Y
    kFlagW = 0x8000,            // /W, stored and unused
};

constexpr size_t kLoadTextSize = 260;

// Flag letters of the two old-style operations.
inline constexpr const char kPMFlagLetters[] = "ABCDFGHIJKLNOQRSTVWXYZ";
inline constexpr const char kPulseFlagLetters[] = "ABCFGHIJKLNOQRSTVWXY";

struct LoadOptions {
    int32_t stimulusListCount = 0;
    int32_t group = 0;   // 1-based; 0 = all
    int32_t series = 0;
    int32_t sweep = 0;
    int32_t trace = 0;
    int32_t range = 1;   // consecutive items at the deepest level given
    int32_t flags = kLoadData;
    char baseName[kLoadTextSize] = "P";
    char fileName[kLoadTextSize] = "";
    char stimulusName[kLoadTextSize] = "";  // single-name form of /J, /K
    std::vector<const char*> stimulusList;  // list form; points into stimulusListText
    std::unique_ptr<char[]> stimulusListText;
};

// The lock-in settings of a load (/H and /V): the phase shift in degrees and the reversal
// potential in volts (NaN: the recording's own). Each parse starts from the defaults.
using heka::LockInSettings;

enum class FlagSyntax { PatchMaster, Pulse };

// Parses the flags of the current command into options (reset to the defaults first) and
// normalises them. letters: the operation's accepted set. Pulse syntax echoes a single /J or /K
// name to the history. Returns 0 or the error code; stops at the first error.
int ParseLoadFlags(LoadOptions& options, const char* letters, FlagSyntax syntax,
                   LockInSettings& lockIn);

// Back to the defaults: kLoadData, range 1, base name "P", nothing selected, no list.
void ResetLoadOptions(LoadOptions& options);

// Range at least 1, the selection a prefix (a level only given when every level above is),
// an empty base name "P".
void NormaliseLoadOptions(LoadOptions& options);

// Replaces the stimulus list by the non-empty comma-separated names of text.
// Returns 0, or 1 when out of memory (the options then hold no list).
int SetStimulusList(LoadOptions& options, std::string_view text);

namespace pm {
// The PatchMaster rule of /J and /K: whether a protocol name (null: none) passes the filter of
// options (true without either bit; both bits pass nothing).
bool stimulusPasses(const LoadOptions& options, const char* protocolName);
}  // namespace pm

// Number to a 32-bit selection value: truncated toward zero, NaN 0, clamped to the int32 range.
int32_t TruncateToInt32(double value);
