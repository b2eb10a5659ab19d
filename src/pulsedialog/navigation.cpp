// Tree navigation in the load dialog: the four selectors and their fills, the cascade from one
// level to the levels below, the step buttons' counts, the enabling pass, and the stimulus list.
// Position n of a selector always stands for item n of its level.
#include <cstdio>
#include <optional>
#include <string>

#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

// ---- filling a selector --------------------------------------------------------------------
// Back to "_all_" alone and selected, with redrawing off until EndFill.
void BeginFill(DialogRef d, int combo) {
    dlgSetRedraw(d, combo, 0);
    for (int n = dlgComboCount(d, combo); n > 1; --n) dlgComboDelete(d, combo, n - 1);
    dlgComboSelect(d, combo, 0);
}

void EndFill(DialogRef d, int combo) { dlgSetRedraw(d, combo, 1); }

// "%d: %s", or "%d" for an item whose label cannot be had.
void AddEntry(DialogRef d, int combo, int n, const std::optional<std::string>& label) {
    char entry[48];
    if (label) std::snprintf(entry, sizeof entry, "%d: %s", n, label->c_str());
    else std::snprintf(entry, sizeof entry, "%d", n);
    dlgComboAdd(d, combo, entry);
}

bool fastPopups(const PulseDialogState* state) {
    return dlgIsChecked(state->hwndDialog, FAST_POPUPS_CHECK) != 0;
}

}  // namespace

SelectorPositions CurrentPositions(DialogRef dialog) {
    return {dlgComboCurrent(dialog, GROUP_COMBO), dlgComboCurrent(dialog, SERIES_COMBO),
            dlgComboCurrent(dialog, SWEEP_COMBO), dlgComboCurrent(dialog, TRACE_COMBO)};
}

void ResetCombo(PulseDialogState* state, int combo) {
    BeginFill(state->hwndDialog, combo);
    EndFill(state->hwndDialog, combo);
}

void FillNumberCombo(PulseDialogState* state, int count, int combo) {
    DialogRef d = state->hwndDialog;
    BeginFill(d, combo);
    for (int n = 1; n <= count; ++n) AddEntry(d, combo, n, std::nullopt);
    EndFill(d, combo);
}

void FillGroupCombo(PulseDialogState* state, int count) {
    if (fastPopups(state)) return FillNumberCombo(state, count, GROUP_COMBO);
    DialogRef d = state->hwndDialog;
    BeginFill(d, GROUP_COMBO);
    for (int n = 1; n <= count; ++n) AddEntry(d, GROUP_COMBO, n, family(state).groupLabel(n));
    EndFill(d, GROUP_COMBO);
}

void FillSeriesCombo(PulseDialogState* state, int count) {
    if (fastPopups(state)) return FillNumberCombo(state, count, SERIES_COMBO);
    DialogRef d = state->hwndDialog;
    const int g = dlgComboCurrent(d, GROUP_COMBO);
    BeginFill(d, SERIES_COMBO);
    for (int n = 1; n <= count; ++n) AddEntry(d, SERIES_COMBO, n, family(state).seriesLabel(g, n));
    EndFill(d, SERIES_COMBO);
}

void FillTraceCombo(PulseDialogState* state, int count) {
    if (fastPopups(state)) return FillNumberCombo(state, count, TRACE_COMBO);
    DialogRef d = state->hwndDialog;
    const SelectorPositions p = CurrentPositions(d);
    BeginFill(d, TRACE_COMBO);
    for (int n = 1; n <= count; ++n)
        AddEntry(d, TRACE_COMBO, n, family(state).traceLabel(p.group, p.series, p.sweep, n));
    EndFill(d, TRACE_COMBO);
}

// ---- the cascade ------------------------------------------------------------------------------

void UpdateGroupInfo(PulseDialogState* state, bool withPanes) {
    DialogRef d = state->hwndDialog;
    const int g = dlgComboCurrent(d, GROUP_COMBO);
    if (g < 0) return;
    if (withPanes) {
        dlgSetText(d, DETAIL_TEXT, "");
        dlgSetText(d, DETAIL_TITLE_EDIT, "");
        if (g == 0) ShowRootInfo(state);
        else ShowGroupInfo(state);
    }
    // An absent group lists no series rather than those of the group before.
    if (g == 0) ResetCombo(state, SERIES_COMBO);
    else FillSeriesCombo(state, family(state).seriesCount(g));
    ResetCombo(state, SWEEP_COMBO);
    if (family(state).listsTraces()) ResetCombo(state, TRACE_COMBO);
}

void UpdateSeriesInfo(PulseDialogState* state) {
    DialogRef d = state->hwndDialog;
    const SelectorPositions p = CurrentPositions(d);
    dlgSetText(d, DETAIL_TEXT, "");
    if (p.series <= 0) {
        dlgSetText(d, DETAIL_TITLE_EDIT, "");
        if (p.group <= 0) ShowRootInfo(state);
        else ShowGroupInfo(state);
        ResetCombo(state, SWEEP_COMBO);
    } else {
        ShowSeriesInfo(state);
        FillNumberCombo(state, family(state).sweepCount(p.group, p.series), SWEEP_COMBO);
    }
    if (family(state).listsTraces()) ResetCombo(state, TRACE_COMBO);
}

void UpdateSweepInfo(PulseDialogState* state) {
    family(state).sweepSelected(state, CurrentPositions(state->hwndDialog));
}

void UpdateTraceInfo(PulseDialogState* state) {
    if (!family(state).listsTraces()) return;
    DialogRef d = state->hwndDialog;
    if (dlgComboCurrent(d, TRACE_COMBO) <= 0) {
        dlgSetText(d, DETAIL_TEXT, "");
        dlgSetText(d, DETAIL_TITLE_EDIT, "");
        ShowSweepInfo(state);
    } else {
        ShowTraceInfo(state);
    }
    ShowSeriesInfo(state);
}

void ApplyFastPopups(PulseDialogState* state) {
    if (state->fileName[0] == 0) return;
    DialogRef d = state->hwndDialog;
    const SelectorPositions p = CurrentPositions(d);
    const int32_t groups = family(state).groupCount();
    if (groups == 0) return;  // no root
    FillGroupCombo(state, groups);
    dlgComboSelect(d, GROUP_COMBO, p.group);
    if (p.group >= 1 && family(state).groupExists(p.group)) {
        FillSeriesCombo(state, family(state).seriesCount(p.group));
        dlgComboSelect(d, SERIES_COMBO, p.series);
    }
}

// ---- counts and the enabling pass ----------------------------------------------------------
void GetMaxIndices(PulseDialogState* state) {
    state->maxGroupIndex = state->maxSeriesIndex = state->maxSweepIndex = state->maxTraceIndex = 0;
    const DialogFamily& f = family(state);
    if (f.groupCount() == 0) return;
    const SelectorPositions p = CurrentPositions(state->hwndDialog);
    state->maxGroupIndex = f.groupCount();
    if (p.group <= 0 || !f.groupExists(p.group)) return;
    state->maxSeriesIndex = f.seriesCount(p.group);
    if (p.series <= 0 || !f.seriesExists(p.group, p.series)) return;
    state->maxSweepIndex = f.sweepCount(p.group, p.series);
    state->maxTraceIndex = p.sweep >= 1 ? f.traceCount(p.group, p.series, p.sweep) : 0;
}

void SetDialogControlsEnabledState(PulseDialogState* state) {
    DialogRef d = state->hwndDialog;
    const SelectorPositions p = CurrentPositions(d);
    // A position is set when it is not "_all_"; no selection (-1) counts as set. A "<<" needs
    // an item 1 to jump to, like every step needs its target.
    auto set = [](int position) { return position != 0; };
    const DialogFamily& f = state->fileName[0] ? family(state) : noFileFamily();
    if (f.open()) {
        GetMaxIndices(state);
        const bool traces = f.listsTraces();
        for (int id : {TRACE_LABEL, TRACE_COMBO, ZERO_SUBTRACT_CHECK}) dlgEnable(d, id, traces);
        for (int id : {SECOND_TRACE_CHECK, LEAK_CHECK, FURA_CHECK}) dlgEnable(d, id, f.hasSweepTraces());
        const bool above = traces && set(p.group) && set(p.series) && set(p.sweep);
        dlgEnable(d, IDC_TRACE_1ST, above && state->maxTraceIndex >= 1 && (p.trace == 0 || p.trace >= 2));
        dlgEnable(d, NEXT_TRACE_BUTTON, above && p.trace > 0 && p.trace < state->maxTraceIndex);
        dlgEnable(d, PREV_TRACE_BUTTON, above && p.trace > 1);
    }
    const bool group = set(p.group);
    const bool series = group && set(p.series);
    dlgEnable(d, IDC_SERIES_1ST, group && state->maxSeriesIndex >= 1 && (p.series == 0 || p.series >= 2));
    dlgEnable(d, NEXT_SERIES_BUTTON, group && p.series > 0 && p.series < state->maxSeriesIndex);
    dlgEnable(d, PREV_SERIES_BUTTON, group && p.series > 1);
    dlgEnable(d, IDC_SWEEP_1ST, series && state->maxSweepIndex >= 1 && (p.sweep == 0 || p.sweep >= 2));
    dlgEnable(d, NEXT_SWEEP_BUTTON, series && p.sweep > 0 && p.sweep < state->maxSweepIndex);
    dlgEnable(d, PREV_SWEEP_BUTTON, series && p.sweep > 1);
}

// ---- the stimulus list -------------------------------------------------------------------
int FillStimulusList(PulseDialogState* state) {
    return family(state).fillStimulusList(state->hwndDialog);
}

}  // namespace pulsedialog
