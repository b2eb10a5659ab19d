// Wave names and wave notes, byte for byte.
#include <cstring>
#include <string>

#include "src/frame/errors.h"
#include "src/heka/pm/metadata.h"
#include "src/ops/pm_notes.h"
#include "tests/loadpm/loadpm_fixture.h"

namespace {

TEST(TraceWaveName, MonitorLabelsLabelsAndLeadingZeros) {
    struct Case {
        const char* base;
        int g, s, w, t;
        const char* label;
        const char* name;
    } cases[] = {
        {"P", 1, 2, 3, 1, "Imon-1", "P_1_2_003_1_I1"},
        {"P", 10, 1, 12, 2, "Imon-2", "P_10_1_012_2_I2"},
        {"P", 1, 1, 1, 1, "Vmon-1", "P_1_1_001_1_V1"},
        {"P", 1, 1, 1, 2, "Vmon-2", "P_1_1_001_2_V2"},
        {"P", 1, 1, 1, 3, "Temp", "P_1_1_001_3_Temp"},
        {"Cell", 2, 3, 1234, 4, "Imon-1", "Cell_2_3_1234_4_I1"},
        {"P", 1, 1, 1, 1, "imon-1", "P_1_1_001_1_imon-1"},  // exact comparison
        {"P", 1, 1, 1, 1, "", "P_1_1_001_1_"},
        // Characters no Igor name can hold would make every load of the file fail.
        {"P", 1, 1, 1, 1, "I:\"a\";'b'", "P_1_1_001_1_I__a___b_"},
        {"P", 1, 1, 1, 1, "tab\there", "P_1_1_001_1_tab_here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceWaveName(c.base, c.g, c.s, c.w, c.t, c.label), c.name) << c.label;
    // The label field is 32 bytes wide and need not be terminated.
    char label[32];
    std::memset(label, 'x', sizeof label);
    EXPECT_EQ(TraceWaveName("P", 1, 1, 1, 1, label), "P_1_1_001_1_" + std::string(32, 'x'));
}

TEST(RecordingModeName, TableAndOutside) {
    EXPECT_EQ(pm::recordingModeName(0), "In Out    ");
    EXPECT_EQ(pm::recordingModeName(3), "Whole Cell");
    EXPECT_EQ(pm::recordingModeName(4), "C-Clamp   ");
    EXPECT_EQ(pm::recordingModeName(8), "Test Ext  ");
    EXPECT_EQ(pm::recordingModeName(9), "Unknown 9");
    EXPECT_EQ(pm::recordingModeName(255), "Unknown 255");
}

// A recording that exercises every conditional line of the note.
Recording RichRecording() {
    Node sweep = SweepNode(1, 2, 86400.0 + 3600.0 + 0.25);  // 1990-01-02 01:00:00.250
    sweep.set("timer", 65.125).set("temperature", 21.5).set("digitalIn", I(0x1A)).set("digitalOut", I(0xFF00));
    Node trace = TraceNode("Imon-1", {1, 2, 3});
    trace.set("traceCount", I(7))
        .set("recordingMode", I(3))
        .set("bandwidth", 2873.6)
        .set("cSlow", 12.345e-12)
        .set("seriesConductance", 1.0 / 8.5e6)
        .set("rsValue", 9.25e6)
        .set("dataScaler", 3.125e-13)
        .set("averageCount", I(4))
        .set("internalSolution", I(2))
        .set("externalSolution", I(9))
        .set("amplifierIndex", I(1))
        .set("linkedStimChannel", I(2));
    sweep.add(trace);
    Recording rec = OneSeries({sweep});
    // Amplifier state 1 of amplifier series 1 replaces the series record's block.
    Node amp;
    Node& amplSeries = amp.add(Node{});
    Node& state = amplSeries.add(Node{});
    state.set("amplifierState.rsFraction", 0.75)
        .set("amplifierState.rsOn", I(1))
        .set("amplifierState.cFastAmp1", 1.5e-12)
        .set("amplifierState.cFastAmp2", 0.25e-12)
        .set("amplifierState.liquidJunction", 0.0105)
        .set("amplifierState.vOffset", -0.0021);
    rec.amplifier = amp;
    Node sol;
    Node& s1 = sol.add(Node{});
    s1.set("solutionName", std::string("KCl internal"));
    Node& s2 = sol.add(Node{});
    s2.set("solutionName", std::string("CsF internal"));
    rec.solutions = sol;

    // Channel 1 has no output; channel 2 drives DA1 linked to the trace, channel 3 a digital bit.
    Node off = ChannelNode({SegmentNode(0, 0.0, 0.01)});
    off.set("outputKind", I(pm::kOutputNone));
    Node step = ChannelNode(
        {SegmentNode(0, -0.08, 0.002), SegmentNode(1, 0.0, 0.010), SegmentNode(3, -0.03, 0.005),
         SegmentNode(4, 0.01, 0.004), SegmentNode(2, 0.02, 0.001)},
        2, 1);
    step.set("holding", -0.0651).set("leakSize", -0.25).set("leakHolding", -0.0000001);
    step.children[1].set("deltaVIncrement", 0.005).set("voltageIncMode", I(0));  // p = 2: +5 mV
    step.children[2].set("storeFlag", I(0));                                     // not in the note
    step.children[3].set("deltaTIncrement", 0.001).set("durationIncMode", I(5));  // p = 2: +1 ms
    Node bit = ChannelNode({SegmentNode(0, 1.0, 0.003)}, 5);
    bit.set("outputKind", I(pm::kOutputDigitalBit)).set("digitalBit", I(3));
    Node& stim = rec.stim.children[0];
    stim = StimulationNode("IV-steps", {off, step, bit}, 3);
    stim.set("numLeaks", I(4)).set("leakDelay", 0.0125).set("dataStartSegment", I(1));
    return rec;
}

const char* const kRichNote =
    "Filename: rich.dat;\r"
    "Version: PM v2x90.5;\r"
    "Sweep time: Tue Jan 02 1990 01:00:00.250;\r"
    "Timer: 00:01:05.125;\r"
    "Group: 1 of 1;\r"
    "Series: 1 of 1;\r"
    "Sweep: 1 of 1;\r"
    "Trace: 1 of 1;\r"
    "Trace Count: 7;\r"
    "Mode: Whole Cell;\r"
    "Bandwidth: 2874 Hz;\r"
    "Holding: -65 mV;\r"
    "Comment: first cell;\r"
    "Data points: 3;\r"
    "CSlow: 12.35 pF;\r"
    "RSeries: 8.500 MOhm;\r"
    "RSValue: 9.250 MOhm;\r"
    "rsFraction: 0.75;\r"
    "rsOn: 1;\r"
    "cFastAmp1: 1.50 pF;\r"
    "cFastAmp2: 0.25 pF;\r"
    "LJ: 10.500 mV;\r"
    "VOffset: -2.100 mV;\r"
    "Gain: 1 mv/pA;\r"
    "Temperature: 21.5 C;\r"
    "No. Aver.: 4;\r"
    "int. Solution: CsF internal;\r"
    "ext. Solution: 9;\r"
    "Digital In: 0x1A;\r"
    "Digital Out: 0xFF00;\r"
    "Amplifier: 1;\r"
    "Stimulation: IV-steps;\r"
    "linked Stim Chan.: 2;\r"
    "No. Leaks: 4;\r"
    "Leak delay: 12 ms;\r"
    "StimWave: P_1_1_1_2_DA1;\r"
    "Channel: 2;\r"
    "Leak size: -0.25;\r"
    "Leak hold: 0 mV;\r"
    "Seg1: Constant;\r"
    "V1: -80 mV;\r"
    "D1: 2.00 ms;\r"
    "Seg2: Ramp;\r"
    "V2: 5 mV;\r"
    "D2: 10.00 ms;\r"
    "Seg4: SquareWave;\r"
    "V4: 10 mV;\r"
    "D4: 5.00 ms;\r"
    "Seg5: Continuous;\r"
    "V5: 20 mV;\r"
    "D5: 1.00 ms;\r"
    "StimWave: P_1_1_1_3_DigO_3;\r"
    "Channel: 3;\r"
    "Leak size: 0;\r"
    "Leak hold: 0 mV;\r"
    "Seg1: Constant;\r"
    "V1: 1000 mV;\r"
    "D1: 3.00 ms;\r";

TEST_F(LoadPMTest, NoteHoldsEveryLineInOrder) {
    std::string dat = write(RichRecording(), "rich");
    ASSERT_EQ(load("/I", dat), 0) << history();
    EXPECT_EQ(note(wave("P_1_1_001_1_I1")), kRichNote);
}

TEST_F(LoadPMTest, NoteWithoutTemplatesHasNoStimWaveLines) {
    std::string dat = write(RichRecording(), "rich");
    ASSERT_EQ(load("", dat), 0) << history();
    std::string expected = kRichNote;
    for (const char* line : {"StimWave: P_1_1_1_2_DA1;\r", "StimWave: P_1_1_1_3_DigO_3;\r"})
        expected.erase(expected.find(line), std::strlen(line));
    EXPECT_EQ(note(wave("P_1_1_001_1_I1")), expected);
}

// The conditional lines: one fixture per condition, checked by the lines that must and must not
// appear.
TEST_F(LoadPMTest, NoteConditions) {
    struct Case {
        const char* what;
        void (*change)(Recording&);
        std::vector<std::string> present, absent;
    } cases[] = {
        {"amplifier holding, in-out mode negated, tiny value written as 0",
         [](Recording& r) {
             Node& series = r.pulse.children[0].children[0];
             series.set("amplifierState.useAmplifierHolding", I(1))
                 .set("amplifierState.holdingPotential", 0.0000001);
             series.children[0].children[0].set("recordingMode", I(0));
         },
         {"Holding: 0 mV;\r", "Mode: In Out    ;\r"},
         {"Holding: -0 mV;\r"}},
        {"amplifier holding negated in on-cell mode",
         [](Recording& r) {
             Node& series = r.pulse.children[0].children[0];
             series.set("amplifierState.useAmplifierHolding", I(1))
                 .set("amplifierState.holdingPotential", 0.04);
             series.children[0].children[0].set("recordingMode", I(1));
         },
         {"Holding: -40 mV;\r"},
         {}},
        {"amplifier holding as is in voltage clamp",
         [](Recording& r) {
             Node& series = r.pulse.children[0].children[0];
             series.set("amplifierState.useAmplifierHolding", I(1))
                 .set("amplifierState.holdingPotential", 0.04);
             series.children[0].children[0].set("recordingMode", I(5));
         },
         {"Holding: 40 mV;\r", "Mode: V-Clamp   ;\r"},
         {}},
        {"no stimulus channel linked: holding 0",
         [](Recording& r) { r.pulse.children[0].children[0].children[0].children[0].set("linkedStimChannel", I(9)); },
         {"Holding: 0 mV;\r", "linked Stim Chan.: 9;\r"},
         {}},
        {"no solutions tree: numbers",
         [](Recording& r) {
             r.pulse.children[0].children[0].children[0].children[0].set("internalSolution", I(3)).set("externalSolution", I(1));
         },
         {"int. Solution: 3;\r", "ext. Solution: 1;\r"},
         {}},
        {"no averaging, no amplifier index, no leaks",
         [](Recording& r) { r.pulse.children[0].children[0].children[0].children[0].set("averageCount", I(1)); },
         {"Digital Out: 0x0;\rStimulation: IV;\rlinked Stim Chan.: 1;\rChannel: 1;\r"},
         {"No. Aver.", "Amplifier:", "No. Leaks", "Leak size", "int. Solution", "ext. Solution"}},
        {"leak delay of a second or more in seconds",
         [](Recording& r) { r.stim.children[0].set("numLeaks", I(2)).set("leakDelay", 1.5); },
         {"No. Leaks: 2;\rLeak delay: 1.500 s;\r", "Leak size: 0;\rLeak hold: 0 mV;\r"},
         {}},
        {"series conductance given",
         [](Recording& r) {
             r.pulse.children[0].children[0].children[0].children[0].set("seriesConductance", 1e-7).set("cSlow", 5e-12);
         },
         {"CSlow: 5.00 pF;\rRSeries: 10.000 MOhm;\rRSValue: 0.000 MOhm;\r"},
         {"inf"}},
        {"mode outside the table",
         [](Recording& r) { r.pulse.children[0].children[0].children[0].children[0].set("recordingMode", I(12)); },
         {"Mode: Unknown 12;\r"},
         {}},
        {"increments past the protocol's sweeps end the segment lines",
         [](Recording& r) {
             r.pulse.children[0].children[0].children[0].set("stimSweepNumber", I(3));
             r.stim.children[0].set("sweepCount", I(2));
         },
         {"Channel: 1;\r"},
         {"Seg1", "V1:"}},
    };
    for (const Case& c : cases) {
        Node sweep = SweepNode(1, 1, 100.0);
        sweep.add(TraceNode("Imon-1", {1, 2}));
        Recording rec = OneSeries({sweep});
        c.change(rec);
        std::string dat = write(std::move(rec), "cond");
        ASSERT_EQ(load("/O", dat), 0) << c.what << history();
        std::string text = note(wave(waveNames().back()));
        for (const std::string& line : c.present)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        for (const std::string& line : c.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << c.what << ": " << line;
        ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    }
}

TEST_F(LoadPMTest, NoteWithoutStimulationStopsAfterTheDigitalWords) {
    Node sweep = SweepNode(7, 1, 100.0);  // stimulation 7 does not exist
    Node trace = TraceNode("Imon-1", {1, 2});
    trace.set("amplifierIndex", I(2));
    sweep.add(trace);
    std::string dat = write(OneSeries({sweep}));
    // The trace itself does not load without its protocol.
    EXPECT_EQ(load("/I", dat), kErrReadTrace);
    EXPECT_EQ(history(), "");
    EXPECT_TRUE(waveNames().empty());
    const heka::Recording rec = openRecording(dat);
    std::string text;
    bool built = BuildTraceNote(&text, rec, 1, 1, 1, 1, "P", dat.c_str(), true);
    ASSERT_TRUE(built);
    const std::string tail = "Digital In: 0x0;\rDigital Out: 0x0;\rAmplifier: 2;\r";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("Stimulation"), std::string::npos);
}

}  // namespace
