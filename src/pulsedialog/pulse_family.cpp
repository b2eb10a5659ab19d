// The load dialog on a PULSE recording: its tree, its panes byte for byte, its stimulus list and
// the preview of one sweep. PULSE text fields are copied and terminated by the reader already.
#include <string>
#include <unordered_set>

#include "host/xop.h"
#include "src/heka/pulse/trees.h"
#include "src/ops/loadoptions.h"
#include "src/ops/pulse_sweep.h"
#include "src/pulsedialog/family.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

namespace hpu = heka::pulse;

// The PULSE sweep flags: "no " is as wide as "yes"; other bytes show their number.
struct FlagWord {
    char text[8];
};
FlagWord flagWord(uint8_t flag) {
    FlagWord word{};
    if (flag <= 1)
        std::snprintf(word.text, sizeof word.text, "%s", flag == 1 ? "yes" : "no ");
    else
        std::snprintf(word.text, sizeof word.text, "%d", flag);
    return word;
}

class PulseFamily final : public DialogFamily {
public:
    PulseFamily(const heka::Recording& recording)
        : recording_(recording), trees_(*recording.pulse()) {}

    bool open() const override { return true; }
    const char* operation() const override { return "vlm_LoadPulse"; }
    bool listsTraces() const override { return false; }
    bool hasSweepTraces() const override { return true; }

    int32_t groupCount() const override { return trees_.root() ? trees_.rootImage().groupTotal : 0; }
    bool groupExists(int g) const override { return trees_.group(g) != nullptr; }
    bool seriesExists(int g, int s) const override { return trees_.series(g, s) != nullptr; }
    int32_t seriesCount(int g) const override {
        const hpu::GroupElement* group = trees_.group(g);
        return group ? group->childCount : 0;
    }
    int32_t sweepCount(int g, int s) const override {
        const hpu::SeriesElement* series = trees_.series(g, s);
        return series ? series->childCount : 0;
    }
    int32_t traceCount(int, int, int) const override { return 0; }

    std::optional<std::string> groupLabel(int g) const override {
        const hpu::GroupElement* group = trees_.group(g);
        if (!group) return std::nullopt;
        return std::string(group->record.label);
    }
    std::optional<std::string> seriesLabel(int g, int s) const override {
        const hpu::SweepElement* first = trees_.sweep(g, s, 1);
        const hpu::StimulationElement* stim = first ? trees_.sweepStimulation(first->record) : nullptr;
        if (!stim) return std::nullopt;
        return std::string(stim->record.name);
    }
    std::optional<std::string> traceLabel(int, int, int, int) const override { return std::nullopt; }

    int fillStimulusList(DialogRef d) const override {
        dlgListClear(d, STIM_LIST);
        std::unordered_set<std::string> seen;
        const int32_t groups = groupCount();
        // The children of an element lie side by side in the tree's image.
        for (int g = 1; g <= groups; ++g) {
            const hpu::GroupElement* group = trees_.group(g);
            if (!group) return 0;
            for (int s = 0; s < group->childCount; ++s) {
                const hpu::SeriesElement* series = group->firstChild + s;
                for (int w = 0; w < series->childCount; ++w) {
                    const hpu::SweepElement* sweep = series->firstChild + w;
                    const hpu::StimulationElement* stim = trees_.sweepStimulation(sweep->record);
                    if (!stim) return 0;
                    // Each name once, exactly as written (letter case tells names apart).
                    if (seen.emplace(stim->record.name).second) dlgListAdd(d, STIM_LIST, stim->record.name);
                }
            }
        }
        return 1;
    }

    bool rootPane(PaneText& pane) const override {
        const hpu::RootImage* root = trees_.root();
        if (!root) return false;
        char when[80];
        timeText(when, root->record.startTime, 0);
        pane.add("Start Time:\t%s\r\r", when);
        pane.add("Pulse Version:\t%s \r", root->record.versionName);
        pane.add("Groups:\t%ld\rSeries:\t%ld\rSweeps:\t%ld\r", long(root->groupTotal),
                 long(root->seriesTotal), long(root->sweepTotal));
        return true;
    }

    bool groupPane(PaneText& pane, const SelectorPositions& at) const override {
        const int g = at.group;
        const hpu::GroupElement* group = trees_.group(g);
        const hpu::SeriesElement* first = trees_.series(g, 1);
        if (!group || !first) return false;
        char when[80];
        timeText(when, first->record.time, 0);
        pane.addText(when);
        pane.add("\rLabel:\t%s\rText:\t%s\r", group->record.label, group->record.text);
        for (int i = 1; i <= group->childCount; ++i) {
            const hpu::SeriesElement* series = trees_.series(g, i);
            const hpu::SweepElement* sweep = series ? trees_.sweep(g, i, 1) : nullptr;
            const hpu::StimulationElement* stim = sweep ? trees_.sweepStimulation(sweep->record) : nullptr;
            if (!stim) break;
            pane.add("%4ld:\t%s\r\tint. %ld, ext. %ld\r\t%s\r", long(i), stim->record.name,
                     long(series->record.internalSolution), long(series->record.externalSolution),
                     series->record.comment);
        }
        return true;
    }

    bool seriesPane(PaneText& pane, const SelectorPositions& at) const override {
        const hpu::SeriesElement* element = trees_.series(at.group, at.series);
        const hpu::SweepElement* sweep = element ? trees_.sweep(at.group, at.series, 1) : nullptr;
        const hpu::StimulationElement* stim = sweep ? trees_.sweepStimulation(sweep->record) : nullptr;
        if (!stim) return false;
        const hpu::PulseSeries& series = element->record;
        double holding = series.holdingPotential * 1000.0;
        // A holding of exactly zero has no sign to reverse: it must not read "-0 mV".
        if (reversesSign(series.recordingMode) && holding != 0) holding = -holding;
        pane.addTime("Start Time:", series.time, 0);
        pane.add("Mode:\t%s\rComment:\t%s\r", paneModeName(series.recordingMode), series.comment);
        pane.add("Hold. Pot.:\t%.0f mV\rSequence:\t%s\r", holding, stim->record.name);
        pane.add("User Par 1:\t%s %f %2s\rUser Par 2:\t%s: %f %2s\r", series.userParamName1,
                 series.userParamValue1, series.userParamUnit1, series.userParamName2,
                 series.userParamValue2, series.userParamUnit2);
        pane.add("Bandwidth:\t%.0f Hz\rTemp.:\t%.0f \xB0"
                 "C\rCell Pot.:\t%.0f mV\r",
                 series.bandwidth, series.temperature, series.cellPotential * 1000.0);
        pane.add("R-Pip:\t%.1f MOhm\rR-Seal:\t%.1f GOhm\r", series.pipetteResistance / 1e6,
                 series.sealResistance / 1e9);
        pane.add("Phase:\t%g \xB0\r", series.phase);
        return true;
    }

    void showSweep(DialogRef dialog, const SelectorPositions& at) const override {
        if (!trees_.root() || !trees_.group(at.group) || !trees_.series(at.group, at.series)) return;
        if (at.sweep == 0) {
            dlgSetText(dialog, DETAIL_TITLE_EDIT, "Sweep Info");
            return;
        }
        const hpu::SweepElement* element = trees_.sweep(at.group, at.series, at.sweep);
        const hpu::StimulationElement* stim = element ? trees_.sweepStimulation(element->record) : nullptr;
        if (!stim) return;
        dlgSetText(dialog, DETAIL_TITLE_EDIT, "Sweep Info");
        const hpu::PulseSweep& sweep = element->record;
        PaneText pane;
        pane.addTime("Sweep Time:", sweep.time, 0);
        // A timer below one second or past 2^31 - 1 seconds gets the bare label.
        if (sweep.timer < 1 || sweep.timer > 2147483647.0)
            pane.addText("Timer:\r");
        else
            pane.addTime("Timer:", sweep.timer, 1);
        pane.add("Stim Count:\t%ld\rAverage Count:\t%ld\rHas leak:\t%s\rHas 2nd trace:\t%s\r",
                 long(sweep.stimulusIndex), long(sweep.averageCount), flagWord(sweep.hasLeak).text,
                 flagWord(sweep.hasSecondTrace).text);
        pane.add("Label:\t%s\rData points:\t%ld\r", sweep.label, long(sweep.dataPoints));
        addCSlow(pane, sweep.cSlow, sweep.seriesConductance, sweep.rsValue);
        pane.add("Stimulus:\t%s\r", stim->record.name);
        setPane(dialog, DETAIL_TEXT, pane);
    }

    void showTrace(DialogRef, const SelectorPositions&) const override {}

    void sweepSelected(PulseDialogState* state, const SelectorPositions& at) const override {
        DialogRef d = state->hwndDialog;
        if (at.sweep >= 1) {
            ShowSweepInfo(state);
        } else if (at.sweep == 0) {
            dlgSetText(d, DETAIL_TEXT, "");
            dlgSetText(d, DETAIL_TITLE_EDIT, "");
            ShowSeriesInfo(state);
        }
    }

    int preview(PulseDialogState* state, const SelectorPositions& p) const override {
        DialogRef d = state->hwndDialog;
        if (p.group < 1 || p.series < 1 || p.sweep < 1) return BlankPreview();
        if (!trees_.root() || !trees_.group(p.group) || !trees_.series(p.group, p.series)) return 0;
        const hpu::SweepElement* sweep = trees_.sweep(p.group, p.series, p.sweep);
        if (!sweep) return 0;
        // With "Load 2nd Trace" the preview shows the second trace, where there is one.
        int32_t flags = kPreviewFlags;
        flags |= dlgIsChecked(d, SECOND_TRACE_CHECK) && sweep->record.hasSecondTrace ? kLoadSecond : kLoadData;
        const bool lockIn =
            dlgIsChecked(d, LOCKIN_CHECK) && trees_.hasSineSegments(sweep->record.stimulusIndex);
        if (lockIn) flags |= kLockIn;
        if (!pulse::LoadPulseTrace(recording_, state->fileName, kPreviewWaveName, p.group, p.series,
                                   p.sweep, flags, LockInSettings{}))
            return 0;
        if (lockIn) RemovePreviewLockInWaves();
        return 1;
    }

private:
    const heka::Recording& recording_;
    const hpu::Trees& trees_;
};

}  // namespace

std::unique_ptr<DialogFamily> pulseFamily(const heka::Recording& recording) {
    return std::make_unique<PulseFamily>(recording);
}

}  // namespace pulsedialog
