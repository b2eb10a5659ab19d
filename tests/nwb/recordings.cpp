#include "tests/nwb/recordings.h"

#include <cmath>
#include <filesystem>

#include "src/heka/pm/records.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace nwbtest {

namespace pm = heka::pm;
using pmwriter::Node;

namespace {

constexpr double kDay = 1140861600.0;  // 2026-02-25 10:00:00 on the rig's clock (since 1990)

Node stimulation(const std::string& name, int channels, const std::string& dacUnit, bool relative, double holding,
                 double step) {
    Node st;
    st.set("name", name).set("dataStartSegment", int64_t(1)).set("sampleInterval", 1e-4).set("sweepCount", int64_t(2));
    for (int c = 1; c <= channels; ++c) {
        Node& ch = st.add(Node{});
        ch.set("linkedTrace", int64_t(c))
            .set("linkFlag", int64_t(1))
            .set("daNumber", int64_t(c - 1))
            .set("outputKind", int64_t(pm::kOutputAnalog))
            .set("holding", holding)
            .set("dacUnit", dacUnit)
            .set("stimToDac", int64_t(relative ? pm::kStimToDacRelative : 0));
        for (int k = 0; k < 3; ++k)
            ch.add(Node{})
                .set("segmentClass", int64_t(pm::kSegmentConstant))
                .set("storeFlag", int64_t(1))
                .set("voltage", k == 1 ? step : holding)
                .set("voltageSource", int64_t(k == 1 ? 0 : 1))
                .set("deltaVFactor", 1.0)
                .set("deltaVIncrement", k == 1 ? step / 4 : 0.0)
                .set("deltaTFactor", 1.0)
                .set("duration", 0.01);
    }
    return st;
}

Node& trace(Node& sweep, const std::string& label, const std::string& unit, int64_t format, double scaler, int mode,
            int amplifier, int linked) {
    Node& t = sweep.add(Node{});
    t.set("label", label)
        .set("dataFormat", format)
        .set("dataKind", int64_t(pm::kDataLittleEndian))
        .set("dataScaler", scaler)
        .set("timeOffset", 2e-4)
        .set("yUnit", unit)
        .set("xInterval", 1e-4)
        .set("recordingMode", int64_t(mode))
        .set("amplifierIndex", int64_t(amplifier))
        .set("linkedStimChannel", int64_t(linked))
        .set("bandwidth", 2900.0)
        .set("cSlow", 21e-12)
        .set("seriesConductance", 1e-7)
        .set("rsValue", 9.5e6)
        .set("pipetteResistance", 4.5e6)
        .set("sealResistance", 2.25e9)
        .set("internalSolution", int64_t(1))
        .set("externalSolution", int64_t(2));
    return t;
}

std::vector<double> wave(size_t n, double base, double step, int period) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = base + step * double(int(i) % period);
    return v;
}

Node amplifierState(double ccHolding, const std::string& serial) {
    Node state;
    state.set("amplifierState.holdingPotential", -0.07)
        .set("amplifierState.useAmplifierHolding", int64_t(1))
        .set("amplifierState.ccHolding", ccHolding)
        .set("amplifierState.serialNumber", serial)
        .set("amplifierState.rsFraction", 0.65)
        .set("amplifierState.rsOn", int64_t(1))
        .set("amplifierState.cSlowCompOn", int64_t(1))
        .set("amplifierState.cFastAmp1", 3.5e-12)
        .set("amplifierState.filterFrequency", 2900.0);
    return state;
}

}  // namespace

pmwriter::Recording richRecording(bool bigEndian) {
    pmwriter::Recording rec;
    rec.bigEndian = bigEndian;
    rec.bundleBigEndian = bigEndian;
    rec.pulse.set("versionName", std::string("v2x90.5")).set("startTime", kDay);
    rec.stim.add(stimulation("IV", 1, "mV", false, -0.07, -0.08));
    rec.stim.add(stimulation("CC step", 1, "pA", true, kStoredHolding, 2.0));
    rec.stim.add(stimulation("Pair", 2, "mV", false, -0.07, -0.05));
    double clock = 1;
    Node& a = rec.pulse.add(Node{});
    a.set("label", std::string("Cell A"));
    {
        Node& iv = a.add(Node{});
        iv.set("label", std::string("IV")).set("comment", std::string("steps"));
        for (int w = 1; w <= 2; ++w, clock += 2) {
            Node& sweep = iv.add(Node{});
            sweep.set("stimulusIndex", int64_t(1)).set("stimSweepNumber", int64_t(w)).set("time", kDay + clock);
            trace(sweep, "Imon-1", "A", pmwriter::kInt16Samples, 3.125e-13, 3, 1, 1).samples = wave(300, -500, 37, 11);
            trace(sweep, "Vmon-1", "V", pmwriter::kFloat32Samples, 1.0, 3, 1, 0).samples = wave(300, -0.07, 0.001, 7);
            trace(sweep, "Temp", "\xB0" "C", pmwriter::kInt16Samples, 0.01, 3, 1, 0).samples = wave(300, 2250, 1, 3);
            Node& leak = trace(sweep, "Leak", "A", pmwriter::kInt16Samples, 3.125e-13, 3, 1, 0);
            leak.set("dataKind", int64_t(pm::kDataLittleEndian | 0x02));
            leak.samples = wave(300, 10, 1, 5);
        }
        Node& cc = a.add(Node{});
        cc.set("label", std::string("CC step")).set("comment", std::string("current clamp"));
        Node& sweep = cc.add(Node{});
        sweep.set("stimulusIndex", int64_t(2)).set("stimSweepNumber", int64_t(1)).set("time", kDay + clock);
        clock += 2;
        trace(sweep, "Vmon-1", "V", pmwriter::kInt16Samples, 1e-4, 4, 2, 1).samples = wave(300, -650, 13, 9);
    }
    Node& b = rec.pulse.add(Node{});
    b.set("label", std::string("Cell B"));
    {
        Node& pair = b.add(Node{});
        pair.set("label", std::string("Pair"));
        Node& sweep = pair.add(Node{});
        sweep.set("stimulusIndex", int64_t(3)).set("stimSweepNumber", int64_t(1)).set("time", kDay + clock);
        trace(sweep, "Imon-1", "A", pmwriter::kInt32Samples, 1e-15, 3, 1, 1).samples = wave(300, -40000, 3001, 13);
        trace(sweep, "Imon-2", "A", pmwriter::kInt16Samples, 3.125e-13, 3, 2, 2).samples = wave(300, 100, -17, 6);
    }
    // Amplifier series 1 serves series 1 of each group, series 2 the current-clamp series.
    Node amp;
    for (int s = 1; s <= 2; ++s) {
        Node& series = amp.add(Node{});
        series.add(amplifierState(0.0, "553170"));
        series.add(amplifierState(kHoldingCurrent, "553171"));
    }
    rec.amplifier = amp;
    Node sol;
    sol.add(Node{}).set("solutionName", std::string("K-gluconate internal")).add(Node{});
    sol.add(Node{}).set("solutionName", std::string("ACSF")).add(Node{});
    rec.solutions = sol;
    return rec;
}

std::vector<Input> everyFamily(const std::string& dir) {
    std::filesystem::create_directories(dir);
    using F = Input::Family;
    std::vector<Input> out;
    out.push_back({"PatchMaster bundle", pmwriter::writeRecording(pmwriter::demoRecording(false), dir, "pm_le").dat,
                   F::kPatchMaster});
    out.push_back({"PatchMaster bundle, big-endian trees", pmwriter::writeRecording(pmwriter::demoRecording(true), dir, "pm_be").dat,
                   F::kPatchMaster});
    pmwriter::Recording separate = pmwriter::smallRecording(true);
    separate.bundle = false;
    out.push_back({"PatchMaster separate files, big-endian", pmwriter::writeRecording(separate, dir, "pm_files").dat,
                   F::kPatchMaster});
    out.push_back({"PatchMaster clamp modes and amplifiers", pmwriter::writeRecording(richRecording(false), dir, "pm_rich").dat,
                   F::kPatchMaster});
    out.push_back({"PatchMaster clamp modes, big-endian", pmwriter::writeRecording(richRecording(true), dir, "pm_rich_be").dat,
                   F::kPatchMaster});
    out.push_back({"PULSE, big-endian", pulsewriter::writeRecording(pulsewriter::sampleRecording(true), dir, "pulse_be"),
                   F::kPulse});
    out.push_back({"PULSE, little-endian", pulsewriter::writeRecording(pulsewriter::sampleRecording(false), dir, "pulse_le"),
                   F::kPulse});
    XcRecordingPlan xc = XcDemoRecording();
    WriteXcRecording(dir + "/xchart_le", xc);
    out.push_back({"X-Chart", dir + "/xchart_le.tree", F::kXChart});
    xc.bigEndian = true;
    WriteXcRecording(dir + "/xchart_be", xc);
    out.push_back({"X-Chart, big-endian tree", dir + "/xchart_be.tree", F::kXChart});
    return out;
}

}  // namespace nwbtest
