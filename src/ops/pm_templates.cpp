#include "src/pm/templates.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/pm/notes.h"
#include "src/pm/trees.h"

std::string gTemplateNames;

namespace {

constexpr const char* kOutputNames[3][4] = {
    {"DA0", "DA1", "Stim2", "Stim1"},   // amplifierKind 2
    {"DA0", "Stim3", "Stim2", "Stim1"},  // amplifierKind 3
    {"DA0", "DA1", "DA2", "StimDA"},     // any other, or no amplifier block
};

std::string OutputName(const pm::AmplifierStateBlock* block, int daNumber) {
    int table = 2;
    if (block && block->amplifierKind == 2) table = 0;
    if (block && block->amplifierKind == 3) table = 1;
    if (daNumber >= 0 && daNumber <= 3) return kOutputNames[table][daNumber];
    // Outputs beyond the tables are named by their number, as DA0 to DA2 are.
    char text[16];
    std::snprintf(text, sizeof text, "DA%d", daNumber);
    return text;
}

// Rounds to the nearest integer, halves up, kept inside what a point index can be.
int64_t RoundIndex(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9.0e15;
    double r = std::floor(x + 0.5);
    if (r > kLimit) r = kLimit;
    if (r < -kLimit) r = -kLimit;
    return static_cast<int64_t>(r);
}

int64_t TruncIndex(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9.0e15;
    double r = std::trunc(x);
    if (r > kLimit) r = kLimit;
    if (r < -kLimit) r = -kLimit;
    return static_cast<int64_t>(r);
}

// Writes one segment: n points from point e on, by class. h is the level the segment starts
// from (ramps), u its own level. Points outside the wave are counted but not written.
void FillSegment(float* wave, int64_t points, int64_t e, int64_t n, int segmentClass, double h,
                 double u, int64_t cycle, double amplitude) {
    if (n <= 0) return;
    if ((segmentClass == pm::kSegmentConstSine || segmentClass == pm::kSegmentSquare) && cycle <= 0)
        return;
    const double slope = (u - h) / static_cast<double>(n);
    int64_t first = e < 0 ? -e : 0;
    // Each ramp point is the last one plus the step: a running sum, which rounds unlike step * i.
    double ramp = first == 0 ? h : h + slope * static_cast<double>(first);
    for (int64_t i = first; i < n; ++i, ramp += slope) {
        int64_t point = e + i;
        if (point >= points) break;
        double value;
        switch (segmentClass) {
            case pm::kSegmentConstant:
            case pm::kSegmentContinuous:
                value = u;
                break;
            case pm::kSegmentRamp:
                value = ramp;
                break;
            case pm::kSegmentConstSine:
                value = std::sin(static_cast<double>(i % cycle) * 6.2831853 /
                                 static_cast<double>(cycle)) * amplitude + u;
                break;
            case pm::kSegmentSquare:
                value = (i % cycle) < cycle / 2 ? u + amplitude : u - amplitude;
                break;
            default:
                return;
        }
        wave[point] = static_cast<float>(value);
    }
}

}  // namespace

std::string TemplateName(const char* baseName, const pm::ChannelRecord& channel, int g, int s,
                         int w, int t, int channelNumber, bool showMessage) {
    const pm::AmplifierBlocks blocks = pm::amplifierBlocks(g, s, w, t);
    char prefix[400];
    std::snprintf(prefix, sizeof prefix, "%s_%d_%d_%d_%d", baseName ? baseName : "", g, s, w,
                  channelNumber);
    std::string name = prefix;
    switch (channel.outputKind) {
        case pm::kOutputAnalog:
            name += "_" + OutputName(blocks.state, channel.daNumber);
            break;
        case pm::kOutputDigitalWord:
            name += "_DigOut";
            break;
        case pm::kOutputDigitalBit: {
            char bit[16];
            std::snprintf(bit, sizeof bit, "_DigO_%d", static_cast<int>(channel.digitalBit));
            name += bit;
            break;
        }
        default:
            return {};
    }
    if (!fitsIgorName(name.size())) {
        if (showMessage) {
            char text[600];
            std::snprintf(text, sizeof text,
                          "The stimulation wave name \"%s\" excceeds the Igor wave name lenght of "
                          "%d characters",
                          name.c_str(), int(kMaxIgorName));
            hostMessageBox(GetIgorClientHWND(), text, "TKR Error", kMbOk | kMbIconStop);
        }
        return {};
    }
    return name;
}

int BuildStimTemplates(const char* baseName, int g, int s, int w, int t, double xStart,
                       int overwrite) {
    const pm::SweepElement* sweepElement = pm::sweep(g, s, w);
    const pm::TraceElement* traceElement = pm::trace(g, s, w, t);
    const pm::AmplifierBlocks blocks = pm::amplifierBlocks(g, s, w, t);
    if (!sweepElement || !traceElement || !blocks.state) return 0;
    const pm::StimulationElement* stimulation = pm::sweepStimulation(sweepElement->record);
    if (!stimulation) return 0;
    const pm::SweepRecord& sweep = sweepElement->record;
    const pm::TraceRecord& trace = traceElement->record;
    const pm::StimulationRecord& stim = stimulation->record;
    const pm::AmplifierStateBlock* block = blocks.state;
    const int stimIndex = stimulation->index;

    const int64_t points = trace.dataPoints;
    const double dt = stim.sampleInterval;
    gTemplateNames.clear();
    // Without a positive, finite sample interval no point of a template has a time.
    if (points < 0 || !(dt > 0) || !std::isfinite(dt)) return 0;

    const int32_t channels = pm::channelCount(stimIndex);
    for (int c = 1; c <= channels; ++c) {
        const pm::ChannelElement* channelElement = pm::channel(stimIndex, c);
        if (!channelElement || channelElement->record.outputKind == pm::kOutputNone) continue;
        const pm::ChannelRecord& channel = channelElement->record;
        double h = channel.holding;
        if (block->useAmplifierHolding) {
            h = block->holdingPotential;
            if (trace.recordingMode == 0 || trace.recordingMode == 1) h = -h;
        }
        std::string name = TemplateName(baseName, channel, g, s, w, t, c, true);
        if (name.empty()) return 0;
        WaveRef wave = nullptr;
        if (hostMakeWave(&wave, name.c_str(), points, NT_FP32, overwrite) != 0 || !wave) return 0;
        gTemplateNames += name;
        gTemplateNames += ';';
        auto* data = static_cast<float*>(hostWaveData(wave));

        double elapsed = 0;
        const int64_t cycle = TruncIndex(channel.sineCycle / dt);
        const double amplitude = channel.sineAmplitude;
        const int32_t segments = pm::segmentCount(stimIndex, c);
        for (int k = 1; k <= segments; ++k) {
            const pm::SegmentElement* segment = pm::segment(stimIndex, c, k);
            if (!segment) break;
            pm::SegmentAtSweep at;
            if (!pm::segmentAtSweep(k, stimIndex, c, sweep, &trace, block, &at)) break;
            const double u = at.level, d = at.duration;
            int64_t n = RoundIndex(d / dt);
            int64_t e = RoundIndex(elapsed / dt);
            if (data) FillSegment(data, points, e, n, segment->record.segmentClass, h, u, cycle, amplitude);
            elapsed += d;
            h = u;
        }
        hostSetWaveScaling(wave, xStart, dt);
        hostSetWaveUnits(wave, "s", trace.recordingMode == 4 ? "A" : "V");
    }
    return 1;
}
