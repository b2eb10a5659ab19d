#include "src/heka/pm/stimulus.h"

#include <cmath>
#include <new>

#include "src/heka/core/bytes.h"

namespace heka::pm {
namespace {

// Rounds to the nearest integer, halves up, kept inside what a point index can be.
int64_t roundIndex(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9.0e15;
    double r = std::floor(x + 0.5);
    if (r > kLimit) r = kLimit;
    if (r < -kLimit) r = -kLimit;
    return static_cast<int64_t>(r);
}

int64_t truncIndex(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9.0e15;
    double r = std::trunc(x);
    if (r > kLimit) r = kLimit;
    if (r < -kLimit) r = -kLimit;
    return static_cast<int64_t>(r);
}

// Writes one segment: n points from point e on, by class. h is the level the segment starts
// from (ramps), u its own level. Points outside the values are counted but not written.
void fillSegment(std::vector<double>& values, int64_t e, int64_t n, int segmentClass, double h,
                 double u, int64_t cycle, double amplitude) {
    const auto points = static_cast<int64_t>(values.size());
    if (n <= 0) return;
    if ((segmentClass == kSegmentConstSine || segmentClass == kSegmentSquare) && cycle <= 0) return;
    const double slope = (u - h) / static_cast<double>(n);
    int64_t first = e < 0 ? -e : 0;
    // Each ramp point is the last one plus the step: a running sum, which rounds unlike step * i.
    double ramp = first == 0 ? h : h + slope * static_cast<double>(first);
    for (int64_t i = first; i < n; ++i, ramp += slope) {
        int64_t point = e + i;
        if (point >= points) break;
        double value;
        switch (segmentClass) {
            case kSegmentConstant:
            case kSegmentContinuous:
                value = u;
                break;
            case kSegmentRamp:
                value = ramp;
                break;
            case kSegmentConstSine:
                value = std::sin(static_cast<double>(i % cycle) * 6.2831853 /
                                 static_cast<double>(cycle)) * amplitude + u;
                break;
            case kSegmentSquare:
                value = (i % cycle) < cycle / 2 ? u + amplitude : u - amplitude;
                break;
            default:
                return;
        }
        values[size_t(point)] = value;
    }
}

// Whether a channel commands a current: its DA unit says so ("A", "pA", "nA"); a channel that
// names no unit follows the trace's recording mode (4 is current clamp).
bool commandsCurrent(const ChannelRecord& channel, const TraceRecord& trace) {
    const std::string unit = fieldText(channel.dacUnit);
    if (!unit.empty() && unit.back() == 'A') return true;
    if (!unit.empty() && unit.back() == 'V') return false;
    return trace.recordingMode == 4;
}

// The level of segment k of a current command, as its stored number of nA: a holding segment
// is the holding current, and a channel whose steps are relative adds it to every other level.
double currentLevel(const Trees& trees, int k, int stimIndex, int c, double storedLevel, double holding) {
    const ChannelElement* ch = trees.channel(stimIndex, c);
    const SegmentElement* seg = trees.segment(stimIndex, c, k);
    if (!ch || !seg) return 0;
    const bool relative = (ch->record.stimToDac & kStimToDacRelative) != 0;
    if (seg->record.voltageSource != 1) return storedLevel + (relative ? holding : 0);
    const int32_t last = ch->childCount;
    if (ch->record.holdFromLastSegment != 0 && k < last) {
        const SegmentElement* end = trees.segment(stimIndex, c, last);
        if (end && end->record.voltageSource != 1)
            return trees.segmentLevel(last, 1, stimIndex, c, nullptr, nullptr) + (relative ? holding : 0);
    }
    return holding;
}

}  // namespace

Result<std::vector<StimulusChannel>> stimulusTemplates(const Trees& trees, int g, int s, int w,
                                                       int t, StimulusUnits units) {
    const SweepElement* sweepElement = trees.sweep(g, s, w);
    const TraceElement* traceElement = trees.trace(g, s, w, t);
    const AmplifierBlocks blocks = trees.amplifierBlocks(g, s, w, t);
    if (!sweepElement || !traceElement || !blocks.state) return Status::failure(kErrReadTrace);
    const StimulationElement* stimulation = trees.sweepStimulation(sweepElement->record);
    if (!stimulation) return Status::failure(kErrReadTrace);
    const SweepRecord& sweep = sweepElement->record;
    const TraceRecord& trace = traceElement->record;
    const StimulationRecord& stim = stimulation->record;
    const AmplifierStateBlock* block = blocks.state;
    const int stimIndex = stimulation->index;

    const int64_t points = trace.dataPoints;
    const double dt = stim.sampleInterval;
    // Without a positive, finite sample interval no point of a template has a time.
    if (points < 0 || !(dt > 0) || !std::isfinite(dt)) return Status::failure(kErrReadTrace);
    const bool current = trace.recordingMode == 4;

    std::vector<StimulusChannel> out;
    try {
        const int32_t channels = trees.channelCount(stimIndex);
        for (int c = 1; c <= channels; ++c) {
            const ChannelElement* channelElement = trees.channel(stimIndex, c);
            if (!channelElement || channelElement->record.outputKind == kOutputNone) continue;
            const ChannelRecord& channel = channelElement->record;
            // In SI a current command follows the rules of current clamp, in the stored nA
            // numbers until the end: the holding is the amplifier's holding current.
            const bool siCurrent = units == StimulusUnits::kSI && commandsCurrent(channel, trace);
            const bool isCurrent = units == StimulusUnits::kSI ? siCurrent : current;
            const double ccHolding = block->ccHolding * 1e9;
            StimulusChannel made;
            made.channel = c;
            made.dac = channel.daNumber;
            made.linkedTrace = channel.linkedTrace;
            made.kind = isCurrent ? ClampMode::kCurrentClamp : ClampMode::kVoltageClamp;
            made.unit = isCurrent ? "A" : "V";
            made.start = 0;
            made.interval = dt;
            made.values.assign(size_t(points), 0.0);

            double h = siCurrent ? ccHolding : holdingLevel(channel, *block, trace);
            double elapsed = 0;
            const int64_t cycle = truncIndex(channel.sineCycle / dt);
            const double amplitude = channel.sineAmplitude;
            const int32_t segments = trees.segmentCount(stimIndex, c);
            for (int k = 1; k <= segments; ++k) {
                const SegmentElement* segment = trees.segment(stimIndex, c, k);
                if (!segment) break;
                SegmentAtSweep at;
                if (!trees.segmentAtSweep(k, stimIndex, c, sweep, &trace, block, &at)) break;
                const double u = siCurrent ? currentLevel(trees, k, stimIndex, c, at.level, ccHolding) : at.level;
                const double d = at.duration;
                fillSegment(made.values, roundIndex(elapsed / dt), roundIndex(d / dt),
                            segment->record.segmentClass, h, u, cycle, amplitude);
                elapsed += d;
                h = u;
            }
            if (siCurrent)
                for (double& v : made.values) v *= 1e-9;
            out.push_back(std::move(made));
        }
    } catch (const std::bad_alloc&) {
        return Status::failure(kOutOfMemory);
    }
    return out;
}

}  // namespace heka::pm
