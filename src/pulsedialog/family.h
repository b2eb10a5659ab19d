// The one interface the load dialog speaks to, chosen when a file opens: the counts and labels
// of the open recording's tree, the texts of the info panes, the stimulus list, the preview and
// the operation of the command. One implementation per family, and one for no file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/dialog.h"
#include "src/heka/recording.h"
#include "src/pulsedialog/pane_text.h"

namespace pulsedialog {

struct PulseDialogState;
struct SelectorPositions;

class DialogFamily {
public:
    virtual ~DialogFamily() = default;

    // Whether a file is open; the operation its command calls (null without a file).
    virtual bool open() const = 0;
    virtual const char* operation() const = 0;
    // PatchMaster lists the traces of a sweep (the trace selector and its steps, /D, /Z); PULSE
    // sweeps hold leak, second and Fura traces of their own (/L, /S, /F).
    virtual bool listsTraces() const = 0;
    virtual bool hasSweepTraces() const = 0;

    // ---- the tree -----------------------------------------------------------------------------
    virtual int32_t groupCount() const = 0;  // of the root; 0 without one
    virtual bool groupExists(int g) const = 0;
    virtual bool seriesExists(int g, int s) const = 0;
    virtual int32_t seriesCount(int g) const = 0;
    virtual int32_t sweepCount(int g, int s) const = 0;
    virtual int32_t traceCount(int g, int s, int w) const = 0;
    // The selectors' labels (a series: the stimulus of its first sweep); none: a number alone.
    virtual std::optional<std::string> groupLabel(int g) const = 0;
    virtual std::optional<std::string> seriesLabel(int g, int s) const = 0;
    virtual std::optional<std::string> traceLabel(int g, int s, int w, int t) const = 0;
    // Every distinct stimulus of the recording into the list, in order; 0 when a record was
    // missing (the list keeps what was found before it).
    virtual int fillStimulusList(DialogRef dialog) const = 0;

    // ---- the panes ----------------------------------------------------------------------------
    // The root's text; false without a root.
    virtual bool rootPane(PaneText& pane) const = 0;
    // The group's and the series' texts of the upper pane; false when a record is missing.
    virtual bool groupPane(PaneText& pane, const SelectorPositions& at) const = 0;
    virtual bool seriesPane(PaneText& pane, const SelectorPositions& at) const = 0;
    // The lower pane's sweep and trace texts, with their titles.
    virtual void showSweep(DialogRef dialog, const SelectorPositions& at) const = 0;
    virtual void showTrace(DialogRef dialog, const SelectorPositions& at) const = 0;
    // A sweep was chosen: what the panes and selectors below it show.
    virtual void sweepSelected(PulseDialogState* state, const SelectorPositions& at) const = 0;

    // The preview of the selection; 0 when its item cannot be loaded.
    virtual int preview(PulseDialogState* state, const SelectorPositions& at) const = 0;
};

// The family of a recording the dialog opened (it must outlive the family), or of no file.
std::unique_ptr<DialogFamily> familyOf(const heka::Recording& recording);
const DialogFamily& noFileFamily();

}  // namespace pulsedialog
