// Opening a file in the load dialog: by the remembered file at start-up, by the file dialog and
// by a drop. Opens the recording through the library, says in a message box what went wrong,
// chooses the family the dialog speaks to, and sets the selectors, panes and stimulus list back
// to the new file's top level.
#include <cstring>
#include <string>
#include <string_view>

#include "host/ui.h"
#include "src/frame/helpers.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/frame/state.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

void ShowError(DialogRef owner, const std::string& text) {
    hostMessageBox(owner, text.c_str(), kDialogCaption, kMbOk | kMbIconStop);
}

void NotADatFile(DialogRef owner, std::string_view path) {
    ShowError(owner, "Error: '" + std::string(path) + "' is not a valid *.dat file.");
}

// Every failure of ReadDataFileTrees ends the same way: no file.
int NoFile(PulseDialogState* state, const char* message) {
    if (message) ShowError(state->hwndDialog, message);
    state->fileName[0] = 0;
    return 0;
}

// The new file's top level: its groups, the other selectors at "_all_", the root info. A
// recording without groups has no root: it still replaces the entries of the file before.
void ShowTopLevel(PulseDialogState* state) {
    DialogRef d = state->hwndDialog;
    dlgSetText(d, FILE_NAME_EDIT, state->fileName);
    FillGroupCombo(state, family(state).groupCount());
    ResetCombo(state, SERIES_COMBO);
    ResetCombo(state, SWEEP_COMBO);
    // Also for a PULSE file: the traces of a PatchMaster file opened before must not linger in
    // the (then disabled) trace selector.
    ResetCombo(state, TRACE_COMBO);
    ShowRootInfo(state);
}

constexpr char kDatFilter[] = "Pulse/PM Data Files (*.dat)|*.dat|All Files (*.*)|*.*|";

// The message box of a recording that could not be opened; none when the data file itself could
// not be (the dialog stays silent about that). Memory that ran out reading a tree is that tree's
// failure.
const char* OpenFailureMessage(const heka::Status& status) {
    int code = status.code;
    for (const heka::Notice& n : status.notices)
        if (code == heka::kOutOfMemory && n.kind == heka::Notice::Kind::kOutOfMemory) code = n.code;
    switch (code) {
        case heka::kErrOpenPgf: return "Error: could not read *.pgf file.";
        case heka::kErrPgfPulMismatch: return "Error: *.pgf and *.pul file do not match.";
        case heka::kErrOpenDat: return nullptr;
        default: return "Error: could not read *.pul file.";
    }
}

}  // namespace

DatExtension ClassifyExtension(const char* path) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) return DatExtension::kNoDot;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool dat = upper(dot[1]) == 'D' && upper(dot[2]) == 'A' && upper(dot[3]) == 'T';
    return dat ? DatExtension::kDat : DatExtension::kOther;
}

void CloseDialogFile(PulseDialogState* state) {
    // The family refers to the recording: it goes first.
    state->openFamily.reset();
    moduleState().dialog.reset();
}

int ChooseDataFile(DialogRef owner, char path[260]) {
    std::string chosen;
    if (MyXOPOpenFileDialog(owner, "Find Pulse/PM Data File", kDatFilter, nullptr, path, path,
                            &chosen) != 0)
        return 0;
    switch (ClassifyExtension(chosen.c_str())) {
        case DatExtension::kNoDot:
            return 0;
        case DatExtension::kOther: {
            std::string text =
                "Error: '" + chosen + "' is not a valid file name. Expecting '*.dat' file.\r";
            hostMessageBox(owner, text.c_str(), kDialogCaption, kMbOk);
            return 0;
        }
        case DatExtension::kDat:
            break;
    }
    // A path that does not fit is refused, never cut to the name of some other file.
    if (chosen.size() >= kPathSize) {
        NotADatFile(owner, chosen);
        return 0;
    }
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
}

int ReadDataFileTrees(PulseDialogState* state) {
    CloseDialogFile(state);
    char work[kPathSize];
    if (!replaceExtension(state->fileName, ".dat", work)) {
        NotADatFile(state->hwndDialog, state->fileName);
        return NoFile(state, nullptr);
    }
    heka::OpenOptions checks;
    checks.matchTreeFamilies = true;
    heka::Result<heka::Recording> opened = heka::open(fileSystemPath(work), checks);
    if (!opened) {
        printNotices(opened.status().notices);
        return NoFile(state, OpenFailureMessage(opened.status()));
    }
    // Recordings without amplifier or solutions files are complete all the same.
    printNotices(opened->notices());
    ModuleState& module = moduleState();
    module.dialog.emplace(std::move(opened).value());
    state->openFamily = familyOf(*module.dialog);
    return 1;
}

void ClearInfoPanes(PulseDialogState* state) {
    for (int pane : {DETAIL_TEXT, INFO_TEXT, INFO_TITLE_EDIT, DETAIL_TITLE_EDIT})
        dlgSetText(state->hwndDialog, pane, "");
}

void OpenDataFile(PulseDialogState* state, const char* path) {
    char chosen[kPathSize];
    if (!path) {
        std::memcpy(chosen, state->fileName, sizeof chosen);
        if (!ChooseDataFile(state->hwndDialog, chosen)) return;
        path = chosen;
    }
    CloseDialogFile(state);

    int read = 0;
    const size_t length = std::strlen(path);
    if (length < kPathSize) {
        std::memcpy(state->fileName, path, length + 1);
        read = ReadDataFileTrees(state);
    } else {
        // A dropped path that does not fit is refused, never cut.
        NotADatFile(state->hwndDialog, path);
        state->fileName[0] = 0;
    }
    if (!read) {
        DialogRef d = state->hwndDialog;
        dlgSetText(d, FILE_NAME_EDIT, "");
        ResetCombo(state, GROUP_COMBO);
        ResetCombo(state, SERIES_COMBO);
        ResetCombo(state, SWEEP_COMBO);
        ResetCombo(state, TRACE_COMBO);  // whatever the family: no file holds no traces
        ClearInfoPanes(state);
        state->maxGroupIndex = state->maxSeriesIndex = state->maxSweepIndex = state->maxTraceIndex = 0;
        return;
    }
    ShowTopLevel(state);
    FillStimulusList(state);
}

void RestoreDialogFile(PulseDialogState* state) {
    DialogRef d = state->hwndDialog;
    auto noFile = [&](bool withTrace) {
        state->fileName[0] = 0;
        dlgSetText(d, FILE_NAME_EDIT, "");
        ResetCombo(state, GROUP_COMBO);
        ResetCombo(state, SERIES_COMBO);
        ResetCombo(state, SWEEP_COMBO);
        if (withTrace) ResetCombo(state, TRACE_COMBO);
    };
    if (!LoadDialogPrefs(state)) {
        noFile(true);
        return;
    }
    if (state->fileName[0] == 0 || !ReadDataFileTrees(state)) {
        noFile(false);
        return;
    }
    ShowTopLevel(state);
}

}  // namespace pulsedialog
