#include "src/pm/notes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "src/frame/helpers.h"
#include "src/frame/paths.h"
#include "src/pm/templates.h"
#include "src/pm/trees.h"

namespace {

constexpr const char* kModeNames[] = {"In Out    ", "On Cell   ", "Out Out   ",
                                      "Whole Cell", "C-Clamp   ", "V-Clamp   ",
                                      "No Rec    ", "Test Int  ", "Test Ext  "};

constexpr const char* kSegmentClassLines[] = {"Seg%d: Constant;\r", "Seg%d: Ramp;\r",
                                              "Seg%d: Continuous;\r", "Seg%d: Constant Sine;\r",
                                              "Seg%d: SquareWave;\r"};

// Millivolts as the note prints them: tiny magnitudes as 0, never "-0".
double NoteMillivolts(double volts) {
    double mv = volts * 1000.0;
    return std::fabs(mv) < 0.001 ? 0.0 : mv;
}

double Milliseconds(double seconds) {
    double whole = 0;
    return std::modf(seconds, &whole) * 1000.0;
}

// Appends formatted pieces and remembers whether memory ran out.
struct NoteText {
    std::string* text;
    bool failed = false;
    template <class... Args>
    void add(const char* format, Args... args) {
        if (!failed && appendFormat(text, format, args...) != 0) failed = true;
    }
};

void AppendSegments(NoteText& out, int stimIndex, int channelNumber, const pm::SweepRecord& sweep,
                    const pm::TraceRecord& trace, const pm::AmplifierStateBlock* block) {
    const int32_t segments = pm::segmentCount(stimIndex, channelNumber);
    for (int k = 1; k <= segments; ++k) {
        const pm::SegmentElement* segment = pm::segment(stimIndex, channelNumber, k);
        if (!segment) break;
        const pm::SegmentRecord& seg = segment->record;
        if (seg.storeFlag == 0) continue;
        pm::SegmentAtSweep at;
        if (!pm::segmentAtSweep(k, stimIndex, channelNumber, sweep, &trace, block, &at)) break;
        if (seg.segmentClass <= pm::kSegmentSquare) out.add(kSegmentClassLines[seg.segmentClass], k);
        out.add("V%d: %.0f mV;\rD%d: %.2f ms;\r", k, at.level * 1000.0, k, at.duration * 1000.0);
    }
}

}  // namespace

std::string TraceWaveName(const char* baseName, int group, int series, int sweep, int trace,
                          const char* label) {
    char text[33] = "";
    copyField(text, label ? label : "", 32);
    const char* suffix = text;
    if (std::strcmp(text, "Imon-1") == 0) suffix = "I1";
    else if (std::strcmp(text, "Imon-2") == 0) suffix = "I2";
    else if (std::strcmp(text, "Vmon-1") == 0) suffix = "V1";
    else if (std::strcmp(text, "Vmon-2") == 0) suffix = "V2";
    char name[512];
    std::snprintf(name, sizeof name, "%s_%d_%d_%03d_%d_%s", baseName ? baseName : "", group,
                  series, sweep, trace, suffix);
    // A label is free text and may carry characters that no name can hold.
    std::string result(name);
    fitIgorName(&result);
    return result;
}

const char* pm::recordingModeText(int mode) {
    return mode >= 0 && mode < static_cast<int>(std::size(kModeNames)) ? kModeNames[mode] : nullptr;
}

std::string pm::recordingModeName(int mode) {
    if (const char* name = recordingModeText(mode)) return name;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown %d", mode);
    return text;
}

bool BuildTraceNote(std::string* note, int g, int s, int w, int t, const char* baseName,
                    const char* dataPath, bool withTemplates) {
    if (!note) return false;
    note->clear();
    const pm::RootRecord* root = pm::root();
    const pm::GroupElement* group = pm::group(g);
    const pm::SeriesElement* series = pm::series(g, s);
    const pm::SweepElement* sweepElement = pm::sweep(g, s, w);
    const pm::TraceElement* traceElement = pm::trace(g, s, w, t);
    const pm::AmplifierBlocks blocks = pm::amplifierBlocks(g, s, w, t);
    if (!root || !group || !series || !sweepElement || !traceElement || !blocks.state) return false;
    const pm::SweepRecord& sweep = sweepElement->record;
    const pm::TraceRecord& trace = traceElement->record;
    const pm::AmplifierStateBlock& amp = *blocks.state;
    const pm::StimulationElement* stimulation = pm::sweepStimulation(sweep);
    const pm::ChannelElement* stimChannel =
        stimulation ? pm::findStimChannel(stimulation->index, trace.linkedStimChannel, nullptr)
                    : nullptr;

    try {
        note->reserve(2048);
    } catch (const std::bad_alloc&) {
        return false;
    }
    NoteText out{note};
    char when[80];
    char version[33];
    copyField(version, root->versionName, 32);
    double seconds = timeText(when, sweep.time, 0);
    std::string file(fileNamePart(dataPath ? dataPath : ""));
    out.add("Filename: %s;\rVersion: PM %s;\rSweep time: %s.%03.0f;\r", file.c_str(), version, when,
            Milliseconds(seconds));
    seconds = timeText(when, sweep.timer, 1);
    out.add("Timer: %s.%03.0f;\r", when, Milliseconds(seconds));
    out.add("Group: %d of %d;\rSeries: %d of %d;\rSweep: %d of %d;\rTrace: %d of %d;\r", g,
            pm::groupTotal, s, pm::seriesCount(g), w, pm::sweepCount(g, s), t,
            pm::traceCount(g, s, w));
    out.add("Trace Count: %d;\rMode: %s;\rBandwidth: %.0f Hz;\r", trace.traceCount,
            pm::recordingModeName(trace.recordingMode).c_str(), trace.bandwidth);

    double holding = 0;
    if (amp.useAmplifierHolding) {
        holding = amp.holdingPotential;
        if (trace.recordingMode == 0 || trace.recordingMode == 1) holding = -holding;
    } else if (stimChannel) {
        holding = stimChannel->record.holding;
    }
    out.add("Holding: %.0f mV;\r", NoteMillivolts(holding));

    char comment[81];
    copyField(comment, series->record.comment, 80);
    out.add("Comment: %s;\r", comment);
    out.add("Data points: %d;\r", trace.dataPoints);
    if (trace.seriesConductance != 0) {
        out.add("CSlow: %.2f pF;\rRSeries: %.3f MOhm;\rRSValue: %.3f MOhm;\r", trace.cSlow * 1e12,
                1.0 / trace.seriesConductance / 1e6, trace.rsValue / 1e6);
    } else {
        out.add("CSlow: %.2f pF;\rRSeries: inf;\rRSValue: %.3f MOhm;\r", trace.cSlow * 1e12,
                trace.rsValue / 1e6);
    }
    out.add("rsFraction: %g;\rrsOn: %d;\r", amp.rsFraction, static_cast<int>(amp.rsOn));
    out.add("cFastAmp1: %.2f pF;\rcFastAmp2: %.2f pF;\r", amp.cFastAmp1 * 1e12, amp.cFastAmp2 * 1e12);
    out.add("LJ: %.3f mV;\rVOffset: %.3f mV;\r", amp.liquidJunction * 1000.0, amp.vOffset * 1000.0);
    out.add("Gain: %g mv/pA;\rTemperature: %g C;\r", 3.125e-13 / trace.dataScaler, sweep.temperature);
    if (trace.averageCount >= 2) out.add("No. Aver.: %d;\r", trace.averageCount);

    char name[81];
    if (trace.internalSolution != 0) {
        if (const pm::SolutionRecord* sol = pm::solution(trace.internalSolution)) {
            copyField(name, sol->solutionName, 80);
            out.add("int. Solution: %s;\r", name);
        } else {
            out.add("int. Solution: %d;\r", trace.internalSolution);
        }
    }
    if (trace.externalSolution != 0) {
        if (const pm::SolutionRecord* sol = pm::solution(trace.externalSolution)) {
            copyField(name, sol->solutionName, 80);
            out.add("ext. Solution: %s;\r", name);
        } else {
            out.add("ext. Solution: %d;\r", trace.externalSolution);
        }
    }
    out.add("Digital In: 0x%X;\rDigital Out: 0x%X;\r", static_cast<unsigned>(sweep.digitalIn),
            static_cast<unsigned>(sweep.digitalOut));
    if (trace.amplifierIndex != 0) out.add("Amplifier: %d;\r", static_cast<int>(trace.amplifierIndex));

    if (stimulation) {
        const pm::StimulationRecord& stim = stimulation->record;
        const int stimIndex = stimulation->index;
        char stimName[33];
        copyField(stimName, stim.name, 32);
        out.add("Stimulation: %s;\r", stimName);
        out.add("linked Stim Chan.: %d;\r", trace.linkedStimChannel);
        if (stim.numLeaks != 0) {
            out.add("No. Leaks: %d;\r", stim.numLeaks);
            if (stim.leakDelay >= 1.0)
                out.add("Leak delay: %.3f s;\r", stim.leakDelay);
            else
                out.add("Leak delay: %.0f ms;\r", stim.leakDelay * 1000.0);
        }
        const int32_t channels = pm::channelCount(stimIndex);
        for (int c = 1; c <= channels; ++c) {
            const pm::ChannelElement* channel = pm::channel(stimIndex, c);
            if (!channel || channel->record.outputKind == pm::kOutputNone) continue;
            if (withTemplates) {
                std::string wave = TemplateName(baseName, channel->record, g, s, w, t, c, false);
                if (!wave.empty()) out.add("StimWave: %s;\r", wave.c_str());
            }
            out.add("Channel: %d;\r", c);
            if (stim.numLeaks != 0) {
                out.add("Leak size: %g;\r", channel->record.leakSize);
                out.add("Leak hold: %.0f mV;\r", NoteMillivolts(channel->record.leakHolding));
            }
            AppendSegments(out, stimIndex, c, sweep, trace, blocks.state);
        }
    }
    if (out.failed) {
        note->clear();
        return false;
    }
    return true;
}
