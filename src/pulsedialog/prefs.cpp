// The load dialog's remembered settings: the preferences record PulseDialogPrefs that Igor keeps
// for the module, written by the three endings that hand over a command and read at every
// opening; and the stimulus-list selection remembered as list positions.
#include "src/prefs/prefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/xop.h"
#include "src/frame/state.h"
#include "src/ops/loadoptions.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {

namespace {

static_assert(sizeof(ModuleState::stimListSelection) / sizeof(int32_t) == prefs::kStimSelectionCount);

// The remembered positions of the stimulus list, kept between openings.
int32_t (&selection())[256] { return moduleState().stimListSelection; }
constexpr size_t kTextField = 260;

// The check boxes and their bits of optionBits (the LoadOptions flag layout).
struct OptionBit {
    uint32_t bit;
    int control;
};
constexpr OptionBit kOptionBits[] = {
    {kLoadLeak, LEAK_CHECK},         {kLoadSecond, SECOND_TRACE_CHECK},
    {kLockIn, LOCKIN_CHECK},         {kFura, FURA_CHECK},
    {kStimTemplate, STIM_TEMPLATE_CHECK}, {kAbsoluteTime, ABS_TIME_CHECK},
    {kOverwrite, OVERWRITE_CHECK},   {kQuiet, QUIET_CHECK},
    {kSubtractZero, ZERO_SUBTRACT_CHECK}, {kDoublePrecision, DOUBLE_CHECK},
    {kDataFolders, FOLDERS_CHECK},   {kFlagW, PRETTY_NOTE_CHECK},
};

using prefs::get16;
using prefs::get32;
using prefs::put16;
using prefs::put32;

void putText(unsigned char* record, size_t at, const char* text) {
    std::memset(record + at, 0, kTextField);
    std::memcpy(record + at, text, std::min(std::strlen(text), kTextField - 1));
}

// A text field of the record, terminated within its 260 bytes.
void getText(const unsigned char* record, size_t at, char (&out)[kTextField]) {
    size_t n = 0;
    while (n < kTextField - 1 && record[at + n] != 0) ++n;
    std::memcpy(out, record + at, n);
    out[n] = 0;
}

// The stored record, whole or grown to the record's size with zeros; null when none is stored.
Handle storedRecord() {
    Handle stored = nullptr;
    if (hostGetPrefs(&stored) != 0 || !stored) return nullptr;
    const size_t had = GetHandleSize(stored);
    if (had >= prefs::kRecordSize) return stored;
    Handle grown = NewHandle(prefs::kRecordSize);
    if (grown) {
        std::memset(hostHandleData(grown), 0, prefs::kRecordSize);
        if (had) std::memcpy(hostHandleData(grown), hostHandleData(stored), had);
    }
    DisposeHandle(stored);
    return grown;
}

// Releases the module's copy of the record on every return.
struct RecordCopy {
    Handle handle = nullptr;
    ~RecordCopy() { DisposeHandle(handle); }
    unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(hostHandleData(handle)); }
};

}  // namespace

void SaveStimulusSelection(PulseDialogState* state) {
    std::fill(std::begin(selection()), std::end(selection()), 0);
    int positions[prefs::kStimSelectionCount];
    const int n = dlgListSelectedItems(state->hwndDialog, STIM_LIST, positions,
                                       static_cast<int>(prefs::kStimSelectionCount));
    for (int i = 0; i < n; ++i) selection()[i] = positions[i] + 1;
}

void RestoreStimulusSelection(PulseDialogState* state) {
    for (int32_t entry : selection())
        if (entry >= 1) dlgListSetSelected(state->hwndDialog, STIM_LIST, entry - 1, 1);
}

int SaveDialogPrefs(PulseDialogState* state) {
    DialogRef d = state->hwndDialog;
    RecordCopy record;
    record.handle = storedRecord();
    if (record.handle && get16(record.bytes(), prefs::kPrefsVersion) != prefs::kVersion) {
        // A record of another version is forgotten and replaced as a whole.
        hostSavePrefs(nullptr);
        DisposeHandle(record.handle);
        record.handle = nullptr;
    }
    if (!record.handle) {
        record.handle = NewHandle(prefs::kRecordSize);
        if (!record.handle) return 0;
        std::memset(record.bytes(), 0, prefs::kRecordSize);
    }
    unsigned char* r = record.bytes();
    put16(r, prefs::kPrefsVersion, prefs::kVersion);
    put16(r, prefs::kPrefsRevision, prefs::kVersion);
    put32(r, prefs::kFastPopups, dlgIsChecked(d, FAST_POPUPS_CHECK) ? 1 : 0);

    // Bits the dialog has no control for keep what the record held.
    uint32_t bits = static_cast<uint32_t>(get32(r, prefs::kOptionBits));
    for (const OptionBit& o : kOptionBits) {
        if (dlgIsChecked(d, o.control)) bits |= o.bit;
        else bits &= ~o.bit;
    }
    if (dlgIsChecked(d, STIM_OFF_RADIO)) bits &= ~uint32_t(kIncludeStim | kExcludeStim);
    else if (dlgIsChecked(d, STIM_INCLUDE_RADIO)) bits = (bits | kIncludeStim) & ~uint32_t(kExcludeStim);
    else if (dlgIsChecked(d, STIM_EXCLUDE_RADIO)) bits = (bits | kExcludeStim) & ~uint32_t(kIncludeStim);
    put32(r, prefs::kOptionBits, static_cast<int32_t>(bits));

    char text[256];
    int range = 0;
    dlgGetText(d, RANGE_EDIT, text, sizeof text);
    if (std::sscanf(text, "%d", &range) != 1) range = 0;
    put32(r, prefs::kRangeValue, range);
    dlgGetText(d, BASE_NAME_EDIT, text, sizeof text);
    putText(r, prefs::kBaseName, text);
    putText(r, prefs::kFileName, state->fileName);

    const SelectorPositions p = CurrentPositions(d);
    put32(r, prefs::kGroupIndex, p.group);
    put32(r, prefs::kSeriesIndex, p.series);
    put32(r, prefs::kSweepIndex, p.sweep);
    put32(r, prefs::kTraceIndex, p.trace);

    SaveStimulusSelection(state);
    for (size_t i = 0; i < prefs::kStimSelectionCount; ++i)
        put32(r, prefs::kStimSelection + 4 * i, selection()[i]);
    hostSavePrefs(record.handle);
    return 1;
}

int LoadDialogPrefs(PulseDialogState* state) {
    RecordCopy record;
    record.handle = storedRecord();
    if (!record.handle) return 0;
    DialogRef d = state->hwndDialog;
    for (int radio : {STIM_OFF_RADIO, STIM_INCLUDE_RADIO, STIM_EXCLUDE_RADIO}) dlgSetChecked(d, radio, 0);
    const unsigned char* r = record.bytes();
    if (get16(r, prefs::kPrefsVersion) != prefs::kVersion) return 1;
    if (get16(r, prefs::kPrefsRevision) != prefs::kVersion) {
        state->fileName[0] = 0;
        return 1;
    }
    char text[kTextField];
    getText(r, prefs::kFileName, text);
    std::memcpy(state->fileName, text, sizeof state->fileName);

    const uint32_t bits = static_cast<uint32_t>(get32(r, prefs::kOptionBits));
    const int radio = bits & kIncludeStim   ? STIM_INCLUDE_RADIO
                      : bits & kExcludeStim ? STIM_EXCLUDE_RADIO
                                            : STIM_OFF_RADIO;
    dlgSetChecked(d, radio, 1);

    const int32_t range = get32(r, prefs::kRangeValue);
    dlgSetText(d, RANGE_EDIT, range >= 1 ? std::to_string(range).c_str() : "");
    for (const OptionBit& o : kOptionBits) dlgSetChecked(d, o.control, (bits & o.bit) != 0);
    dlgSetChecked(d, FAST_POPUPS_CHECK, get32(r, prefs::kFastPopups) != 0);
    // The labels follow the check box only when it is clicked.
    dlgEnable(d, PHASE_EDIT, (bits & kLockIn) != 0);
    dlgEnable(d, VREV_EDIT, (bits & kLockIn) != 0);

    getText(r, prefs::kBaseName, text);
    dlgSetText(d, BASE_NAME_EDIT, text);
    // The record is input like any file: the field keeps to what a person could have typed.
    ApplyBaseNameRule(d);

    state->groupIndex = get32(r, prefs::kGroupIndex);
    state->seriesIndex = get32(r, prefs::kSeriesIndex);
    state->sweepIndex = get32(r, prefs::kSweepIndex);
    state->traceIndex = get32(r, prefs::kTraceIndex);

    std::fill(std::begin(selection()), std::end(selection()), 0);
    for (size_t i = 0; i < prefs::kStimSelectionCount; ++i) {
        const int32_t entry = get32(r, prefs::kStimSelection + 4 * i);
        if (entry == 0) break;
        selection()[i] = entry;
    }
    return 1;
}

}  // namespace pulsedialog
