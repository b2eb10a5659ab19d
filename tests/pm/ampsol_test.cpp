// The amplifier blocks a trace uses, and the solutions lookup.
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;
using pmwriter::Node;

// Group 1 with two series; the traces of series 1 name amplifier states 0, 1, 2 and 3.
void loadRecording(pm::Trees& trees, bool withAmplifier) {
    Node root;
    Node& g = root.add(Node{});
    for (int s = 1; s <= 2; ++s) {
        Node& series = g.add(Node{});
        series.set("amplifierState.holdingPotential", -0.01 * s).set("lockInParams.phase", 1.0 * s);
        Node& sweep = series.add(Node{});
        for (int t = 0; t < 4; ++t) sweep.add(Node{}).set("amplifierIndex", int64_t(t));
    }
    ASSERT_EQ(pmtest::read(trees.readPulseBytes(pmwriter::treeBytes(root, pmwriter::pulseLevels(), true), 0)), 1);
    if (!withAmplifier) return;
    Node amp;
    for (int s = 1; s <= 2; ++s) {
        Node& as = amp.add(Node{});
        for (int j = 1; j <= 2; ++j)
            as.add(Node{})
                .set("amplifierState.holdingPotential", -0.1 * s - 0.01 * j)
                .set("lockInParams.phase", 10.0 * s + j);
    }
    ASSERT_EQ(pmtest::read(trees.readAmplBytes(pmwriter::treeBytes(amp, pmwriter::amplLevels(), true), 0)), 1);
}

TEST_F(PMTest, AmplifierBlocksOfATrace) {
    loadRecording(trees, true);
    struct Case {
        int s, t;
        double holding, phase;
    };
    const Case cases[] = {
        {1, 1, -0.01, 1.0},   // amplifierIndex 0: the series' own blocks
        {1, 2, -0.11, 11.0},  // state 1 of amplifier series 1
        {1, 3, -0.12, 12.0},
        {1, 4, -0.01, 1.0},   // index 3 beyond the two states: the series' blocks
        {2, 2, -0.21, 21.0},  // amplifier series 2 for series 2
    };
    for (const Case& c : cases) {
        pm::AmplifierBlocks b = trees.amplifierBlocks(1, c.s, 1, c.t);
        ASSERT_NE(b.state, nullptr);
        ASSERT_NE(b.lockIn, nullptr);
        EXPECT_DOUBLE_EQ(b.state->holdingPotential, c.holding) << c.s << "," << c.t;
        EXPECT_DOUBLE_EQ(b.lockIn->phase, c.phase) << c.s << "," << c.t;
    }
    // A missing trace of an existing series: the series' blocks; a missing series: none.
    EXPECT_DOUBLE_EQ(trees.amplifierBlocks(1, 2, 1, 9).state->holdingPotential, -0.02);
    EXPECT_EQ(trees.amplifierBlocks(1, 3, 1, 1).state, nullptr);
    EXPECT_EQ(trees.amplifierBlocks(1, 3, 1, 1).lockIn, nullptr);
}

TEST_F(PMTest, WithoutAnAmplifierTreeSeriesBlocksServe) {
    loadRecording(trees, false);
    EXPECT_DOUBLE_EQ(trees.amplifierBlocks(1, 1, 1, 2).state->holdingPotential, -0.01);
    EXPECT_DOUBLE_EQ(trees.amplifierBlocks(1, 2, 1, 3).lockIn->phase, 2.0);
}

TEST_F(PMTest, SolutionLookup) {
    EXPECT_EQ(trees.solution(1), nullptr);  // not loaded
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::smallRecording(true));
    ASSERT_EQ(pmtest::read(trees.readSolutionsBytes(im.sol, 0)), 1);
    EXPECT_EQ(trees.solutionTotal(), 2);
    EXPECT_EQ(trees.chemicalTotal(), 2);
    ASSERT_NE(trees.solution(1), nullptr);
    EXPECT_STREQ(trees.solution(1)->solutionName, "K-gluconate internal");
    EXPECT_EQ(trees.solution(0), nullptr);
    EXPECT_EQ(trees.solution(3), nullptr);
}

}  // namespace
