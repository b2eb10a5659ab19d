#include "src/heka/pm/trees.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace heka::pm {

// ---- reading --------------------------------------------------------------------------------

void Trees::clearPulse() {
    LevelArray<GroupElement>().swap(groups_);
    LevelArray<SeriesElement>().swap(series_);
    LevelArray<SweepElement>().swap(sweeps_);
    LevelArray<TraceElement>().swap(traces_);
    groupTotal_ = seriesTotal_ = sweepTotal_ = traceTotal_ = 0;
    root_ = RootRecord{};
}

void Trees::clearStim() {
    LevelArray<StimulationElement>().swap(stimulations_);
    LevelArray<ChannelElement>().swap(channels_);
    LevelArray<SegmentElement>().swap(segments_);
    stimulationTotal_ = channelTotal_ = segmentTotal_ = 0;
    stimRoot_ = StimRootRecord{};
}

void Trees::clearAmpl() {
    LevelArray<AmplSeriesElement>().swap(amplSeries_);
    LevelArray<AmplStateElement>().swap(amplStates_);
    amplSeriesTotal_ = amplStateTotal_ = 0;
    amplRoot_ = AmplRootRecord{};
}

void Trees::clearSolutions() {
    LevelArray<SolutionElement>().swap(solutions_);
    LevelArray<ChemicalElement>().swap(chemicals_);
    solutionTotal_ = chemicalTotal_ = 0;
    solRoot_ = SolRootRecord{};
}

TreeStatus Trees::readPulseBytes(std::span<const unsigned char> bytes, size_t start,
                                 TreeFault* fault) {
    clearPulse();
    Level<GroupElement> groups{&groups_, &series_};
    Level<SeriesElement> series{&series_, &sweeps_};
    Level<SweepElement> sweeps{&sweeps_, &traces_};
    Level<TraceElement> traces{&traces_};
    const LevelSink sinks[] = {groups.sink(kGroupLayout), series.sink(kSeriesLayout),
                               sweeps.sink(kSweepLayout), traces.sink(kTraceLayout)};
    int32_t* const totals[] = {&groupTotal_, &seriesTotal_, &sweepTotal_, &traceTotal_};
    return readImage(bytes, start, TreeShape{5, LevelCount::kChecked, &kRootLayout, &root_, sinks},
                     totals, &pulseSwap_, [this] { clearPulse(); }, fault);
}

TreeStatus Trees::readStimBytes(std::span<const unsigned char> bytes, size_t start,
                                TreeFault* fault) {
    clearStim();
    Level<StimulationElement> stims{&stimulations_, &channels_};
    Level<ChannelElement> channels{&channels_, &segments_};
    Level<SegmentElement> segments{&segments_};
    const LevelSink sinks[] = {stims.sink(kStimulationLayout), channels.sink(kChannelLayout),
                               segments.sink(kSegmentLayout)};
    int32_t* const totals[] = {&stimulationTotal_, &channelTotal_, &segmentTotal_};
    return readImage(bytes, start,
                     TreeShape{4, LevelCount::kChecked, &kStimRootLayout, &stimRoot_, sinks},
                     totals, nullptr, [this] { clearStim(); }, fault);
}

TreeStatus Trees::readAmplBytes(std::span<const unsigned char> bytes, size_t start,
                                TreeFault* fault) {
    clearAmpl();
    Level<AmplSeriesElement> series{&amplSeries_, &amplStates_};
    Level<AmplStateElement> states{&amplStates_};
    const LevelSink sinks[] = {series.sink(kAmplSeriesLayout), states.sink(kAmplStateLayout)};
    int32_t* const totals[] = {&amplSeriesTotal_, &amplStateTotal_};
    return readImage(bytes, start,
                     TreeShape{3, LevelCount::kChecked, &kAmplRootLayout, &amplRoot_, sinks},
                     totals, nullptr, [this] { clearAmpl(); }, fault);
}

TreeStatus Trees::readSolutionsBytes(std::span<const unsigned char> bytes, size_t start,
                                     TreeFault* fault) {
    clearSolutions();
    Level<SolutionElement> solutions{&solutions_, &chemicals_};
    Level<ChemicalElement> chemicals{&chemicals_};
    const LevelSink sinks[] = {solutions.sink(kSolutionLayout), chemicals.sink(kChemicalLayout)};
    int32_t* const totals[] = {&solutionTotal_, &chemicalTotal_};
    return readImage(bytes, start,
                     TreeShape{3, LevelCount::kChecked, &kSolRootLayout, &solRoot_, sinks},
                     totals, nullptr, [this] { clearSolutions(); }, fault);
}

Status Trees::readPulse(const ReadOnlyFile& file, const TreePlace& place, int failCode) {
    clearPulse();
    return readTree(file, place,
                    [this](std::span<const unsigned char> b, TreeFault* f) { return readPulseBytes(b, 0, f); },
                    failCode);
}

Status Trees::readStim(const ReadOnlyFile& file, const TreePlace& place, int failCode) {
    clearStim();
    return readTree(file, place,
                    [this](std::span<const unsigned char> b, TreeFault* f) { return readStimBytes(b, 0, f); },
                    failCode);
}

Status Trees::readAmpl(const ReadOnlyFile& file, const TreePlace& place, int failCode) {
    clearAmpl();
    return readTree(file, place,
                    [this](std::span<const unsigned char> b, TreeFault* f) { return readAmplBytes(b, 0, f); },
                    failCode);
}

Status Trees::readSolutions(const ReadOnlyFile& file, const TreePlace& place, int failCode) {
    clearSolutions();
    return readTree(file, place,
                    [this](std::span<const unsigned char> b, TreeFault* f) {
                        return readSolutionsBytes(b, 0, f);
                    },
                    failCode);
}

// ---- the pulse tree -------------------------------------------------------------------------

const GroupElement* Trees::group(int g) const { return elementOf(groups_, groupTotal_, g); }
const SeriesElement* Trees::series(int g, int s) const { return childOf(group(g), s); }
const SweepElement* Trees::sweep(int g, int s, int w) const { return childOf(series(g, s), w); }
const TraceElement* Trees::trace(int g, int s, int w, int t) const {
    return childOf(sweep(g, s, w), t);
}

int32_t Trees::seriesCount(int g) const {
    const GroupElement* e = group(g);
    return e ? e->childCount : 0;
}

int32_t Trees::sweepCount(int g, int s) const {
    const SeriesElement* e = series(g, s);
    return e ? e->childCount : 0;
}

int32_t Trees::traceCount(int g, int s, int w) const {
    const SweepElement* e = sweep(g, s, w);
    return e ? e->childCount : 0;
}

// ---- the stimulation tree -------------------------------------------------------------------

const StimulationElement* Trees::stimulation(int i) const {
    return elementOf(stimulations_, stimulationTotal_, i);
}
const ChannelElement* Trees::channel(int i, int c) const { return childOf(stimulation(i), c); }
const SegmentElement* Trees::segment(int i, int c, int k) const {
    return childOf(channel(i, c), k);
}

int32_t Trees::channelCount(int i) const {
    const StimulationElement* e = stimulation(i);
    return e ? e->childCount : 0;
}

int32_t Trees::segmentCount(int i, int c) const {
    const ChannelElement* e = channel(i, c);
    return e ? e->childCount : 0;
}

const StimulationElement* Trees::sweepStimulation(const SweepRecord& sweep) const {
    return stimulation(sweep.stimulusIndex);
}

const ChannelElement* Trees::findStimChannel(int i, int32_t linkedTrace, int* channelNumber) const {
    const StimulationElement* stim = stimulation(i);
    if (!stim) return nullptr;
    for (int c = 1; c <= stim->childCount; ++c) {
        const ChannelElement* ch = stim->firstChild + (c - 1);
        if (ch->record.outputKind != 0 && ch->record.linkFlag != 0 &&
            ch->record.linkedTrace == linkedTrace) {
            if (channelNumber) *channelNumber = c;
            return ch;
        }
    }
    return nullptr;
}

int32_t sweepOrder(int32_t n, int32_t N, int mode) {
    // Sweep numbers and counts come from the file: 64-bit arithmetic, kept within 32 bits.
    const int64_t n64 = n, count = N;
    // x of the interleaved orders: 1, 3, 2, 5, 4, ... never beyond N.
    auto interleaved = [&] {
        int64_t x = n64 == 1 ? 1 : (n64 % 2 == 0 ? n64 + 1 : n64 - 1);
        return x > count ? count : x;
    };
    int64_t p = n64;
    switch (mode) {
        case 1:
        case 6: p = count - n64 + 1; break;
        case 2:
        case 7: p = interleaved(); break;
        case 3:
        case 8: p = count - interleaved() + 1; break;
        case 4:
        case 9: p = n64 % 2 != 0 ? n64 / 2 + 1 : count - n64 / 2 + 1; break;
        default: break;
    }
    return int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

double incrementA(double v0, double factor, double increment, int32_t p) {
    if (p <= 1) return v0;
    return v0 * std::pow(factor, double(p) - 1) + (double(p) - 1) * increment;
}

double incrementB(double v0, double factor, double increment, int32_t p) {
    if (factor == 1.0) return v0 + (double(p) - 1) * increment;
    if (p <= 1) return v0;
    return v0 + std::pow(factor, double(p) - 2) * increment;
}

namespace {
bool formulaB(int mode) { return mode >= 5 && mode <= 9; }
}  // namespace

double holdingLevel(const ChannelRecord& channel, const AmplifierStateBlock& block,
                    const TraceRecord& trace) {
    if (!block.useAmplifierHolding) return channel.holding;
    const double holding = block.holdingPotential;
    return (trace.recordingMode == 0 || trace.recordingMode == 1) ? -holding : holding;
}

double Trees::segmentLevel(int k, int32_t p, int i, int c, const TraceRecord* trace,
                           const AmplifierStateBlock* block) const {
    const StimulationElement* stim = stimulation(i);
    const ChannelElement* ch = channel(i, c);
    const SegmentElement* seg = segment(i, c, k);
    if (!stim || !ch || !seg) return 0;
    const SegmentRecord& r = seg->record;
    bool increments = !(r.deltaVFactor == 1.0 && r.deltaVIncrement == 0.0);
    if (increments && r.voltageSource != 1)
        return formulaB(r.voltageIncMode) ? incrementB(r.voltage, r.deltaVFactor, r.deltaVIncrement, p)
                                          : incrementA(r.voltage, r.deltaVFactor, r.deltaVIncrement, p);
    if (!trace || r.voltageSource != 1) return r.voltage;
    // The last segment itself never takes this branch, so this recurses at most once.
    if (ch->record.holdFromLastSegment != 0 && k < ch->childCount)
        return segmentLevel(ch->childCount, 1, i, c, trace, block);
    if (!block || block->useAmplifierHolding == 0) return ch->record.holding;
    double holding = block->holdingPotential;
    return (trace->recordingMode == 0 || trace->recordingMode == 1) ? -holding : holding;
}

double Trees::segmentDuration(int k, int32_t p, int i, int c) const {
    const StimulationElement* stim = stimulation(i);
    const SegmentElement* seg = segment(i, c, k);
    if (!stim || !seg) return 0;
    const SegmentRecord& r = seg->record;
    double d;
    if (r.deltaTFactor == 1.0 && r.deltaTIncrement == 0.0)
        d = r.duration;
    else
        d = formulaB(r.durationIncMode) ? incrementB(r.duration, r.deltaTFactor, r.deltaTIncrement, p)
                                        : incrementA(r.duration, r.deltaTFactor, r.deltaTIncrement, p);
    if (k < stim->record.dataStartSegment) return 0;
    if (k == stim->record.dataStartSegment) d -= stim->record.dataStartTime;
    return d;
}

bool Trees::segmentAtSweep(int k, int i, int c, const SweepRecord& sweep, const TraceRecord* trace,
                           const AmplifierStateBlock* block, SegmentAtSweep* out) const {
    const StimulationElement* stim = stimulation(i);
    const SegmentElement* seg = segment(i, c, k);
    if (!stim || !seg) return false;
    const int32_t sweeps = stim->record.sweepCount;
    int32_t p = sweepOrder(sweep.stimSweepNumber, sweeps, seg->record.voltageIncMode);
    if (p > sweeps) return false;
    out->level = segmentLevel(k, p, i, c, trace, block);
    int32_t q = sweepOrder(sweep.stimSweepNumber, sweeps, seg->record.durationIncMode);
    if (q > sweeps) return false;
    out->duration = segmentDuration(k, q, i, c);
    return true;
}

// ---- amplifier and solutions ------------------------------------------------------------------

const AmplSeriesElement* Trees::amplifierSeries(int i) const {
    return elementOf(amplSeries_, amplSeriesTotal_, i);
}

const AmplStateElement* Trees::amplifierState(int i, int j) const {
    return childOf(amplifierSeries(i), j);
}

AmplifierBlocks Trees::amplifierBlocks(int g, int s, int w, int t) const {
    if (const TraceElement* tr = trace(g, s, w, t)) {
        // The trace's series number within its group names the amplifier series, as is.
        if (const AmplStateElement* state = amplifierState(s, tr->record.amplifierIndex))
            return {&state->record.amplifierState, &state->record.lockInParams};
    }
    if (const SeriesElement* se = series(g, s))
        return {&se->record.amplifierState, &se->record.lockInParams};
    return {};
}

const SolutionRecord* Trees::solution(int n) const {
    const SolutionElement* e = elementOf(solutions_, solutionTotal_, n);
    return e ? &e->record : nullptr;
}

}  // namespace heka::pm
