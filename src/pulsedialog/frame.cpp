// The load dialog's frame: the launcher with the preview graph around the dialog, the dialog
// procedure with its control table, the file field's drop handling, the tooltips and the arrow
// glyphs. What each control does in detail lives in the other files of this folder.
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/frame/state.h"
#include "src/pulsedialog/pulsedialog.h"
#include "src/resources/pulse_dialog_template.h"

namespace pulsedialog {

namespace {

// The dialog while it is up.
PulseDialogState* OpenDialog() {
    assert(moduleState().pulseDialog);
    return moduleState().pulseDialog;
}

struct Tooltip {
    int id;
    const char* text;
};
constexpr Tooltip kTooltips[] = {
    {GROUP_COMBO, "Select a single group to load or choose '_all_' to load all groups."},
    {SERIES_COMBO, "Select a single series to load or choose '_all_' to load all series."},
    {SWEEP_COMBO, "Select a single sweep to load or choose '_all_' to load all sweeps."},
    {TRACE_COMBO, "Select a single trace to load or choose '_all_' to load all traces."},
    {OPEN_FILE_BUTTON, "Select a new Pulse or Patchmaster data file to load."},
    {FILE_NAME_EDIT, "Drag and drop a single Pulse or Patchmaster file here to load it."},
    {FAST_POPUPS_CHECK, "Do not list descriptive series and trace names."},
    {OVERWRITE_CHECK, "Existing waves will be overwritten without warning."},
    {DOUBLE_CHECK, "Create double precision rather than single precision waves."},
    {QUIET_CHECK, "Do not print status messages to command history window."},
    {LOCKIN_CHECK, "Also load lock-in data if available."},
    {STIM_OFF_RADIO, "Load data regardless of the stimulus name."},
    {STIM_INCLUDE_RADIO,
     "Load ONLY data from series that are found in the list of selected stimulus names."},
    {STIM_EXCLUDE_RADIO,
     "DO NOT load data from series that are found in list of selected stimulus names."},
    {IDC_SERIES_1ST, "Go to 1st series."},
    {PREV_SERIES_BUTTON, "Go to previous series."},
    {NEXT_SERIES_BUTTON, "Go to next series."},
    {IDC_SWEEP_1ST, "Go to 1st sweep."},
    {PREV_SWEEP_BUTTON, "Go to previous sweep."},
    {NEXT_SWEEP_BUTTON, "Go to next sweep."},
    {IDC_TRACE_1ST, "Go to 1st trace."},
    {PREV_TRACE_BUTTON, "Go to previous trace."},
    {NEXT_TRACE_BUTTON, "Go to next trace."},
    {BASE_NAME_EDIT, "A string that prefixes all wave names. Must start with a letter."},
    {RANGE_EDIT, "Load a range of items. Valid numbers are 1...9999."},
};

// In Webdings: "3" a left-pointing triangle, "4" a right-pointing one, "9" a triangle against
// a bar.
constexpr Tooltip kArrowGlyphs[] = {
    {PREV_SERIES_BUTTON, "3"}, {PREV_SWEEP_BUTTON, "3"}, {PREV_TRACE_BUTTON, "3"},
    {NEXT_SERIES_BUTTON, "4"}, {NEXT_SWEEP_BUTTON, "4"}, {NEXT_TRACE_BUTTON, "4"},
    {IDC_SERIES_1ST, "9"},     {IDC_SWEEP_1ST, "9"},     {IDC_TRACE_1ST, "9"},
};

// The characters that end a base name: separators of Igor's syntax, quotes and the section sign
// (0xA7 in Windows-1252).
constexpr char kBaseNameStops[] = " +-*\\/?!.:,;<>|()[]{}#\xA7$'\"~=%&@";
static_assert(sizeof kBaseNameStops - 1 == 31);

constexpr int kBaseNameRead = 31;
constexpr int kBaseNameCaret = 15;

bool isPlainLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Enabling, command display and preview after a change of file, selection or step.
void Refresh(PulseDialogState* state) {
    SetDialogControlsEnabledState(state);
    UpdateCommandLine(state);
    UpdatePreviewWave(state);
}

void EnableStimulusList(DialogRef dialog) {
    dlgEnable(dialog, STIM_LIST, !dlgIsChecked(dialog, STIM_OFF_RADIO));
}

// The lower pane shows the trace of a family that lists traces, else the sweep, afresh.
void ShowLowerPane(PulseDialogState* state) {
    dlgSetText(state->hwndDialog, DETAIL_TEXT, "");
    if (family(state).listsTraces()) ShowTraceInfo(state);
    else ShowSweepInfo(state);
}

// The range field forgets a count of zero (such as 0 or 00): no range is the same.
void ApplyRangeRule(DialogRef dialog) {
    char text[16];
    if (dlgGetText(dialog, RANGE_EDIT, text, sizeof text) <= 0) return;
    int value = -1;
    if (std::sscanf(text, "%d", &value) == 1 && value == 0) dlgSetText(dialog, RANGE_EDIT, "");
}

// ---- initialisation -----------------------------------------------------------------------
void InitDialog(DialogRef dialog, PulseDialogState* state) {
    moduleState().pulseDialog = state;
    state->hwndDialog = dialog;
    dlgSetSmallIcon(dialog, kDialogIconId);
    dlgPositionOverMainWindow(dialog, 20);
    dlgLimitText(dialog, BASE_NAME_EDIT, 15);
    dlgLimitText(dialog, RANGE_EDIT, 4);
    for (int combo : {GROUP_COMBO, SERIES_COMBO, SWEEP_COMBO, TRACE_COMBO})
        dlgComboAdd(dialog, combo, "_all_");
    dlgAcceptFiles(dialog, FILE_NAME_EDIT, 1);
    state->previousFileNameProc = dlgSubclassControl(dialog, FILE_NAME_EDIT, FileNameDropProc);
    constexpr int kTabStops[] = {70, 140, 210};
    dlgSetTabStops(dialog, INFO_TEXT, kTabStops);
    dlgSetTabStops(dialog, DETAIL_TEXT, kTabStops);

    RestoreDialogFile(state);
    FillStimulusList(state);
    RestoreStimulusSelection(state);

    dlgComboSelect(dialog, GROUP_COMBO, state->groupIndex);
    UpdateGroupInfo(state, false);
    dlgComboSelect(dialog, SERIES_COMBO, state->seriesIndex);
    UpdateSeriesInfo(state);
    dlgComboSelect(dialog, SWEEP_COMBO, state->sweepIndex);
    UpdateSweepInfo(state);
    dlgComboSelect(dialog, TRACE_COMBO, state->traceIndex);
    UpdateTraceInfo(state);
    ShowLowerPane(state);

    SetDialogControlsEnabledState(state);
    EnableStimulusList(dialog);
    UpdateCommandLine(state);
    UpdatePreviewWave(state);

    if (CreateDialogTooltips(dialog))
        for (const Tooltip& t : kTooltips) AddControlTooltip(dialog, t.id, t.text);
    if (state->arrowFont) {
        for (const Tooltip& g : kArrowGlyphs) {
            dlgSetFont(dialog, g.id, state->arrowFont);
            dlgSetText(dialog, g.id, g.text);
        }
    }
}

void DestroyDialog(DialogRef dialog) {
    dlgAcceptFiles(dialog, FILE_NAME_EDIT, 0);
    if (PulseDialogState* state = moduleState().pulseDialog) {
        if (state->previousFileNameProc)
            dlgSubclassControl(dialog, FILE_NAME_EDIT, state->previousFileNameProc);
        state->previousFileNameProc = nullptr;
    }
}

// ---- steps --------------------------------------------------------------------------------
void StepSeries(PulseDialogState* state, int position) {
    dlgComboSelect(state->hwndDialog, SERIES_COMBO, position);
    dlgComboSelect(state->hwndDialog, SWEEP_COMBO, 0);
    UpdateSeriesInfo(state);
}

// A sweep step keeps the trace that was chosen.
void StepSweep(PulseDialogState* state, int position) {
    DialogRef d = state->hwndDialog;
    int trace = dlgComboCurrent(d, TRACE_COMBO);
    dlgComboSelect(d, SWEEP_COMBO, position);
    UpdateSweepInfo(state);
    if (family(state).listsTraces()) {
        dlgComboSelect(d, TRACE_COMBO, trace);
        UpdateTraceInfo(state);
    }
}

void StepTrace(PulseDialogState* state, int position) {
    if (!family(state).listsTraces()) return;
    dlgComboSelect(state->hwndDialog, TRACE_COMBO, position);
    UpdateTraceInfo(state);
}

// Moves the selection for one of the nine step buttons; false for any other control.
bool Step(PulseDialogState* state, int id) {
    const SelectorPositions p = CurrentPositions(state->hwndDialog);
    switch (id) {
        case IDC_SERIES_1ST: StepSeries(state, 1); return true;
        case PREV_SERIES_BUTTON: StepSeries(state, p.series - 1); return true;
        case NEXT_SERIES_BUTTON: StepSeries(state, p.series + 1); return true;
        case IDC_SWEEP_1ST: StepSweep(state, 1); return true;
        case PREV_SWEEP_BUTTON: StepSweep(state, p.sweep - 1); return true;
        case NEXT_SWEEP_BUTTON: StepSweep(state, p.sweep + 1); return true;
        case IDC_TRACE_1ST: StepTrace(state, 1); return true;
        case PREV_TRACE_BUTTON: StepTrace(state, p.trace - 1); return true;
        case NEXT_TRACE_BUTTON: StepTrace(state, p.trace + 1); return true;
        default: return false;
    }
}

// ---- endings ------------------------------------------------------------------------------
// Do It, To Cmd Line, To Clip: hand over a command built afresh, remember the settings, end.
// Without a command (no file) nothing happens and the dialog stays open.
void EndWithCommand(PulseDialogState* state, int button) {
    char command[kCommandSize];
    if (BuildLoadCommand(state, command) != 0) return;
    if (button == DO_IT_BUTTON) hostSetCommandLine(command, kCmdLineReplaceAndExecute);
    else if (button == TO_CMD_BUTTON) hostSetCommandLine(command, kCmdLineInsert);
    else SetScrapData(command, std::strlen(command));
    SaveDialogPrefs(state);
    dlgEnd(state->hwndDialog, button);
}

// ---- the control table ------------------------------------------------------------------
// Returns whether the notification was handled.
intptr_t Command(PulseDialogState* state, int id, unsigned code) {
    DialogRef d = state->hwndDialog;
    const bool clicked = code == kNotifyClicked;
    switch (id) {
        case BASE_NAME_EDIT:
            if (code == kNotifyEditChanged || code == kNotifyEditFocusLost) {
                ApplyBaseNameRule(d);
                UpdateCommandLine(state);
            }
            return 0;
        case RANGE_EDIT:
            if (code == kNotifyEditChanged || code == kNotifyEditFocusLost) {
                ApplyRangeRule(d);
                UpdateCommandLine(state);
            }
            return 0;
        case STIM_LIST:
            UpdateCommandLine(state);
            return 1;
        default:
            break;
    }
    if (code == kNotifySelectionChanged) {
        switch (id) {
            case GROUP_COMBO: UpdateGroupInfo(state, true); break;
            case SERIES_COMBO: UpdateSeriesInfo(state); break;
            case SWEEP_COMBO: UpdateSweepInfo(state); break;
            case TRACE_COMBO:
                UpdateTraceInfo(state);
                break;
            default: return 0;
        }
        Refresh(state);
        return 1;
    }
    if (!clicked) return 0;
    if (Step(state, id)) {
        Refresh(state);
        return 1;
    }
    switch (id) {
        case OPEN_FILE_BUTTON:
            OpenDataFile(state, nullptr);
            Refresh(state);
            return 1;
        case FAST_POPUPS_CHECK:
            ApplyFastPopups(state);
            return 1;
        case STIM_OFF_RADIO:
        case STIM_INCLUDE_RADIO:
        case STIM_EXCLUDE_RADIO:
            EnableStimulusList(d);
            UpdateCommandLine(state);
            return 1;
        case LOCKIN_CHECK: {
            const int on = dlgIsChecked(d, LOCKIN_CHECK);
            for (int c : {PHASE_LABEL, VREV_LABEL, PHASE_EDIT, VREV_EDIT}) dlgEnable(d, c, on);
            if (on) dlgSetChecked(d, DOUBLE_CHECK, 0);
            UpdateCommandLine(state);
            ShowLowerPane(state);
            return 1;
        }
        case DOUBLE_CHECK:
            if (dlgIsChecked(d, DOUBLE_CHECK)) dlgSetChecked(d, LOCKIN_CHECK, 0);
            UpdateCommandLine(state);
            return 1;
        case LEAK_CHECK:
        case STIM_TEMPLATE_CHECK:
        case OVERWRITE_CHECK:
        case ABS_TIME_CHECK:
        case FURA_CHECK:
        case QUIET_CHECK:
        case FOLDERS_CHECK:
        case PRETTY_NOTE_CHECK:
            UpdateCommandLine(state);
            return 1;
        case SECOND_TRACE_CHECK:
            if (family(state).hasSweepTraces()) {
                UpdateCommandLine(state);
                UpdateSweepInfo(state);
            }
            return 1;
        case ZERO_SUBTRACT_CHECK:
            if (family(state).listsTraces()) {
                UpdateCommandLine(state);
                dlgSetText(d, DETAIL_TEXT, "");
                ShowTraceInfo(state);
            }
            return 1;
        case DO_IT_BUTTON:
        case TO_CMD_BUTTON:
        case TO_CLIP_BUTTON:
            EndWithCommand(state, id);
            return 1;
        case CANCEL_BUTTON:
            dlgEnd(d, CANCEL_BUTTON);  // nothing is remembered
            return 1;
        default:
            return 0;
    }
}

// 10 points in pixels of the main window's screen, rounded the way a multiply-then-divide of
// font sizes rounds (to the nearest pixel).
int arrowFontHeight() {
    const int pixelsPerInch = hostLogPixelsY(GetIgorClientHWND());
    return -((10 * pixelsPerInch + 36) / 72);
}

}  // namespace

// ---- the base-name rule -------------------------------------------------------------------
void ApplyBaseNameRule(DialogRef dialog) {
    char text[kBaseNameRead + 1];
    if (dlgGetText(dialog, BASE_NAME_EDIT, text, sizeof text) <= 0) return;
    if (!isPlainLetter(text[0])) {
        dlgSetText(dialog, BASE_NAME_EDIT, "P");
        dlgSetCaret(dialog, BASE_NAME_EDIT, 1);
        return;
    }
    const size_t cut = std::strcspn(text, kBaseNameStops);
    if (text[cut] == 0) return;
    text[cut] = 0;
    dlgSetText(dialog, BASE_NAME_EDIT, text);
    dlgSetCaret(dialog, BASE_NAME_EDIT, kBaseNameCaret);
}

// ---- tooltips -----------------------------------------------------------------------------
int CreateDialogTooltips(DialogRef dialog) { return dlgCreateTooltips(dialog); }

int AddControlTooltip(DialogRef dialog, int controlId, const char* text) {
    return dlgAddTooltip(dialog, controlId, text);
}

// ---- drops on the file field ----------------------------------------------------------------
intptr_t FileNameDropProc(DialogRef dialog, int controlId, unsigned message, uintptr_t wParam,
                          intptr_t lParam) {
    if (message != kControlDropFiles)
        return dlgCallControlProc(OpenDialog()->previousFileNameProc, dialog, controlId, message,
                                  wParam, lParam);
    DropRef drop = reinterpret_cast<DropRef>(wParam);
    if (dlgDropCount(drop) != 1) return 1;
    const int length = dlgDropPath(drop, 0, nullptr, 0);
    if (length <= 0) return 1;
    std::string path(static_cast<size_t>(length) + 1, '\0');
    dlgDropPath(drop, 0, path.data(), path.size());
    path.resize(std::strlen(path.c_str()));
    switch (ClassifyExtension(path.c_str())) {
        case DatExtension::kNoDot:
            break;
        case DatExtension::kDat:
            dlgSendMessage(dialog, WM_OPEN_DROPPED_FILE, reinterpret_cast<uintptr_t>(path.c_str()), 0);
            break;
        case DatExtension::kOther: {
            std::string text = "Error: '" + path + "' is not a valid file name.\r\nExpecting '*.dat' file.";
            hostMessageBox(dialog, text.c_str(), kDialogCaption, kMbOk | kMbIconStop);
            break;
        }
    }
    return 1;  // a drop never reaches the field's own procedure
}

// ---- the dialog procedure ------------------------------------------------------------------
intptr_t PulseDialogProc(DialogRef dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kDialogInit:
            InitDialog(dialog, reinterpret_cast<PulseDialogState*>(lParam));
            return 1;
        case kDialogCommand:
            if (!moduleState().pulseDialog) return 0;
            return Command(OpenDialog(), dialogCommandId(wParam), dialogCommandCode(wParam));
        case kDialogDestroy:
            DestroyDialog(dialog);
            return 1;
        case WM_OPEN_DROPPED_FILE:
            if (!moduleState().pulseDialog || !wParam) return 0;
            OpenDataFile(OpenDialog(), reinterpret_cast<const char*>(wParam));
            Refresh(OpenDialog());
            return 1;
        default:
            return 0;
    }
}

// ---- the launcher ----------------------------------------------------------------------------
int RunPulseDialog() {
    PulseDialogState state{};
    state.arrowFont = hostCreateFont("Webdings", arrowFontHeight(), 400, 1);

    char graph[32];
    randomName(graph, 31, 'G');
    char command[400];
    std::snprintf(command, sizeof command,
                  "Make/O %s=NaN; Display/K=1/N=%s/W=(2,2,350,250) %s "
                  "as \"Pulse/Patchmaster Preview\";ModifyGraph/W=%s zero(left)=2",
                  kPreviewWaveName, graph, kPreviewWaveName, graph);
    hostExecute(command);

    const int result = hostDialogBox(kPulseDialogTemplate, GetIgorClientHWND(), PulseDialogProc,
                                     reinterpret_cast<intptr_t>(&state));
    moduleState().pulseDialog = nullptr;

    std::snprintf(command, sizeof command, "KillWindow %s; KillWaves/Z %s", graph, kPreviewWaveName);
    hostExecute(command);
    CloseDialogFile(&state);
    if (state.arrowFont) hostDeleteFont(state.arrowFont);
    // Only the three endings that hand over a command succeed; a dialog that could not be shown
    // (-1) is no success either.
    const bool handedOver =
        result == DO_IT_BUTTON || result == TO_CMD_BUTTON || result == TO_CLIP_BUTTON;
    return handedOver ? 0 : -1;
}

}  // namespace pulsedialog
