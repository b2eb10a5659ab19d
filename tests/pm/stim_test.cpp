// Segment arithmetic: sweep order, the increment formulas, levels with their holding rules,
// durations with the data start, and the stimulus-channel search.
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;
using pmwriter::Node;

TEST(PMSweepOrder, OrdersOfAFiveSweepProtocol) {
    struct Case {
        int mode;
        int expected[5];
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5}}, {5, {1, 2, 3, 4, 5}}, {10, {1, 2, 3, 4, 5}}, {-1, {1, 2, 3, 4, 5}},
        {1, {5, 4, 3, 2, 1}}, {6, {5, 4, 3, 2, 1}},
        {2, {1, 3, 2, 5, 4}}, {7, {1, 3, 2, 5, 4}},
        {3, {5, 3, 4, 1, 2}}, {8, {5, 3, 4, 1, 2}},
        {4, {1, 5, 2, 4, 3}}, {9, {1, 5, 2, 4, 3}},
    };
    for (const Case& c : cases)
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(pm::sweepOrder(n, 5, c.mode), c.expected[n - 1]) << "mode " << c.mode << " n " << n;
    // Interleaved never passes the sweep count: the even last sweep of four maps to 4, not 5.
    EXPECT_EQ(pm::sweepOrder(4, 4, 2), 4);
}

TEST(PMIncrements, FormulasAAndB) {
    const double v0 = -0.05;
    EXPECT_DOUBLE_EQ(pm::incrementA(v0, 2.0, 0.01, 1), v0);
    EXPECT_DOUBLE_EQ(pm::incrementA(v0, 2.0, 0.01, 2), 2 * v0 + 0.01);
    EXPECT_DOUBLE_EQ(pm::incrementA(v0, 2.0, 0.01, 3), 4 * v0 + 0.02);
    EXPECT_DOUBLE_EQ(pm::incrementA(v0, 2.0, 0.01, 0), v0);
    EXPECT_DOUBLE_EQ(pm::incrementB(v0, 1.0, 0.01, 3), v0 + 0.02);
    EXPECT_DOUBLE_EQ(pm::incrementB(v0, 1.0, 0.01, 0), v0 - 0.01);  // f == 1 applies to any p
    EXPECT_DOUBLE_EQ(pm::incrementB(v0, 2.0, 0.01, 1), v0);
    EXPECT_DOUBLE_EQ(pm::incrementB(v0, 2.0, 0.01, 2), v0 + 0.01);
    EXPECT_DOUBLE_EQ(pm::incrementB(v0, 2.0, 0.01, 4), v0 + 4 * 0.01);
}

// One stimulation, one channel, the given segments; loaded as the stimulation image.
void loadStimulation(pm::Trees& trees, std::vector<Node> segments, Node channelFields = {},
                     Node stimFields = {}) {
    Node root;
    Node& stim = root.add(std::move(stimFields));
    stim.set("sweepCount", int64_t(5));
    Node& ch = stim.add(std::move(channelFields));
    ch.set("holding", -0.07);
    for (Node& s : segments) ch.add(std::move(s));
    ASSERT_EQ(pmtest::read(trees.readStimBytes(pmwriter::treeBytes(root, pmwriter::stimLevels(), true), 0)), 1);
}

Node seg(double voltage, double factor, double increment, int mode, int source = 0) {
    Node n;
    n.set("voltage", voltage).set("deltaVFactor", factor).set("deltaVIncrement", increment)
        .set("voltageIncMode", int64_t(mode)).set("voltageSource", int64_t(source))
        .set("duration", 0.02).set("deltaTFactor", 1.0);
    return n;
}

TEST_F(PMTest, SegmentLevelFollowsTheIncrementMode) {
    loadStimulation(trees, {seg(0.01, 2.0, 0.01, 0), seg(0.01, 2.0, 0.01, 5), seg(0.03, 1.0, 0.0, 0)});
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, nullptr, nullptr), 0.01);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 2, 1, 1, nullptr, nullptr), 0.03);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 3, 1, 1, nullptr, nullptr), 0.06);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(2, 2, 1, 1, nullptr, nullptr), 0.02);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(2, 3, 1, 1, nullptr, nullptr), 0.03);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(3, 4, 1, 1, nullptr, nullptr), 0.03);  // no increments
    EXPECT_EQ(trees.segmentLevel(4, 1, 1, 1, nullptr, nullptr), 0.0);          // missing
    EXPECT_EQ(trees.segmentLevel(1, 1, 2, 1, nullptr, nullptr), 0.0);
}

TEST_F(PMTest, HoldingLevelSegments) {
    Node lastIsStep = seg(-0.04, 1.0, 0.0, 0);
    loadStimulation(trees, {seg(0.5, 1.0, 0.0, 0, 1), seg(0.5, 2.0, 0.01, 0, 1), std::move(lastIsStep)});
    pm::TraceRecord trace{};
    trace.recordingMode = 3;
    pm::AmplifierStateBlock block{};
    // No trace: the stored voltage; a trace: the channel's holding; with amplifier holding, the
    // amplifier's, negated in the two on-cell/inside-out modes.
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, nullptr, &block), 0.5);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, &trace, &block), -0.07);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, &trace, nullptr), -0.07);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(2, 3, 1, 1, &trace, &block), -0.07);  // increments ignored
    block.useAmplifierHolding = 1;
    block.holdingPotential = -0.06;
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, &trace, &block), -0.06);
    trace.recordingMode = 1;
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, &trace, &block), 0.06);

    Node holdLast;
    holdLast.set("holdFromLastSegment", int64_t(1));
    loadStimulation(trees, {seg(0.5, 1.0, 0.0, 0, 1), seg(-0.04, 1.0, 0.0, 0)}, std::move(holdLast));
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, 1, &trace, &block), -0.04);
}

TEST_F(PMTest, SegmentDurationWithTheDataStart) {
    Node grow = seg(0, 1, 0, 0);
    grow.set("deltaTFactor", 1.0).set("deltaTIncrement", 0.005).set("durationIncMode", int64_t(0));
    Node growB = seg(0, 1, 0, 0);
    growB.set("deltaTFactor", 2.0).set("deltaTIncrement", 0.005).set("durationIncMode", int64_t(7));
    Node stim;
    stim.set("dataStartSegment", int64_t(2)).set("dataStartTime", 0.005);
    loadStimulation(trees, {seg(0, 1, 0, 0), seg(0, 1, 0, 0), std::move(grow), std::move(growB)}, Node{},
                    std::move(stim));
    EXPECT_EQ(trees.segmentDuration(1, 1, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(2, 1, 1, 1), 0.015);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(3, 3, 1, 1), 0.03);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(4, 3, 1, 1), 0.02 + 2 * 0.005);
    EXPECT_EQ(trees.segmentDuration(5, 1, 1, 1), 0.0);
}

TEST_F(PMTest, StimulusChannelSearch) {
    Node root;
    Node& stim = root.add(Node{});
    auto addChannel = [&](int kind, int link, int linkedTrace) {
        stim.add(Node{}).set("outputKind", int64_t(kind)).set("linkFlag", int64_t(link))
            .set("linkedTrace", int64_t(linkedTrace));
    };
    addChannel(0, 1, 2);  // no output
    addChannel(1, 0, 2);  // not linked
    addChannel(1, 1, 1);
    addChannel(3, 1, 2);
    addChannel(1, 1, 2);
    ASSERT_EQ(pmtest::read(trees.readStimBytes(pmwriter::treeBytes(root, pmwriter::stimLevels(), false), 0)), 1);
    int c = 0;
    EXPECT_EQ(trees.findStimChannel(1, 2, &c), trees.channel(1, 4));
    EXPECT_EQ(c, 4);
    EXPECT_EQ(trees.findStimChannel(1, 1, &c), trees.channel(1, 3));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(trees.findStimChannel(1, 7, nullptr), nullptr);
    EXPECT_EQ(trees.findStimChannel(2, 1, nullptr), nullptr);
}

}  // namespace
