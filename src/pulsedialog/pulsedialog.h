// The load dialog "Load Pulse/PatchMaster File": its controls, its state for one opening, and
// the procedures of its parts (frame, opening a file, navigation and stimulus list, preview,
// info panes, command, remembered settings). It runs on the host's dialog layer (host/dialog.h)
// and reads the recording through the library (src/heka); what differs between the families is
// the family's (family.h). It never loads data itself, except the preview trace.
#pragma once

#include <cstdint>
#include <memory>

#include "host/dialog.h"
#include "src/resources/dialog_ids.h"
#include "src/ops/loadoptions.h"
#include "src/pulsedialog/family.h"

namespace pulsedialog {

// ---- controls of template 1263 ---------------------------------------------------------------
// The endings, the command, the file button and field: src/resources/dialog_ids.h.
enum : int {
    GROUP_LABEL = 9,
    SERIES_LABEL = 10,
    SWEEP_LABEL = 11,
    PREV_SWEEP_BUTTON = 12,
    NEXT_SWEEP_BUTTON = 13,
    FAST_POPUPS_CHECK = 14,
    INFO_TITLE_EDIT = 15,
    INFO_TEXT = 16,
    BASE_NAME_LABEL = 17,
    BASE_NAME_EDIT = 18,
    RANGE_LABEL = 19,
    RANGE_EDIT = 20,
    LEAK_CHECK = 21,
    STIM_TEMPLATE_CHECK = 22,
    SECOND_TRACE_CHECK = 23,
    OVERWRITE_CHECK = 24,
    DOUBLE_CHECK = 25,
    ABS_TIME_CHECK = 26,
    FURA_CHECK = 27,
    LOCKIN_CHECK = 28,
    PHASE_LABEL = 29,
    PHASE_EDIT = 30,
    VREV_LABEL = 31,
    VREV_EDIT = 32,
    GROUP_COMBO = 43,
    SERIES_COMBO = 44,
    SWEEP_COMBO = 45,
    DETAIL_TEXT = 48,
    OPTIONS_GROUP = 49,
    DETAIL_TITLE_EDIT = 51,
    PREV_SERIES_BUTTON = 52,
    NEXT_SERIES_BUTTON = 53,
    STIM_LIST = 54,
    TRACE_LABEL = 56,
    TRACE_COMBO = 57,
    PREV_TRACE_BUTTON = 58,
    NEXT_TRACE_BUTTON = 59,
    QUIET_CHECK = 60,
    ZERO_SUBTRACT_CHECK = 61,
    STIM_OFF_RADIO = 63,
    STIM_INCLUDE_RADIO = 64,
    STIM_EXCLUDE_RADIO = 65,
    STIMULI_GROUP = 66,
    IDC_SERIES_1ST = 1147,
    IDC_SWEEP_1ST = 1148,
    IDC_TRACE_1ST = 1149,
    FOLDERS_CHECK = 1150,
    PRETTY_NOTE_CHECK = 1151,
};

inline constexpr int kPulseDialogTemplateId = 1263;
inline constexpr int kDialogIconId = 115;
// The private message by which the file field hands a dropped path to the dialog.
inline constexpr unsigned WM_OPEN_DROPPED_FILE = kDialogPrivate + 1;
inline constexpr const char kDialogCaption[] = "Load Pulse/PatchMaster File";
inline constexpr const char kPreviewWaveName[] = "PulsePMPreviewWave";

// One opening of the dialog; zero-filled before every opening.
struct PulseDialogState {
    DialogRef hwndDialog;
    // The open file's family (on moduleState().dialog); none without a file: use family().
    std::unique_ptr<DialogFamily> openFamily;
    int32_t groupIndex;      // selector positions to select at initialisation
    int32_t maxGroupIndex;
    int32_t seriesIndex;
    int32_t maxSeriesIndex;
    int32_t sweepIndex;
    int32_t maxSweepIndex;
    int32_t traceIndex;
    int32_t maxTraceIndex;
    FontRef arrowFont;
    char fileName[260];
    // The file field's procedure before FileNameDropProc took its place; null while not
    // subclassed.
    ControlProc previousFileNameProc;
};

// The family the dialog speaks to: the open file's, or that of no file.
inline const DialogFamily& family(const PulseDialogState* state) {
    return state->openFamily ? *state->openFamily : noFileFamily();
}

// ---- frame ---------------------------------------------------------------------------------------
int RunPulseDialog();  // 0 after Do It / To Cmd Line / To Clip, -1 when cancelled
intptr_t PulseDialogProc(DialogRef dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t FileNameDropProc(DialogRef dialog, int controlId, unsigned message, uintptr_t wParam,
                          intptr_t lParam);
int CreateDialogTooltips(DialogRef dialog);
int AddControlTooltip(DialogRef dialog, int controlId, const char* text);
// Keeps BASE_NAME_EDIT an Igor name prefix: a letter first, cut before any separator or quote.
void ApplyBaseNameRule(DialogRef dialog);

// ---- opening a file -----------------------------------------------------------------------------
void OpenDataFile(PulseDialogState* state, const char* path);  // null path: ask first
int ChooseDataFile(DialogRef owner, char path[260]);
int ReadDataFileTrees(PulseDialogState* state);
void ClearInfoPanes(PulseDialogState* state);
void RestoreDialogFile(PulseDialogState* state);
// Closes the file the dialog shows: its family, then its recording.
void CloseDialogFile(PulseDialogState* state);
// The extension from the last "." of a path: none, one beginning with "DAT" in any letter case,
// or another.
enum class DatExtension { kNoDot, kDat, kOther };
DatExtension ClassifyExtension(const char* path);

// ---- navigation and stimulus list -------------------------------------------------------------
// The four selector positions: 0 = "_all_", n = item n, -1 = no selection.
struct SelectorPositions {
    int group, series, sweep, trace;
};
SelectorPositions CurrentPositions(DialogRef dialog);
void ResetCombo(PulseDialogState* state, int combo);
void FillNumberCombo(PulseDialogState* state, int count, int combo);
void FillGroupCombo(PulseDialogState* state, int count);
void FillSeriesCombo(PulseDialogState* state, int count);
void FillTraceCombo(PulseDialogState* state, int count);
void UpdateGroupInfo(PulseDialogState* state, bool withPanes);
void UpdateSeriesInfo(PulseDialogState* state);
void UpdateSweepInfo(PulseDialogState* state);
void UpdateTraceInfo(PulseDialogState* state);
void ApplyFastPopups(PulseDialogState* state);
// The counts the step buttons need for the current selection.
void GetMaxIndices(PulseDialogState* state);
void SetDialogControlsEnabledState(PulseDialogState* state);
// The stimulus list of the open file; 0 when a record was missing.
int FillStimulusList(PulseDialogState* state);

// ---- preview ---------------------------------------------------------------------------------
inline constexpr int32_t kPreviewFlags = kOverwrite | kQuiet | kPreview;
int UpdatePreviewWave(PulseDialogState* state);
// The preview of no single item: NaN. 1.
int BlankPreview();
// What a lock-in load leaves beside the preview wave; the graph shows the wave alone.
void RemovePreviewLockInWaves();

// ---- info panes ------------------------------------------------------------------------------
void ShowRootInfo(PulseDialogState* state);
void ShowGroupInfo(PulseDialogState* state);
void ShowSeriesInfo(PulseDialogState* state);
void ShowSweepInfo(PulseDialogState* state);
void ShowTraceInfo(PulseDialogState* state);

// ---- command ---------------------------------------------------------------------------------
inline constexpr int kCommandSize = 401;  // 400 characters and the terminator
int BuildLoadCommand(PulseDialogState* state, char command[kCommandSize]);
void UpdateCommandLine(PulseDialogState* state);
int StoreStimSelection(PulseDialogState* state, int* count);

// ---- remembered settings ---------------------------------------------------------------------
int LoadDialogPrefs(PulseDialogState* state);
int SaveDialogPrefs(PulseDialogState* state);
void SaveStimulusSelection(PulseDialogState* state);
void RestoreStimulusSelection(PulseDialogState* state);

}  // namespace pulsedialog
