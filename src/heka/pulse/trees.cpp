#include "src/heka/pulse/trees.h"

#include <cmath>

#include "src/heka/pm/trees.h"

namespace heka::pulse {

void Trees::clearPulse() {
    LevelArray<GroupElement>().swap(groups_);
    LevelArray<SeriesElement>().swap(series_);
    LevelArray<SweepElement>().swap(sweeps_);
    root_.groupTotal = root_.seriesTotal = root_.sweepTotal = 0;
}

void Trees::clearStim() {
    LevelArray<StimulationElement>().swap(stimulations_);
    LevelArray<SegmentElement>().swap(segments_);
    stimulationTotal_ = segmentTotal_ = 0;
}

// The format relies on the readers ignoring the stored level count.
TreeStatus Trees::readPulseBytes(std::span<const unsigned char> bytes, TreeFault* fault) {
    clearPulse();
    Level<GroupElement> groups{&groups_, &series_};
    Level<SeriesElement> series{&series_, &sweeps_};
    Level<SweepElement> sweeps{&sweeps_};
    const LevelSink sinks[] = {groups.sink(kGroupLayout), series.sink(kSeriesLayout),
                               sweeps.sink(kSweepLayout)};
    int32_t* const totals[] = {&root_.groupTotal, &root_.seriesTotal, &root_.sweepTotal};
    return readImage(bytes, 0,
                     TreeShape{4, LevelCount::kIgnored, &kRootLayout, &root_.record, sinks},
                     totals, &pulseSwap_, [this] { clearPulse(); }, fault);
}

TreeStatus Trees::readStimBytes(std::span<const unsigned char> bytes, TreeFault* fault) {
    clearStim();
    Level<StimulationElement> stims{&stimulations_, &segments_};
    Level<SegmentElement> segments{&segments_};
    const LevelSink sinks[] = {stims.sink(kStimulationLayout), segments.sink(kSegmentLayout)};
    int32_t* const totals[] = {&stimulationTotal_, &segmentTotal_};
    return readImage(bytes, 0,
                     TreeShape{3, LevelCount::kIgnored, &kStimRootLayout, stimRoot_, sinks},
                     totals, nullptr, [this] { clearStim(); }, fault);
}

Status Trees::readPulse(std::string_view pulPath, int failCode) {
    clearPulse();
    return readTreeFile(pulPath,
                        [this](std::span<const unsigned char> b, TreeFault* f) { return readPulseBytes(b, f); },
                        failCode);
}

Status Trees::readStim(std::string_view pgfPath, int failCode) {
    clearStim();
    return readTreeFile(pgfPath,
                        [this](std::span<const unsigned char> b, TreeFault* f) { return readStimBytes(b, f); },
                        failCode);
}

const RootImage* Trees::root() const {
    return root_.groupTotal > 0 && !groups_.empty() ? &root_ : nullptr;
}

const GroupElement* Trees::group(int g) const { return elementOf(groups_, root_.groupTotal, g); }
const SeriesElement* Trees::series(int g, int s) const { return childOf(group(g), s); }
const SweepElement* Trees::sweep(int g, int s, int w) const { return childOf(series(g, s), w); }

const StimulationElement* Trees::stimulation(int i) const {
    return elementOf(stimulations_, stimulationTotal_, i);
}

const PulseSegment* Trees::segment(int i, int j) const {
    const SegmentElement* e = childOf(stimulation(i), j);
    return e ? &e->record : nullptr;
}

bool Trees::hasSineSegments(int i) const {
    const StimulationElement* stim = stimulation(i);
    if (stim == nullptr) return false;
    for (int j = 1; j <= stim->childCount; ++j) {
        const PulseSegment& seg = stim->firstChild[j - 1].record;
        if (seg.segmentClass == 4 || seg.segmentClass == 5) return true;
    }
    return false;
}

// ---- segment arithmetic -----------------------------------------------------------------------

namespace {

// The PatchMaster formulas; the stimulation's incrementMode picks one for all its segments.
double increment(const PulseStimulation& stim, double v0, double f, double d, int p) {
    return stim.incrementMode != 0 ? pm::incrementB(v0, f, d, p) : pm::incrementA(v0, f, d, p);
}

}  // namespace

int sweepOrder(int n, int count, int mode) {
    return mode >= 1 && mode <= 4 ? pm::sweepOrder(n, count, mode) : n;
}

double holding(const PulseSeries& series) {
    return series.recordingMode <= 1 ? -series.holdingPotential : series.holdingPotential;
}

int64_t sweepPoints(const PulseSweep& sweep, const PulseStimulation& stim) {
    return stim.useTotalPoints != 0 ? stim.totalPoints : sweep.dataPoints;
}

int sampleType(const PulseSweep& sweep) {
    return (sweep.dataKind & 0x09) == 0x09 ? int(sweep.dataFormat) : 0;
}

double Trees::segmentLevel(int k, int p, int stimIndex, const PulseSeries& series) const {
    const StimulationElement* st = stimulation(stimIndex);
    const PulseSegment* seg = segment(stimIndex, k);
    if (st == nullptr || seg == nullptr) return 0;
    const PulseStimulation& stim = st->record;
    const double h = holding(series);
    double level;
    bool hasIncrement = !(seg->deltaVFactor == 1.0 && seg->deltaVIncrement == 0.0);
    if (hasIncrement && seg->voltageSource == 0) {
        level = increment(stim, seg->voltage, seg->deltaVFactor, seg->deltaVIncrement, p);
    } else if (seg->voltageSource != 0) {
        if (stim.holdingSource == 0)
            level = h + (double(p) - 1) * double(stim.holdingIncrement);
        else if (stim.holdingSource == 3 && k < st->childCount)
            level = segmentLevel(st->childCount, 1, stimIndex, series);
        else
            level = h;
    } else {
        level = seg->voltage;
    }
    if (stim.relativeToHolding != 0 && seg->voltageSource == 0) level += h;
    return level;
}

double Trees::segmentDuration(int k, int p, int stimIndex) const {
    const StimulationElement* st = stimulation(stimIndex);
    const PulseSegment* seg = segment(stimIndex, k);
    if (st == nullptr || seg == nullptr) return 0;
    double d = seg->deltaTFactor == 1.0 && seg->deltaTIncrement == 0.0
                   ? seg->duration
                   : increment(st->record, seg->duration, seg->deltaTFactor, seg->deltaTIncrement, p);
    if (k == 1) d -= st->record.auxBlocks[0].offsetTime;
    return d;
}

Result<TreeProbe> probe(std::string_view path) { return probeTreeFile(path, kErrOpenPgf); }

}  // namespace heka::pulse
