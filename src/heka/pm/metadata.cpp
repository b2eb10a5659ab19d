#include "src/heka/pm/metadata.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "src/heka/core/bytes.h"
#include "src/heka/core/metadata.h"
#include "src/heka/core/time.h"

namespace heka::pm {
namespace {

constexpr const char* kSegmentClassNames[] = {"Constant", "Ramp", "Continuous", "Constant Sine",
                                              "SquareWave"};

// Millivolts as the note prints them: tiny magnitudes as 0, never "-0".
double noteMillivolts(double volts) {
    double mv = volts * 1000.0;
    return std::fabs(mv) < 0.001 ? 0.0 : mv;
}

double milliseconds(double seconds) {
    double whole = 0;
    return std::modf(seconds, &whole) * 1000.0;
}

void addSegments(MetaFields& out, const Trees& trees, int stimIndex, int channelNumber,
                 const SweepRecord& sweep, const TraceRecord& trace,
                 const AmplifierStateBlock* block) {
    const int32_t segments = trees.segmentCount(stimIndex, channelNumber);
    for (int k = 1; k <= segments; ++k) {
        const SegmentElement* segment = trees.segment(stimIndex, channelNumber, k);
        if (!segment) break;
        const SegmentRecord& seg = segment->record;
        if (seg.storeFlag == 0) continue;
        SegmentAtSweep at;
        if (!trees.segmentAtSweep(k, stimIndex, channelNumber, sweep, &trace, block, &at)) break;
        const std::string n = std::to_string(k);
        if (seg.segmentClass <= kSegmentSquare)
            out.text("Seg" + n, kSegmentClassNames[seg.segmentClass]);
        out.add("V" + n, at.level, "V", "%.0f mV", at.level * 1000.0);
        out.add("D" + n, at.duration, "s", "%.2f ms", at.duration * 1000.0);
    }
}

}  // namespace

std::string recordingModeName(int mode) {
    if (const char* name = recordingModeText(mode)) return name;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown %d", mode);
    return text;
}

Result<std::vector<MetaField>> traceMetadata(const Trees& trees, int g, int s, int w, int t,
                                             std::string_view fileName) {
    const RootRecord* root = trees.root();
    const GroupElement* group = trees.group(g);
    const SeriesElement* series = trees.series(g, s);
    const SweepElement* sweepElement = trees.sweep(g, s, w);
    const TraceElement* traceElement = trees.trace(g, s, w, t);
    const AmplifierBlocks blocks = trees.amplifierBlocks(g, s, w, t);
    if (!root || !group || !series || !sweepElement || !traceElement || !blocks.state)
        return Status::failure(kErrReadTrace);
    const SweepRecord& sweep = sweepElement->record;
    const TraceRecord& trace = traceElement->record;
    const AmplifierStateBlock& amp = *blocks.state;
    const StimulationElement* stimulation = trees.sweepStimulation(sweep);
    const ChannelElement* stimChannel =
        stimulation ? trees.findStimChannel(stimulation->index, trace.linkedStimChannel, nullptr)
                    : nullptr;

    MetaFields out;
    out.text("Filename", std::string(fileName));
    const std::string version = fieldText(root->versionName);
    out.add("Version", version, "", "PM %s", version.c_str());
    RecordingTime when = recordingTime(sweep.time, false);
    out.add("Sweep time", sweep.time, "s", "%s.%03.0f", when.text.c_str(), milliseconds(when.seconds));
    when = recordingTime(sweep.timer, true);
    out.add("Timer", sweep.timer, "s", "%s.%03.0f", when.text.c_str(), milliseconds(when.seconds));
    out.add("Group", int64_t(g), "", "%d of %d", g, trees.groupTotal());
    out.add("Series", int64_t(s), "", "%d of %d", s, trees.seriesCount(g));
    out.add("Sweep", int64_t(w), "", "%d of %d", w, trees.sweepCount(g, s));
    out.add("Trace", int64_t(t), "", "%d of %d", t, trees.traceCount(g, s, w));
    out.add("Trace Count", int64_t(trace.traceCount), "", "%d", trace.traceCount);
    out.add("Mode", int64_t(trace.recordingMode), "", "%s",
            recordingModeName(trace.recordingMode).c_str());
    out.add("Bandwidth", trace.bandwidth, "Hz", "%.0f Hz", trace.bandwidth);

    double holding = 0;
    if (amp.useAmplifierHolding) {
        holding = amp.holdingPotential;
        if (trace.recordingMode == 0 || trace.recordingMode == 1) holding = -holding;
    } else if (stimChannel) {
        holding = stimChannel->record.holding;
    }
    out.add("Holding", holding, "V", "%.0f mV", noteMillivolts(holding));
    out.text("Comment", fieldText(series->record.comment));
    out.add("Data points", int64_t(trace.dataPoints), "", "%d", trace.dataPoints);
    out.add("CSlow", trace.cSlow, "F", "%.2f pF", trace.cSlow * 1e12);
    if (trace.seriesConductance != 0)
        out.add("RSeries", 1.0 / trace.seriesConductance, "Ohm", "%.3f MOhm",
                1.0 / trace.seriesConductance / 1e6);
    else
        out.add("RSeries", std::numeric_limits<double>::infinity(), "Ohm", "inf");
    out.add("RSValue", trace.rsValue, "Ohm", "%.3f MOhm", trace.rsValue / 1e6);
    out.add("rsFraction", amp.rsFraction, "", "%g", amp.rsFraction);
    out.add("rsOn", int64_t(amp.rsOn), "", "%d", static_cast<int>(amp.rsOn));
    out.add("cFastAmp1", amp.cFastAmp1, "F", "%.2f pF", amp.cFastAmp1 * 1e12);
    out.add("cFastAmp2", amp.cFastAmp2, "F", "%.2f pF", amp.cFastAmp2 * 1e12);
    out.add("LJ", amp.liquidJunction, "V", "%.3f mV", amp.liquidJunction * 1000.0);
    out.add("VOffset", amp.vOffset, "V", "%.3f mV", amp.vOffset * 1000.0);
    const double gain = 3.125e-13 / trace.dataScaler;  // mV/pA, as the note shows it
    out.add("Gain", gain * 1e9, "V/A", "%g mv/pA", gain);
    out.add("Temperature", sweep.temperature, "degC", "%g C", sweep.temperature);
    if (trace.averageCount >= 2)
        out.add("No. Aver.", int64_t(trace.averageCount), "", "%d", trace.averageCount);

    auto solution = [&](const char* key, int32_t number) {
        if (number == 0) return;
        if (const SolutionRecord* sol = trees.solution(number))
            out.text(key, fieldText(sol->solutionName));
        else
            out.add(key, int64_t(number), "", "%d", number);
    };
    solution("int. Solution", trace.internalSolution);
    solution("ext. Solution", trace.externalSolution);
    out.add("Digital In", int64_t(sweep.digitalIn), "", "0x%X", static_cast<unsigned>(sweep.digitalIn));
    out.add("Digital Out", int64_t(sweep.digitalOut), "", "0x%X",
            static_cast<unsigned>(sweep.digitalOut));
    if (trace.amplifierIndex != 0)
        out.add("Amplifier", int64_t(trace.amplifierIndex), "", "%d",
                static_cast<int>(trace.amplifierIndex));

    if (stimulation) {
        const StimulationRecord& stim = stimulation->record;
        const int stimIndex = stimulation->index;
        out.text("Stimulation", fieldText(stim.name));
        out.add("linked Stim Chan.", int64_t(trace.linkedStimChannel), "", "%d",
                trace.linkedStimChannel);
        if (stim.numLeaks != 0) {
            out.add("No. Leaks", int64_t(stim.numLeaks), "", "%d", stim.numLeaks);
            if (stim.leakDelay >= 1.0)
                out.add("Leak delay", stim.leakDelay, "s", "%.3f s", stim.leakDelay);
            else
                out.add("Leak delay", stim.leakDelay, "s", "%.0f ms", stim.leakDelay * 1000.0);
        }
        const int32_t channels = trees.channelCount(stimIndex);
        for (int c = 1; c <= channels; ++c) {
            const ChannelElement* channel = trees.channel(stimIndex, c);
            if (!channel || channel->record.outputKind == kOutputNone) continue;
            out.add("Channel", int64_t(c), "", "%d", c);
            if (stim.numLeaks != 0) {
                out.add("Leak size", channel->record.leakSize, "", "%g", channel->record.leakSize);
                out.add("Leak hold", channel->record.leakHolding, "V", "%.0f mV",
                        noteMillivolts(channel->record.leakHolding));
            }
            addSegments(out, trees, stimIndex, c, sweep, trace, blocks.state);
        }
    }
    return out.take();
}

}  // namespace heka::pm
