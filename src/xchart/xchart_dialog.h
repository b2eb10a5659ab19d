// The X-Chart dialog "Load X-Chart File": the user picks a tree file and a group, reads the
// group's description, sets the options of vlm_LoadXChart and hands the command to Igor. It
// loads nothing itself. It runs on the host's dialog layer (host/dialog.h) with template 1264.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/dialog.h"
#include "src/heka/xchart/recording.h"

inline constexpr const char kXChartDialogCaption[] = "Load X-Chart File";
inline constexpr int kXChartDialogIconId = 115;
inline constexpr size_t kXChartInfoRoom = 1023;  // characters of the file information

inline constexpr size_t kXChartPathMax = 260;

// One opening of the dialog.
struct XChartDialogState {
    DialogRef dialog = nullptr;
    char path[kXChartPathMax] = "";  // the chosen file, up to 259 characters
};

// -1 when the dialog was cancelled (or could not be shown), 0 after a command ending.
int RunXChartDialog();
intptr_t XChartDialogProc(DialogRef dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// The settings of the X-Chart part of the module's preferences record into the controls and the
// path; nothing when the record holds none.
void RestoreXChartSettings(XChartDialogState* state);
// The controls and the path into the X-Chart part of the record, keeping the load dialog's part;
// 1 when stored.
int SaveXChartSettings(const XChartDialogState* state);

// The group list "1" to the file's group count, the first selected.
void FillXChartGroupList(XChartDialogState* state);
// Appends the description of group g to text, each piece only when text stays within room: its
// start and points, its comments, the traces that exist and how many X-Chart shows. 0 when the
// group cannot be read (text untouched), else 1.
int DescribeXChartGroup(const heka::xchart::Recording& recording, std::string* text, size_t room, int g);
// The description of the selected group in the information pane.
void UpdateXChartFileInfo(XChartDialogState* state);
// "File...": the open-file dialog, the extension check, the list, the path and the information.
void ChooseXChartFile(XChartDialogState* state);

// The vlm_LoadXChart command of the current settings; empty while no path is set.
std::string BuildXChartCommand(const XChartDialogState* state);
void UpdateXChartCommand(XChartDialogState* state);
