// The load dialog on a PatchMaster recording: its tree, its panes byte for byte, its stimulus
// list and the preview of one trace. PatchMaster text fields are fixed-width and need not be
// terminated: each is copied first.
#include <cmath>
#include <string>
#include <unordered_set>

#include "host/xop.h"
#include "src/heka/pm/trees.h"
#include "src/ops/loadoptions.h"
#include "src/ops/pm_trace.h"
#include "src/pulsedialog/family.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

namespace hpm = heka::pm;

// The holding level of a trace in mV: the amplifier's when it says so, else that of the
// stimulation channel that drove the trace, else 0.
double holdingMillivolts(const hpm::Trees& trees, const hpm::TraceRecord& trace,
                         const hpm::AmplifierStateBlock& amp, int stimulationIndex,
                         bool haveStimulation) {
    double holding = 0;
    if (amp.useAmplifierHolding != 0) {
        holding = amp.holdingPotential * 1000.0;
        if (reversesSign(trace.recordingMode)) holding = -holding;
    } else if (haveStimulation) {
        if (const hpm::ChannelElement* channel =
                trees.findStimChannel(stimulationIndex, trace.linkedStimChannel, nullptr))
            holding = channel->record.holding * 1000.0;
    }
    // Rounding noise would otherwise print as "-0".
    return std::fabs(holding) < 0.001 ? 0.0 : holding;
}

// The sweep's two time lines, shared by the sweep and the trace text.
void addSweepTimes(PaneText& pane, const hpm::SweepRecord& sweep) {
    pane.addTime("Sweep Time:", sweep.time, 0);
    pane.addTime("Timer:", sweep.timer, 1);
}

class PMFamily final : public DialogFamily {
public:
    PMFamily(const heka::Recording& recording)
        : recording_(recording), trees_(*recording.patchMaster()) {}

    bool open() const override { return true; }
    const char* operation() const override { return "vlm_LoadPM"; }
    bool listsTraces() const override { return true; }
    bool hasSweepTraces() const override { return false; }

    int32_t groupCount() const override { return trees_.root() ? trees_.groupTotal() : 0; }
    bool groupExists(int g) const override { return trees_.group(g) != nullptr; }
    bool seriesExists(int g, int s) const override { return trees_.series(g, s) != nullptr; }
    int32_t seriesCount(int g) const override { return trees_.seriesCount(g); }
    int32_t sweepCount(int g, int s) const override { return trees_.sweepCount(g, s); }
    int32_t traceCount(int g, int s, int w) const override { return trees_.traceCount(g, s, w); }

    std::optional<std::string> groupLabel(int g) const override {
        const hpm::GroupElement* group = trees_.group(g);
        if (!group) return std::nullopt;
        return heka::fieldText(group->record.label);
    }
    std::optional<std::string> seriesLabel(int g, int s) const override {
        const hpm::SweepElement* first = trees_.sweep(g, s, 1);
        const hpm::StimulationElement* stim = first ? trees_.sweepStimulation(first->record) : nullptr;
        if (!stim) return std::nullopt;
        return heka::fieldText(stim->record.name);
    }
    std::optional<std::string> traceLabel(int g, int s, int w, int t) const override {
        const hpm::TraceElement* trace = trees_.trace(g, s, w, t);
        if (!trace) return std::nullopt;
        return heka::fieldText(trace->record.label);
    }

    int fillStimulusList(DialogRef d) const override {
        dlgSetRedraw(d, STIM_LIST, 0);
        dlgListClear(d, STIM_LIST);
        std::unordered_set<std::string> seen;
        // The walk ends at the first absent record and keeps what it found so far.
        auto walk = [&]() {
            const int32_t groups = groupCount();
            for (int g = 1; g <= groups; ++g) {
                const hpm::GroupElement* group = trees_.group(g);
                if (!group) return 0;
                for (int s = 1; s <= group->childCount; ++s) {
                    const hpm::SeriesElement* series = trees_.series(g, s);
                    if (!series) return 0;
                    for (int w = 1; w <= series->childCount; ++w) {
                        const hpm::SweepElement* sweep = trees_.sweep(g, s, w);
                        const hpm::StimulationElement* stim =
                            sweep ? trees_.sweepStimulation(sweep->record) : nullptr;
                        if (!stim) return 0;
                        // Each name once, exactly as written (letter case tells names apart).
                        std::string name = heka::fieldText(stim->record.name);
                        if (seen.insert(name).second) dlgListAdd(d, STIM_LIST, name.c_str());
                    }
                }
            }
            return 1;
        };
        const int complete = walk();
        dlgSetRedraw(d, STIM_LIST, 1);
        return complete;
    }

    bool rootPane(PaneText& pane) const override {
        const hpm::RootRecord* root = trees_.root();
        if (!root) return false;
        char when[80], version[33];
        timeText(when, root->startTime, 0);
        copyField(version, root->versionName, 32);
        pane.add("Start Time:\t%s\r\r", when);
        pane.add("PM Version:\t%s \r", version);
        pane.add("Groups:\t%ld\rSeries:\t%ld\rSweeps:\t%ld\rTraces:\t%ld\r", long(trees_.groupTotal()),
                 long(trees_.seriesTotal()), long(trees_.sweepTotal()), long(trees_.traceTotal()));
        return true;
    }

    bool groupPane(PaneText& pane, const SelectorPositions& at) const override {
        const int g = at.group;
        const hpm::GroupElement* group = trees_.group(g);
        const hpm::SeriesElement* first = trees_.series(g, 1);
        if (!group || !first) return false;
        char when[80], label[33], text[81];
        timeText(when, first->record.time, 0);
        copyField(label, group->record.label, 32);
        copyField(text, group->record.text, 80);
        pane.addText(when);
        pane.add("\rLabel:\t%s\rText:\t%s\r", label, text);
        for (int i = 1; i <= group->childCount; ++i) {
            const hpm::SeriesElement* series = trees_.series(g, i);
            const hpm::SweepElement* sweep = series ? trees_.sweep(g, i, 1) : nullptr;
            const hpm::TraceElement* trace = sweep ? trees_.trace(g, i, 1, 1) : nullptr;
            const hpm::StimulationElement* stim = trace ? trees_.sweepStimulation(sweep->record) : nullptr;
            if (!stim) break;
            char name[33], comment[81];
            copyField(name, stim->record.name, 32);
            copyField(comment, series->record.comment, 80);
            pane.add("%4ld:\tint. %ld, ext. %ld, %-13s %s\r", long(i),
                     long(trace->record.internalSolution), long(trace->record.externalSolution),
                     name, comment);
        }
        return true;
    }

    bool seriesPane(PaneText& pane, const SelectorPositions& at) const override {
        const hpm::SeriesElement* element = trees_.series(at.group, at.series);
        const hpm::SweepElement* sweep = element ? trees_.sweep(at.group, at.series, at.sweep) : nullptr;
        const hpm::TraceElement* traceElement =
            sweep ? trees_.trace(at.group, at.series, at.sweep, at.trace) : nullptr;
        if (!traceElement) return false;
        hpm::AmplifierBlocks blocks = trees_.amplifierBlocks(at.group, at.series, at.sweep, at.trace);
        if (!blocks.state || !blocks.lockIn) return false;
        const hpm::SeriesRecord& series = element->record;
        const hpm::TraceRecord& trace = traceElement->record;
        const hpm::StimulationElement* stim = trees_.sweepStimulation(sweep->record);
        char comment[81], name[33] = "";
        copyField(comment, series.comment, 80);
        if (stim) copyField(name, stim->record.name, 32);
        pane.addTime("Start Time:", series.time, 0);
        pane.add("Mode:\t%s\rComment:\t%s\r", paneModeName(trace.recordingMode), comment);
        double holding = holdingMillivolts(trees_, trace, *blocks.state, sweep->record.stimulusIndex,
                                           stim != nullptr);
        pane.add("Hold. Pot.:\t%.0f mV\rSequence:\t%s\r", holding, name);
        for (int i = 0; i < 4; ++i) {
            char paramName[33], unit[3];
            copyField(paramName, series.userParam[i].name, 32);
            copyField(unit, series.userParam[i].unit, 2);
            pane.add("User Par %d:\t%s %g %s\r", i, paramName, series.userParamValue[i], unit);
        }
        pane.add("Phase:\t%g \xB0\r", blocks.lockIn->phase);
        return true;
    }

    void showSweep(DialogRef dialog, const SelectorPositions& at) const override {
        if (!trees_.root() || !trees_.group(at.group) || !trees_.series(at.group, at.series)) return;
        if (at.sweep == 0) {
            dlgSetText(dialog, DETAIL_TITLE_EDIT, "Sweep Info");
            return;
        }
        const hpm::SweepElement* sweep = trees_.sweep(at.group, at.series, at.sweep);
        if (!sweep || !trees_.sweepStimulation(sweep->record)) return;
        dlgSetText(dialog, DETAIL_TITLE_EDIT, "Sweep Info");
        PaneText pane;
        char label[33];
        copyField(label, sweep->record.label, 32);
        addSweepTimes(pane, sweep->record);
        pane.add("Stim Count:\t%ld\rSweep Count:\t%ld\r", long(sweep->record.stimulusIndex),
                 long(sweep->record.stimSweepNumber));
        pane.add("Label:\t%s\r", label);
        setPane(dialog, DETAIL_TEXT, pane);
    }

    void showTrace(DialogRef dialog, const SelectorPositions& at) const override {
        if (!trees_.root() || !trees_.group(at.group) || !trees_.series(at.group, at.series)) return;
        const hpm::SweepElement* sweep = trees_.sweep(at.group, at.series, at.sweep);
        if (!sweep) return;
        if (at.trace == 0) {
            dlgSetText(dialog, DETAIL_TITLE_EDIT, "Trace Info");
            return;
        }
        const hpm::TraceElement* traceElement = trees_.trace(at.group, at.series, at.sweep, at.trace);
        const hpm::StimulationElement* stim = trees_.sweepStimulation(sweep->record);
        if (!traceElement || !stim) return;
        dlgSetText(dialog, DETAIL_TITLE_EDIT, "Trace Info");
        const hpm::TraceRecord& trace = traceElement->record;
        PaneText pane;
        char label[33], name[33];
        copyField(label, trace.label, 32);
        copyField(name, stim->record.name, 32);
        addSweepTimes(pane, sweep->record);
        pane.add("Trace Count:\t%ld\rAverage Count:\t%ld\rLeak Count:\t%ld\r", long(trace.traceCount),
                 long(trace.averageCount), long(trace.leakCount));
        pane.add("Label:\t%s\rData points:\t%ld\r", label, long(trace.dataPoints));
        addCSlow(pane, trace.cSlow, trace.seriesConductance, trace.rsValue);
        pane.add("Stimulus:\t%s\r", name);
        setPane(dialog, DETAIL_TEXT, pane);
    }

    void sweepSelected(PulseDialogState* state, const SelectorPositions& at) const override {
        FillTraceCombo(state, trees_.traceCount(at.group, at.series, at.sweep));
        ShowSeriesInfo(state);
    }

    int preview(PulseDialogState* state, const SelectorPositions& p) const override {
        DialogRef d = state->hwndDialog;
        if (p.group < 1 || p.series < 1 || p.sweep < 1 || p.trace < 1) return BlankPreview();
        const hpm::SweepElement* sweep = trees_.sweep(p.group, p.series, p.sweep);
        if (!trees_.root() || !sweep || !trees_.trace(p.group, p.series, p.sweep, p.trace)) return 0;
        const hpm::StimulationElement* stim = trees_.sweepStimulation(sweep->record);
        if (!stim) return 0;
        int32_t flags = kPreviewFlags | kLoadData;
        const bool lockIn = dlgIsChecked(d, LOCKIN_CHECK) && stim->record.lockInFlag != 0;
        if (lockIn) flags |= kLockIn;
        if (dlgIsChecked(d, ZERO_SUBTRACT_CHECK)) flags |= kSubtractZero;
        if (!LoadPMTrace(recording_, state->fileName, kPreviewWaveName, p.group, p.series, p.sweep,
                         p.trace, flags, LockInSettings{}))
            return 0;
        if (lockIn) RemovePreviewLockInWaves();
        return 1;
    }

private:
    const heka::Recording& recording_;
    const hpm::Trees& trees_;
};

}  // namespace

std::unique_ptr<DialogFamily> pmFamily(const heka::Recording& recording) {
    return std::make_unique<PMFamily>(recording);
}

}  // namespace pulsedialog
