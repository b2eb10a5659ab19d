// The load dialog's two info panes: the root, group and series texts of the upper pane and the
// sweep and trace texts of the lower one. Each call rebuilds its text from the open file's
// family (family.h) and the selector positions; nothing is kept between calls.
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

// The upper pane's title, then its text when the family finds every record it needs.
using UpperText = bool (DialogFamily::*)(PaneText& pane, const SelectorPositions& at) const;
void showUpperPane(PulseDialogState* state, const char* title, UpperText build) {
    DialogRef dialog = state->hwndDialog;
    dlgSetText(dialog, INFO_TITLE_EDIT, title);
    PaneText pane;
    if ((family(state).*build)(pane, CurrentPositions(dialog))) setPane(dialog, INFO_TEXT, pane);
}

}  // namespace

void ShowRootInfo(PulseDialogState* state) {
    DialogRef dialog = state->hwndDialog;
    dlgSetText(dialog, INFO_TITLE_EDIT, "Root Info");
    PaneText pane;
    if (!family(state).rootPane(pane)) {
        dlgSetText(dialog, INFO_TEXT, "");
        return;
    }
    if (pane.failed) return;
    dlgSetText(dialog, DETAIL_TEXT, "");
    dlgSetText(dialog, DETAIL_TITLE_EDIT, "");
    setPane(dialog, INFO_TEXT, pane);
}

void ShowGroupInfo(PulseDialogState* state) {
    showUpperPane(state, "Group Info", &DialogFamily::groupPane);
}

void ShowSeriesInfo(PulseDialogState* state) {
    showUpperPane(state, "Series Info", &DialogFamily::seriesPane);
}

void ShowSweepInfo(PulseDialogState* state) {
    family(state).showSweep(state->hwndDialog, CurrentPositions(state->hwndDialog));
}

void ShowTraceInfo(PulseDialogState* state) {
    family(state).showTrace(state->hwndDialog, CurrentPositions(state->hwndDialog));
}

}  // namespace pulsedialog
