// Lookups by index arithmetic agree with the sibling-chain walk, and the sample byte order that
// the trace lookup leaves behind.
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;

// The walk: along `next` from the first element until index matches.
template <class E>
E* walk(E* first, int count, int i) {
    if (!first || i <= 0 || i > count) return nullptr;
    for (E* e = first; e; e = e->next)
        if (e->index == i) return e;
    return nullptr;
}

pm::GroupElement* walkGroup(int g) {
    return walk(pm::gGroup.empty() ? nullptr : pm::gGroup.data(), pm::groupTotal, g);
}
pm::SeriesElement* walkSeries(int g, int s) {
    pm::GroupElement* p = walkGroup(g);
    return p ? walk(p->firstChild, p->childCount, s) : nullptr;
}
pm::SweepElement* walkSweep(int g, int s, int w) {
    pm::SeriesElement* p = walkSeries(g, s);
    return p ? walk(p->firstChild, p->childCount, w) : nullptr;
}
pm::TraceElement* walkTrace(int g, int s, int w, int t) {
    pm::SweepElement* p = walkSweep(g, s, w);
    return p ? walk(p->firstChild, p->childCount, t) : nullptr;
}

TEST_F(PMTest, IndexLookupsAgreeWithTheWalk) {
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::demoRecording(true));
    ASSERT_EQ(pm::ReadPMPulseTreeBytes(im.pul, 0), 1);
    ASSERT_EQ(pm::ReadPMStimTreeBytes(im.pgf, 0), 1);
    int found = 0;
    for (int g = -1; g <= pm::groupTotal + 1; ++g) {
        ASSERT_EQ(pm::group(g), walkGroup(g));
        for (int s = -1; s <= pm::seriesCount(g) + 1; ++s) {
            ASSERT_EQ(pm::series(g, s), walkSeries(g, s));
            for (int w = -1; w <= pm::sweepCount(g, s) + 1; ++w) {
                ASSERT_EQ(pm::sweep(g, s, w), walkSweep(g, s, w));
                for (int t = -1; t <= pm::traceCount(g, s, w) + 1; ++t) {
                    pm::TraceElement* e = pm::trace(g, s, w, t);
                    ASSERT_EQ(e, walkTrace(g, s, w, t)) << g << s << w << t;
                    if (e) {
                        ++found;
                        EXPECT_EQ(e->groupIndex, g);
                        EXPECT_EQ(e->seriesIndex, s);
                        EXPECT_EQ(e->sweepIndex, w);
                        EXPECT_EQ(e->index, t);
                    }
                }
            }
        }
    }
    EXPECT_EQ(found, pm::traceTotal);
    EXPECT_EQ(found, 2 * (10 + 3 + 2 + 10 + 4));
    for (int i = 1; i <= pm::stimulationTotal; ++i)
        for (int c = 1; c <= pm::channelCount(i); ++c)
            for (int k = 0; k <= pm::segmentCount(i, c) + 1; ++k) {
                pm::SegmentElement* e = pm::segment(i, c, k);
                EXPECT_EQ(e, walk(pm::channel(i, c)->firstChild, pm::segmentCount(i, c), k));
                if (e) {
                    EXPECT_EQ(e->stimulationIndex * 10 + e->channelIndex, i * 10 + c);
                }
            }
    EXPECT_EQ(pm::stimulation(pm::stimulationTotal + 1), nullptr);
    EXPECT_EQ(pm::channel(1, 2), nullptr);
}

TEST_F(PMTest, TraceLookupSetsTheSampleByteOrder) {
    // Demo group 2 series 1 has big-endian samples; group 1 little-endian, in a big-endian tree.
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::demoRecording(true));
    ASSERT_EQ(pm::ReadPMPulseTreeBytes(im.pul, 0), 1);
    ASSERT_NE(pm::trace(1, 1, 1, 1), nullptr);
    EXPECT_EQ(pm::sampleSwap, 0);
    ASSERT_NE(pm::trace(2, 1, 1, 2), nullptr);
    EXPECT_EQ(pm::sampleSwap, 1);
    EXPECT_EQ(pm::trace(2, 1, 1, 3), nullptr);  // nothing found: the setting stays
    EXPECT_EQ(pm::sampleSwap, 1);
    EXPECT_EQ(pm::trace(1, 1, 99, 1), nullptr);
    EXPECT_EQ(pm::sampleSwap, 1);
    ASSERT_NE(pm::trace(1, 3, 2, 1), nullptr);
    EXPECT_EQ(pm::sampleSwap, 0);
}

TEST_F(PMTest, CountsOfMissingParentsAreZero) {
    pmwriter::Images im = pmwriter::recordingImages(pmwriter::smallRecording(false));
    ASSERT_EQ(pm::ReadPMPulseTreeBytes(im.pul, 0), 1);
    EXPECT_EQ(pm::seriesCount(1), 2);
    EXPECT_EQ(pm::sweepCount(1, 2), 3);
    EXPECT_EQ(pm::traceCount(1, 2, 3), 2);
    EXPECT_EQ(pm::seriesCount(2), 0);
    EXPECT_EQ(pm::sweepCount(1, 3), 0);
    EXPECT_EQ(pm::traceCount(1, 2, 4), 0);
    ASSERT_NE(pm::root(), nullptr);
    EXPECT_STREQ(pm::root()->versionName, "v2x91 velmora demo");
    pm::ReleasePMPulseTree();
    EXPECT_EQ(pm::root(), nullptr);
    EXPECT_EQ(pm::group(1), nullptr);
    EXPECT_EQ(pm::trace(1, 1, 1, 1), nullptr);
}

}  // namespace

namespace {

TEST_F(PMTest, BenchmarkTreeOfAnyTraceCount) {
    for (int64_t n : {1, 19, 21, 1234}) {
        for (bool big : {false, true}) {
            ASSERT_EQ(pm::ReadPMPulseTreeBytes(pmwriter::bigPulseTreeBytes(n, big), 0), 1) << n;
            EXPECT_EQ(pm::traceTotal, n);
            EXPECT_EQ(pm::groupTotal, (n + 199) / 200);
            int64_t seen = 0;
            for (const pm::TraceElement& t : pm::gTrace) {
                ASSERT_EQ(pm::trace(t.groupIndex, t.seriesIndex, t.sweepIndex, t.index), &t);
                EXPECT_EQ(t.record.dataOffset, seen++ * 2000);
            }
            EXPECT_EQ(pm::sweep(1, 1, 1)->record.stimSweepNumber, 1);
        }
    }
}

}  // namespace
