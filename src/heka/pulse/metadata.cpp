#include "src/heka/pulse/metadata.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "src/heka/core/metadata.h"
#include "src/heka/core/time.h"

namespace heka::pulse {

std::string recordingModeName(int mode) {
    if (const char* name = recordingModeText(mode)) return name;
    char text[16];
    std::snprintf(text, sizeof text, "Unknown%3d", mode & 0xff);
    return text;
}

Result<std::vector<MetaField>> sweepMetadata(const Trees& trees, int g, int s, int w,
                                             std::string_view fileName) {
    const RootImage* r = trees.root();
    const GroupElement* ge = trees.group(g);
    const SeriesElement* se = trees.series(g, s);
    const SweepElement* we = trees.sweep(g, s, w);
    if (r == nullptr || ge == nullptr || se == nullptr || we == nullptr)
        return Status::failure(kErrReadSweep);
    const PulseSeries& sr = se->record;
    const PulseSweep& sw = we->record;
    const PulseAmplifierState& amp = sr.amplifierState;
    const StimulationElement* st = trees.sweepStimulation(sw);
    const bool negate = sr.recordingMode <= 1;
    const RecordingTime when = recordingTime(sw.time, false);
    const RecordingTime timer = recordingTime(sw.timer, true);
    const double h = negate ? -sr.holdingPotential : sr.holdingPotential;
    double holding = sr.holdingPotential * 1000.0;
    if (negate) holding = -holding;
    // Only a level within a microvolt of zero is cleared: readers of the note expect the
    // established text, where a fraction of a millivolt below zero still reads "-0".
    if (std::fabs(holding) < 0.001) holding = 0.0;

    MetaFields out;
    out.text("Filename", std::string(fileName));
    out.add("Version", std::string(r->record.versionName), "", "Pulse %s", r->record.versionName);
    out.add("Sweep time", sw.time, "s", "%s.%03.0f", when.text.c_str(),
            (when.seconds - std::trunc(when.seconds)) * 1000.0);
    out.add("Timer", sw.timer, "s", "%s.%03.0f", timer.text.c_str(),
            (timer.seconds - std::trunc(timer.seconds)) * 1000.0);
    out.add("Group", int64_t(g), "", "%ld of %ld", long(g), long(r->groupTotal));
    out.add("Series", int64_t(s), "", "%ld of %ld", long(s), long(ge->childCount));
    out.add("Sweep", int64_t(w), "", "%ld of %ld", long(w), long(se->childCount));
    out.add("Mode", int64_t(sr.recordingMode), "", "%s", recordingModeName(sr.recordingMode).c_str());
    out.add("Bandwidth", sr.bandwidth, "Hz", "%.0f Hz", sr.bandwidth);
    out.add("Holding", h, "V", "%.0f mV", holding);
    out.text("Comment", sr.comment);
    out.add("Data points", int64_t(sw.dataPoints), "", "%ld", long(sw.dataPoints));
    out.add("CSlow", sw.cSlow, "F", "%.2f pF", sw.cSlow * 1e12);
    if (sw.seriesConductance != 0)
        out.add("RSeries", 1.0 / sw.seriesConductance, "Ohm", "%.3f MOhm",
                1.0 / sw.seriesConductance / 1e6);
    else
        out.add("RSeries", std::numeric_limits<double>::infinity(), "Ohm", "inf");
    out.add("RSValue", sw.rsValue, "Ohm", "%.3f MOhm", sw.rsValue / 1e6);
    out.add("rsFraction", double(amp.rsFraction), "", "%g", double(amp.rsFraction));
    out.add("rsOn", int64_t(amp.rsOn), "", "%d", int(amp.rsOn));
    out.add("cFastAmp1", double(amp.cFastAmp1), "F", "%.2f pF", double(amp.cFastAmp1) * 1e12);
    out.add("cFastAmp2", double(amp.cFastAmp2), "F", "%.2f pF", double(amp.cFastAmp2) * 1e12);
    out.add("LJ", double(amp.liquidJunction), "V", "%.3f mV", double(amp.liquidJunction) * 1000.0);
    out.add("VOffset", double(amp.vOffset), "V", "%.3f mV", double(amp.vOffset) * 1000.0);
    const double gain = 3.125e-13 / sw.secondDataScaler;  // mV/pA, as the note shows it
    out.add("Gain", gain * 1e9, "V/A", "%g mv/pA", gain);
    out.add("Temperature", sr.temperature, "degC", "%g C", sr.temperature);
    if (st != nullptr && st->record.numLeaks != 0) {
        const PulseStimulation& p = st->record;
        out.add("No. Leaks", int64_t(p.numLeaks), "", "%ld", long(p.numLeaks));
        if (p.leakDelay < 1)
            out.add("Leak delay", p.leakDelay, "s", "%.0f ms", p.leakDelay * 1000.0);
        else
            out.add("Leak delay", p.leakDelay, "s", "%.3f s", p.leakDelay);
        out.add("Leak size", p.leakSize, "", "%g", p.leakSize);
        out.add("Leak hold", negate ? -p.leakHolding : p.leakHolding, "V", "%.0f mV",
                negate ? -p.leakHolding * 1000.0 : p.leakHolding * 1000.0);
    }
    if (sr.internalSolution != 0)
        out.add("int. Solution", int64_t(sr.internalSolution), "", "%ld", long(sr.internalSolution));
    if (sr.externalSolution != 0)
        out.add("ext. Solution", int64_t(sr.externalSolution), "", "%ld", long(sr.externalSolution));
    if (st != nullptr) out.text("Stimulation", st->record.name);
    return out.take();
}

}  // namespace heka::pulse
