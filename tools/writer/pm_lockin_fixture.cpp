#include "tools/writer/pm_lockin_fixture.h"

#include <string>

namespace pmwriter {

Recording lockInRecording(const LockInFixture& f, const std::vector<double>& current) {
    Recording rec;
    rec.pulse.set("startTime", 0.0);

    Node& group = rec.pulse.add(Node{});
    group.set("label", std::string("Cell 1"));
    Node& series = group.add(Node{});
    series.set("label", std::string(f.protocolName))
        .set("lockInParams.extCalValid", int64_t(f.calibrationValid ? 1 : 0))
        .set("lockInParams.extCalPhase", f.calibrationPhase)
        .set("lockInParams.extCalAttenuation", f.calibrationAttenuation)
        .set("amplifierState.filterFrequency", f.filterFrequency);
    Node& sweep = series.add(Node{});
    sweep.set("label", std::string("Sweep 1"))
        .set("stimulusIndex", int64_t(1))
        .set("stimSweepNumber", int64_t(1))
        .set("time", f.sweepTime);
    Node& trace = sweep.add(Node{});
    trace.set("label", std::string("Imon"))
        .set("dataFormat", int64_t(f.dataFormat))
        .set("dataKind", int64_t(1))  // little-endian samples
        .set("dataScaler", 1.0)
        .set("xInterval", f.sampleInterval)
        .set("yUnit", std::string("A"))
        .set("seriesConductance", f.seriesConductance)
        .set("linkedStimChannel", int64_t(1))
        .set("leakCount", int64_t(f.leakCount));
    trace.samples = current;

    Node& stim = rec.stim.add(Node{});
    stim.set("name", std::string(f.protocolName))
        .set("dataStartSegment", int64_t(1))
        .set("sampleInterval", f.sampleInterval)
        .set("sweepCount", int64_t(1))
        .set("lockInFlag", int64_t(1));
    Node& channel = stim.add(Node{});
    channel.set("linkedTrace", int64_t(1))
        .set("linkFlag", int64_t(1))
        .set("outputKind", int64_t(1))
        .set("holding", f.holding)
        .set("sineCycle", f.cycle)
        .set("sineAmplitude", f.amplitude)
        .set("lockInReversal", f.reversal)
        .set("lockInSkipCycles", int64_t(f.skipCycles));
    auto segment = [&](int64_t segmentClass, double duration) {
        Node& s = channel.add(Node{});
        s.set("segmentClass", segmentClass)
            .set("storeFlag", int64_t(1))
            .set("voltage", f.holding)
            .set("deltaVFactor", 1.0)
            .set("duration", duration)
            .set("deltaTFactor", 1.0);
    };
    segment(0, f.before);
    segment(f.sineClass, f.sine);
    segment(0, f.after);
    return rec;
}

}  // namespace pmwriter
