#include "src/pulsedialog/family.h"

#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {

std::unique_ptr<DialogFamily> pmFamily(const heka::Recording& recording);
std::unique_ptr<DialogFamily> pulseFamily(const heka::Recording& recording);

namespace {

// No file open: nothing to count, label, show or preview.
class NoFile final : public DialogFamily {
public:
    bool open() const override { return false; }
    const char* operation() const override { return nullptr; }
    bool listsTraces() const override { return false; }
    bool hasSweepTraces() const override { return false; }
    int32_t groupCount() const override { return 0; }
    bool groupExists(int) const override { return false; }
    bool seriesExists(int, int) const override { return false; }
    int32_t seriesCount(int) const override { return 0; }
    int32_t sweepCount(int, int) const override { return 0; }
    int32_t traceCount(int, int, int) const override { return 0; }
    std::optional<std::string> groupLabel(int) const override { return std::nullopt; }
    std::optional<std::string> seriesLabel(int, int) const override { return std::nullopt; }
    std::optional<std::string> traceLabel(int, int, int, int) const override { return std::nullopt; }
    int fillStimulusList(DialogRef) const override { return 1; }
    bool rootPane(PaneText&) const override { return true; }  // an empty text
    bool groupPane(PaneText&, const SelectorPositions&) const override { return false; }
    bool seriesPane(PaneText&, const SelectorPositions&) const override { return false; }
    void showSweep(DialogRef, const SelectorPositions&) const override {}
    void showTrace(DialogRef, const SelectorPositions&) const override {}
    void sweepSelected(PulseDialogState*, const SelectorPositions&) const override {}
    int preview(PulseDialogState*, const SelectorPositions&) const override { return 1; }
};

}  // namespace

std::unique_ptr<DialogFamily> familyOf(const heka::Recording& recording) {
    switch (recording.family()) {
        case heka::Family::kPatchMaster: return pmFamily(recording);
        case heka::Family::kPulse: return pulseFamily(recording);
        case heka::Family::kXChart: break;  // the dialog opens .dat files only
    }
    return nullptr;
}

const DialogFamily& noFileFamily() {
    static const NoFile none;
    return none;
}

}  // namespace pulsedialog
