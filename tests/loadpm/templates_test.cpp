// Stimulus template waves: names, segment classes, increments, data start, history lines.
#include <cmath>

#include "src/ops/pm_templates.h"
#include "tests/loadpm/loadpm_fixture.h"

namespace {

// One sweep of one trace of `points` samples, stimulation 1 with the given channels.
Recording WithChannels(std::vector<Node> channels, int points = 400, int stimSweep = 1,
                       int sweepCount = 1) {
    Node sweep = SweepNode(1, stimSweep, 50.0);
    sweep.add(TraceNode("Imon-1", std::vector<double>(size_t(points), 1.0)));
    Recording rec = OneSeries({sweep});
    rec.pulse.set("startTime", 20.0);
    rec.stim.children[0] = StimulationNode("IV", std::move(channels), sweepCount);
    return rec;
}

int CountOf(const std::vector<double>& v, double x) {
    int n = 0;
    for (double y : v) n += y == static_cast<float>(x);
    return n;
}

TEST_F(LoadPMTest, TwoChannelsTwoWavesAndTheirHistoryLines) {
    Node a = ChannelNode({SegmentNode(0, -0.02, 0.01)});
    Node b = ChannelNode({SegmentNode(0, 1.0, 0.01)}, 2);
    b.set("outputKind", I(pm::kOutputDigitalWord));
    std::string dat = write(WithChannels({a, b}, 200));
    ASSERT_EQ(load("/I/T", dat), 0);
    EXPECT_EQ(history(),
              "Raw Data \"P_1_1_001_1_I1\" loaded,   200 samples\r"
              "Stimulus Template \"P_1_1_1_1_DA0\" loaded\r"
              "Stimulus Template \"P_1_1_1_2_DigOut\" loaded\r");
    std::string names;
    ASSERT_EQ(BuildStimTemplates(openRecording(dat), "P", 1, 1, 1, 1, 30.0, 1, &names), 1);
    EXPECT_EQ(names, "P_1_1_1_1_DA0;P_1_1_1_2_DigOut;");
    HostWave* w = wave("P_1_1_1_1_DA0");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, NT_FP32);
    EXPECT_EQ(w->points, 200);
    EXPECT_DOUBLE_EQ(w->xStart, 30.0);  // sweep time 50 - start 20, without the trace's offset
    EXPECT_DOUBLE_EQ(w->xStep, 1e-4);
    EXPECT_EQ(w->xUnits, "s");
    EXPECT_EQ(w->dataUnits, "V");
    // 10 ms at 0.1 ms: 100 points; the rest keeps the host's zero.
    std::vector<double> v = values(w);
    EXPECT_EQ(CountOf(v, -0.02), 100);
    EXPECT_EQ(CountOf(v, 0.0), 100);
    EXPECT_EQ(v[99], static_cast<float>(-0.02));
    EXPECT_EQ(v[100], 0.0f);
    // Quiet: the waves are made, nothing is printed.
    ASSERT_EQ(load("/I/Q/O", dat), 0);
    EXPECT_EQ(history(), "");
    EXPECT_NE(wave("P_1_1_1_2_DigOut"), nullptr);
}

TEST_F(LoadPMTest, SegmentLengthsRoundHalfUp) {
    for (auto [duration, points] : {std::pair{0.010, 100}, {0.01004, 100}, {0.01006, 101}}) {
        std::string dat = write(WithChannels({ChannelNode(
            {SegmentNode(0, 0.5, duration), SegmentNode(0, -0.5, 0.02)})}));
        ASSERT_EQ(load("/I/O", dat), 0);
        std::vector<double> v = values(wave("P_1_1_1_1_DA0"));
        EXPECT_EQ(CountOf(v, 0.5), points) << duration;
        // The next segment starts at round(elapsed / dt).
        EXPECT_EQ(v[size_t(points)], -0.5f) << duration;
    }
}

TEST_F(LoadPMTest, SegmentClasses) {
    Node channel = ChannelNode({SegmentNode(1, -0.01, 0.0004),   // ramp from holding -70 mV, 4 points
                                SegmentNode(3, -0.01, 0.0006),   // sine: cycle 0.3 ms = 3 points
                                SegmentNode(4, 0.02, 0.0008),    // square: 4-point cycles
                                SegmentNode(2, 0.03, 0.0002),    // continuous
                                SegmentNode(9, 0.04, 0.0002),    // unknown class: nothing
                                SegmentNode(0, 0.05, 0.0001)});
    // 0.0003 / 1e-4 is just below 3 and would truncate to 2 points.
    channel.set("sineCycle", 0.00031).set("sineAmplitude", 0.005);
    Recording rec = WithChannels({channel}, 30);
    rec.stim.children[0].set("sampleInterval", 1e-4);
    // The square wave uses the same cycle as the sine: G = 3, halves of 1 point.
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/I", dat), 0) << history();
    std::vector<double> v = values(wave("P_1_1_1_1_DA0"));
    ASSERT_EQ(v.size(), 30u);
    std::vector<double> expected;
    for (double level = -0.07; expected.size() < 4; level += 0.06 / 4) expected.push_back(level);
    for (int i = 0; i < 6; ++i) expected.push_back(std::sin((i % 3) * 6.2831853 / 3) * 0.005 - 0.01);
    for (int i = 0; i < 8; ++i) expected.push_back((i % 3) < 1 ? 0.025 : 0.015);
    for (int i = 0; i < 2; ++i) expected.push_back(0.03);
    for (int i = 0; i < 2; ++i) expected.push_back(0.0);
    expected.push_back(0.05);
    while (expected.size() < 30) expected.push_back(0.0);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(v[i], static_cast<float>(expected[i])) << i;
}

// Each ramp point adds the step to the one before: a product of step and index rounds
// differently (here at point 14, where the sum is 1.4e-17 and the product 0).
TEST_F(LoadPMTest, RampAddsItsStepPointByPoint) {
    Node channel = ChannelNode({SegmentNode(1, 0.084, 0.0035)});
    channel.set("holding", -0.056);
    std::string dat = write(WithChannels({channel}, 35));
    ASSERT_EQ(load("/I", dat), 0) << history();
    std::vector<double> v = values(wave("P_1_1_1_1_DA0"));
    ASSERT_EQ(v.size(), 35u);
    const double step = (0.084 - -0.056) / 35;
    double level = -0.056;
    for (size_t i = 0; i < 35; ++i, level += step) EXPECT_EQ(v[i], static_cast<float>(level)) << i;
    EXPECT_NE(v[14], 0.0);
}

TEST_F(LoadPMTest, SineCycleOfThreePointsAndSquareHalves) {
    Node channel = ChannelNode({SegmentNode(4, 0.0, 0.0008)});
    channel.set("sineCycle", 0.0004).set("sineAmplitude", 0.01);  // G = 4: two up, two down
    Node sine = ChannelNode({SegmentNode(3, 0.0, 0.0006)}, 1, 1);
    sine.set("sineCycle", 0.001).set("sineAmplitude", 1.0);  // 1 ms at 0.3 ms: G = 3
    Recording rec = WithChannels({channel, sine}, 8);
    rec.stim.children[0].set("sampleInterval", 1e-4);
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/I", dat), 0);
    std::vector<double> sq = values(wave("P_1_1_1_1_DA0"));
    std::vector<float> up = {0.01f, 0.01f, -0.01f, -0.01f, 0.01f, 0.01f, -0.01f, -0.01f};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(sq[i], up[i]) << i;
    // At 0.3 ms the same channel would have 3-point cycles: checked through a second file.
    Recording slow = WithChannels({sine}, 6);
    slow.stim.children[0].set("sampleInterval", 3e-4);
    std::string dat2 = write(std::move(slow), "slow");
    ASSERT_EQ(load("/I/O/N=S", dat2), 0);
    std::vector<double> s = values(wave("S_1_1_1_1_DA1"));
    ASSERT_EQ(s.size(), 6u);  // 0.6 ms / 0.3 ms = 2 points written
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[1], static_cast<float>(std::sin(6.2831853 / 3)));
    EXPECT_EQ(s[2], 0.0f);
}

TEST_F(LoadPMTest, IncrementsOfTheSweepAndTheDataStart) {
    Node channel = ChannelNode({SegmentNode(0, -0.08, 0.010), SegmentNode(0, -0.05, 0.004)});
    channel.children[1].set("deltaVIncrement", 0.01).set("deltaTIncrement", 0.001);
    Recording rec = WithChannels({channel}, 200, 3, 4);  // third sweep of four
    rec.stim.children[0].set("dataStartSegment", I(1)).set("dataStartTime", 0.005);
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/I", dat), 0);
    std::vector<double> v = values(wave("P_1_1_1_1_DA0"));
    // Segment 1 less the data start: 5 ms = 50 points; segment 2 at position 3: -30 mV, 6 ms.
    EXPECT_EQ(CountOf(v, -0.08), 50);
    EXPECT_EQ(CountOf(v, -0.03), 60);
    EXPECT_EQ(v[50], static_cast<float>(-0.03));

    // Data starting in segment 2: segment 1 has no points, segment 2 loses 5 ms.
    Node two = ChannelNode({SegmentNode(0, -0.08, 0.010), SegmentNode(0, -0.05, 0.020)});
    Recording later = WithChannels({two}, 300);
    later.stim.children[0].set("dataStartSegment", I(2)).set("dataStartTime", 0.005);
    std::string dat2 = write(std::move(later), "later");
    ASSERT_EQ(load("/I/O", dat2), 0);
    std::vector<double> w = values(wave("P_1_1_1_1_DA0"));
    EXPECT_EQ(CountOf(w, -0.08), 0);
    EXPECT_EQ(CountOf(w, -0.05), 150);
    EXPECT_EQ(w[0], static_cast<float>(-0.05));
}

TEST_F(LoadPMTest, OutputNamesByAmplifierKindAndOutput) {
    struct Case {
        int amplifierKind, outputKind, daNumber, bit;
        const char* name;
    } cases[] = {
        {0, 1, 0, 0, "P_1_1_1_1_DA0"},   {0, 1, 1, 0, "P_1_1_1_1_DA1"},
        {0, 1, 2, 0, "P_1_1_1_1_DA2"},   {0, 1, 3, 0, "P_1_1_1_1_StimDA"},
        {2, 1, 2, 0, "P_1_1_1_1_Stim2"}, {2, 1, 3, 0, "P_1_1_1_1_Stim1"},
        {2, 1, 1, 0, "P_1_1_1_1_DA1"},   {3, 1, 1, 0, "P_1_1_1_1_Stim3"},
        {3, 1, 0, 0, "P_1_1_1_1_DA0"},   {0, 1, 7, 0, "P_1_1_1_1_DA7"},
        {0, 2, 0, 0, "P_1_1_1_1_DigOut"}, {2, 3, 0, 5, "P_1_1_1_1_DigO_5"},
    };
    for (const Case& c : cases) {
        Node channel = ChannelNode({SegmentNode(0, 0.01, 0.001)}, 1, c.daNumber);
        channel.set("outputKind", I(c.outputKind)).set("digitalBit", I(c.bit));
        Recording rec = WithChannels({channel}, 20);
        rec.pulse.children[0].children[0].set("amplifierState.amplifierKind", I(c.amplifierKind));
        std::string dat = write(std::move(rec));
        ASSERT_EQ(load("/I", dat), 0) << c.name;
        std::string names;
        ASSERT_EQ(BuildStimTemplates(openRecording(dat), "P", 1, 1, 1, 1, 0, 1, &names), 1);
        EXPECT_EQ(names, std::string(c.name) + ";");
        EXPECT_NE(wave(c.name), nullptr) << c.name;
        EXPECT_NE(note(wave("P_1_1_001_1_I1")).find("StimWave: " + std::string(c.name) + ";\r"),
                  std::string::npos);
        ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    }
}

TEST_F(LoadPMTest, CurrentClampTemplatesAndAmplifierHolding) {
    Node channel = ChannelNode({SegmentNode(1, 2e-10, 0.0004)});
    Recording rec = WithChannels({channel}, 4);
    Node& series = rec.pulse.children[0].children[0];
    series.set("amplifierState.useAmplifierHolding", I(1)).set("amplifierState.holdingPotential", 1e-10);
    series.children[0].children[0].set("recordingMode", I(4));
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/I", dat), 0);
    HostWave* w = wave("P_1_1_1_1_DA0");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dataUnits, "A");
    // The ramp starts at the amplifier's holding level.
    EXPECT_EQ(values(w), (std::vector<double>{static_cast<float>(1e-10), static_cast<float>(1.25e-10),
                                              static_cast<float>(1.5e-10), static_cast<float>(1.75e-10)}));
}

// Where a ramp starts: the amplifier's holding (negated in the in-out and on-cell modes) or
// the channel's; and a sweep beyond the protocol's sweeps writes no segment.
TEST_F(LoadPMTest, TemplateStartLevelAndSweepsBeyondTheProtocol) {
    struct Case {
        int mode, useAmplifier, stimSweep;
        float first;
    } cases[] = {
        {0, 1, 1, -0.04f}, {1, 1, 1, -0.04f}, {2, 1, 1, 0.04f},
        {3, 0, 1, -0.07f}, {0, 0, 1, -0.07f}, {3, 0, 3, 0.0f},
    };
    for (const Case& c : cases) {
        Recording rec = WithChannels({ChannelNode({SegmentNode(1, 0.0, 0.0004)})}, 4, c.stimSweep, 2);
        Node& series = rec.pulse.children[0].children[0];
        series.set("amplifierState.useAmplifierHolding", I(c.useAmplifier))
            .set("amplifierState.holdingPotential", 0.04);
        series.children[0].children[0].set("recordingMode", I(c.mode));
        std::string dat = write(std::move(rec));
        ASSERT_EQ(load("/I/O", dat), 0) << c.mode;
        std::vector<double> v = values(wave("P_1_1_1_1_DA0"));
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0], c.first) << c.mode << " " << c.useAmplifier << " " << c.stimSweep;
        if (c.stimSweep > 2) {
            EXPECT_EQ(v, std::vector<double>(4, 0.0));
        }
    }
}

TEST_F(LoadPMTest, TooLongTemplateNameStopsTheTemplates) {
    Node a = ChannelNode({SegmentNode(0, 0.01, 0.001)});
    a.set("outputKind", I(pm::kOutputDigitalBit)).set("digitalBit", I(12));
    std::string dat = write(WithChannels({a}, 20));
    // 15 + "_1_1_1_1_DigO_12" = 31: fits; one more character does not.
    ASSERT_EQ(load("/I/N=abcdefghijklmno", dat), 0);
    EXPECT_NE(wave("abcdefghijklmno_1_1_1_1_DigO_12"), nullptr);
    EXPECT_TRUE(ui_.messageBoxes.empty());
    ASSERT_EQ(load("/I/N=abcdefghijklmnop", dat), 0);
    ASSERT_EQ(ui_.messageBoxes.size(), 1u);
    EXPECT_EQ(ui_.messageBoxes[0].caption, "TKR Error");
    EXPECT_EQ(ui_.messageBoxes[0].text,
              "The stimulation wave name \"abcdefghijklmnop_1_1_1_1_DigO_12\" excceeds the Igor "
              "wave name lenght of 31 characters");
    // The trace itself loaded; nothing is said about templates; the note has no StimWave line.
    EXPECT_EQ(history(), "Raw Data \"abcdefghijklmnop_1_1_001_1_I1\" loaded,    20 samples\r");
    EXPECT_EQ(note(wave("abcdefghijklmnop_1_1_001_1_I1")).find("StimWave"), std::string::npos);
}

TEST_F(LoadPMTest, NoTemplatesForTracesMarkedWithoutStimulus) {
    Recording rec = WithChannels({ChannelNode({SegmentNode(0, 0.01, 0.001)})}, 20);
    rec.pulse.children[0].children[0].children[0].children[0].set(
        "dataKind", I(pm::kDataLittleEndian | pm::kDataNoStimulus));
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/I", dat), 0);
    EXPECT_EQ(waveNames(), std::vector<std::string>{"P_1_1_001_1_I1"});
    EXPECT_EQ(history(), "Raw Data \"P_1_1_001_1_I1\" loaded,    20 samples\r");
}

}  // namespace
