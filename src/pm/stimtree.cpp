// The stimulation tree image (stimulations, channels, segments), its lookups and the segment
// arithmetic: sweep order, the two increment formulas, segment level and duration.
#include <cmath>

#include "src/pm/bundle.h"
#include "src/pm/treeimage.h"

namespace pm {

StimRootRecord gStimRoot;
LevelArray<StimulationElement> gStimulation;
LevelArray<ChannelElement> gStimChannel;
LevelArray<SegmentElement> gStimSegment;
int32_t stimulationTotal = 0, channelTotal = 0, segmentTotal = 0;

void ReleasePMStimTree() {
    LevelArray<StimulationElement>().swap(gStimulation);
    LevelArray<ChannelElement>().swap(gStimChannel);
    LevelArray<SegmentElement>().swap(gStimSegment);
    stimulationTotal = channelTotal = segmentTotal = 0;
    gStimRoot = StimRootRecord{};
}

int ReadPMStimTreeBytes(std::span<const unsigned char> bytes, size_t start) {
    ReleasePMStimTree();
    detail::Level<StimulationElement, ChannelElement> stims{&gStimulation, &gStimChannel};
    detail::Level<ChannelElement, SegmentElement> channels{&gStimChannel, &gStimSegment};
    detail::Level<SegmentElement> segments{&gStimSegment, nullptr};
    const LevelSink sinks[] = {stims.sink(kStimulationLayout), channels.sink(kChannelLayout),
                               segments.sink(kSegmentLayout)};
    int32_t totals[3];
    if (!readTreeImage(bytes, start, 4, kStimRootLayout, &gStimRoot, sinks, totals, &treeSwap)) {
        ReleasePMStimTree();
        return 0;
    }
    stimulationTotal = totals[0];
    channelTotal = totals[1];
    segmentTotal = totals[2];
    return 1;
}

int ReadPMStimTree(const char* path) {
    ReleasePMStimTree();
    detail::TreeSource source = detail::treeSource(path, kBundleItemStim);
    if (!source.ok) return 0;
    return ReadPMStimTreeBytes(source.file.bytes, source.start);
}

StimulationElement* stimulation(int i) {
    if (i <= 0 || i > stimulationTotal || gStimulation.empty()) return nullptr;
    return &gStimulation[size_t(i - 1)];
}

ChannelElement* channel(int i, int c) {
    StimulationElement* parent = stimulation(i);
    if (!parent || c <= 0 || c > parent->childCount) return nullptr;
    return parent->firstChild + (c - 1);
}

SegmentElement* segment(int i, int c, int k) {
    ChannelElement* parent = channel(i, c);
    if (!parent || k <= 0 || k > parent->childCount) return nullptr;
    return parent->firstChild + (k - 1);
}

int32_t channelCount(int i) {
    StimulationElement* e = stimulation(i);
    return e ? e->childCount : 0;
}

int32_t segmentCount(int i, int c) {
    ChannelElement* e = channel(i, c);
    return e ? e->childCount : 0;
}

StimulationElement* sweepStimulation(const SweepRecord& sweep) {
    return stimulation(sweep.stimulusIndex);
}

ChannelElement* findStimChannel(int i, int32_t linkedTrace, int* channelNumber) {
    StimulationElement* stim = stimulation(i);
    if (!stim) return nullptr;
    for (int c = 1; c <= stim->childCount; ++c) {
        ChannelElement* ch = stim->firstChild + (c - 1);
        if (ch->record.outputKind != 0 && ch->record.linkFlag != 0 &&
            ch->record.linkedTrace == linkedTrace) {
            if (channelNumber) *channelNumber = c;
            return ch;
        }
    }
    return nullptr;
}

int32_t sweepOrder(int32_t n, int32_t N, int mode) {
    // x of the interleaved orders: 1, 3, 2, 5, 4, ... never beyond N.
    auto interleaved = [&]() -> int32_t {
        int64_t x = n == 1 ? 1 : (n % 2 == 0 ? int64_t(n) + 1 : int64_t(n) - 1);
        return int32_t(x > N ? N : x);
    };
    switch (mode) {
        case 1:
        case 6: return int32_t(int64_t(N) - n + 1);
        case 2:
        case 7: return interleaved();
        case 3:
        case 8: return int32_t(int64_t(N) - interleaved() + 1);
        case 4:
        case 9: return n % 2 != 0 ? n / 2 + 1 : int32_t(int64_t(N) - n / 2 + 1);
        default: return n;
    }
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

static bool formulaB(int mode) { return mode >= 5 && mode <= 9; }

double segmentLevel(int k, int32_t p, int i, int c, const TraceRecord* trace,
                    const AmplifierStateBlock* block) {
    StimulationElement* stim = stimulation(i);
    ChannelElement* ch = channel(i, c);
    SegmentElement* seg = segment(i, c, k);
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

double segmentDuration(int k, int32_t p, int i, int c) {
    StimulationElement* stim = stimulation(i);
    SegmentElement* seg = segment(i, c, k);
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

}  // namespace pm
