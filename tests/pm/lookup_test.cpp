// Lookups by index arithmetic agree with the sibling-chain walk.
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;

// The walk: along `next` from the first element until index matches.
template <class E>
const E* walk(const E* first, int count, int i) {
    if (!first || i <= 0 || i > count) return nullptr;
    for (const E* e = first; e; e = e->next)
        if (e->index == i) return e;
    return nullptr;
}

const pm::GroupElement* walkGroup(const pm::Trees& trees, int g) {
    std::span<const pm::GroupElement> groups = trees.pulseLevels().groups;
    return walk(groups.empty() ? nullptr : groups.data(), trees.groupTotal(), g);
}
const pm::SeriesElement* walkSeries(const pm::Trees& trees, int g, int s) {
    const pm::GroupElement* p = walkGroup(trees, g);
    return p ? walk(p->firstChild, p->childCount, s) : nullptr;
}
const pm::SweepElement* walkSweep(const pm::Trees& trees, int g, int s, int w) {
    const pm::SeriesElement* p = walkSeries(trees, g, s);
    return p ? walk(p->firstChild, p->childCount, w) : nullptr;
}
const pm::TraceElement* walkTrace(const pm::Trees& trees, int g, int s, int w, int t) {
    const pm::SweepElement* p = walkSweep(trees, g, s, w);
    return p ? walk(p->firstChild, p->childCount, t) : nullptr;
}

TEST_F(PMTest, IndexLookupsAgreeWithTheWalk) {
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::demoRecording(true));
    ASSERT_EQ(pmtest::read(trees.readPulseBytes(im.pul, 0)), 1);
    ASSERT_EQ(pmtest::read(trees.readStimBytes(im.pgf, 0)), 1);
    int found = 0;
    for (int g = -1; g <= trees.groupTotal() + 1; ++g) {
        ASSERT_EQ(trees.group(g), walkGroup(trees, g));
        for (int s = -1; s <= trees.seriesCount(g) + 1; ++s) {
            ASSERT_EQ(trees.series(g, s), walkSeries(trees, g, s));
            for (int w = -1; w <= trees.sweepCount(g, s) + 1; ++w) {
                ASSERT_EQ(trees.sweep(g, s, w), walkSweep(trees, g, s, w));
                for (int t = -1; t <= trees.traceCount(g, s, w) + 1; ++t) {
                    const pm::TraceElement* e = trees.trace(g, s, w, t);
                    ASSERT_EQ(e, walkTrace(trees, g, s, w, t)) << g << s << w << t;
                    if (e) {
                        ++found;
                        EXPECT_EQ(e->ancestors[0], g);
                        EXPECT_EQ(e->ancestors[1], s);
                        EXPECT_EQ(e->ancestors[2], w);
                        EXPECT_EQ(e->index, t);
                    }
                }
            }
        }
    }
    EXPECT_EQ(found, trees.traceTotal());
    EXPECT_EQ(found, 2 * (10 + 3 + 2 + 10 + 4));
    for (int i = 1; i <= trees.stimulationTotal(); ++i)
        for (int c = 1; c <= trees.channelCount(i); ++c)
            for (int k = 0; k <= trees.segmentCount(i, c) + 1; ++k) {
                const pm::SegmentElement* e = trees.segment(i, c, k);
                EXPECT_EQ(e, walk(trees.channel(i, c)->firstChild, trees.segmentCount(i, c), k));
                if (e) {
                    EXPECT_EQ(e->ancestors[0] * 10 + e->ancestors[1], i * 10 + c);
                }
            }
    EXPECT_EQ(trees.stimulation(trees.stimulationTotal() + 1), nullptr);
    EXPECT_EQ(trees.channel(1, 2), nullptr);
}

TEST_F(PMTest, CountsOfMissingParentsAreZero) {
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::smallRecording(false));
    ASSERT_EQ(pmtest::read(trees.readPulseBytes(im.pul, 0)), 1);
    EXPECT_EQ(trees.seriesCount(1), 2);
    EXPECT_EQ(trees.sweepCount(1, 2), 3);
    EXPECT_EQ(trees.traceCount(1, 2, 3), 2);
    EXPECT_EQ(trees.seriesCount(2), 0);
    EXPECT_EQ(trees.sweepCount(1, 3), 0);
    EXPECT_EQ(trees.traceCount(1, 2, 4), 0);
    ASSERT_NE(trees.root(), nullptr);
    EXPECT_STREQ(trees.root()->versionName, "v2x91 velmora demo");
    trees = pm::Trees{};
    EXPECT_EQ(trees.root(), nullptr);
    EXPECT_EQ(trees.group(1), nullptr);
    EXPECT_EQ(trees.trace(1, 1, 1, 1), nullptr);
}

}  // namespace

namespace {

TEST_F(PMTest, BenchmarkTreeOfAnyTraceCount) {
    for (int64_t n : {1, 19, 21, 1234}) {
        for (bool big : {false, true}) {
            ASSERT_EQ(pmtest::read(trees.readPulseBytes(pmwriter::bigPulseTreeBytes(n, big), 0)), 1) << n;
            EXPECT_EQ(trees.traceTotal(), n);
            EXPECT_EQ(trees.groupTotal(), (n + 199) / 200);
            int64_t seen = 0;
            for (const pm::TraceElement& t : trees.pulseLevels().traces) {
                ASSERT_EQ(trees.trace(t.ancestors[0], t.ancestors[1], t.ancestors[2], t.index), &t);
                EXPECT_EQ(t.record.dataOffset, seen++ * 2000);
            }
            EXPECT_EQ(trees.sweep(1, 1, 1)->record.stimSweepNumber, 1);
        }
    }
}

}  // namespace
