// Segment arithmetic of PULSE stimulations and the stimulus template.
#include <algorithm>
#include <cmath>
#include <limits>

#include "src/heka/pulse/trees.h"
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::Segment;
using pulsewriter::sampleRecording;
using namespace pulse;

namespace {

using PulseStim = PulseHostTest;

TEST(PulseSweepOrder, EveryMode) {
    struct Case {
        int mode, count;
        std::vector<int> positions;  // for sweeps 1, 2, ...
    } cases[] = {
        {0, 5, {1, 2, 3, 4, 5}},
        {1, 5, {5, 4, 3, 2, 1}},
        {2, 5, {1, 3, 2, 5, 4}},
        {2, 4, {1, 3, 2, 4}},  // limited to the count
        {3, 5, {5, 3, 4, 1, 2}},
        {4, 5, {1, 5, 2, 4, 3}},
        {5, 5, {1, 2, 3, 4, 5}},  // no modes above 4 here
        {9, 5, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases)
        for (size_t n = 1; n <= c.positions.size(); ++n)
            EXPECT_EQ(sweepOrder(int(n), c.count, c.mode), c.positions[n - 1])
                << "mode " << c.mode << " sweep " << n;
}

// Sweep numbers come from the file: the extremes of a 32-bit number must give a position, not
// an overflow. Positions beyond the count stop the callers' segment walks.
TEST(PulseSweepOrder, ExtremeSweepNumbersGivePositionsBeyondTheCount) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    struct Case {
        int n, count, mode;
        int64_t exact;  // the position in exact arithmetic, before it is limited to 32 bits
    } cases[] = {
        {kMin, 5, 1, 5 - int64_t(kMin) + 1},
        {kMin + 1, 5, 3, 5 - (int64_t(kMin)) + 1},
        {kMin, kMax, 4, int64_t(kMax) - int64_t(kMin) / 2 + 1},
        {kMax, kMin, 1, int64_t(kMin) - kMax + 1},
        {kMax, 5, 0, kMax},
    };
    for (const Case& c : cases) {
        int64_t limited = std::clamp<int64_t>(c.exact, kMin, kMax);
        EXPECT_EQ(sweepOrder(c.n, c.count, c.mode), limited)
            << "n " << c.n << " count " << c.count << " mode " << c.mode;
    }
}

// A one-stimulation recording whose segments the test gives.
Recording withSegments(std::vector<Segment> segments, int32_t points, double dt = 1e-4) {
    Recording rec = sampleRecording(true);
    rec.stimulations.resize(1);
    rec.stimulations[0].segments = std::move(segments);
    rec.stimulations[0].sampleInterval = dt;
    rec.stimulations[0].sweepCount = 5;
    rec.groups.resize(1);
    rec.groups[0].series.resize(1);
    auto& s = rec.groups[0].series[0];
    s.sweeps.resize(1);
    s.sweeps[0].stimulusIndex = 1;
    s.sweeps[0].trace.assign(size_t(points), 0);
    s.sweeps[0].leak.clear();
    return rec;
}

PulseSeries seriesWith(double holding, uint8_t mode) {
    PulseSeries s{};
    s.holdingPotential = holding;
    s.recordingMode = mode;
    return s;
}

TEST_F(PulseStim, LevelsAndDurations) {
    Recording rec = withSegments({{0, 0, -0.1, 0.01, 1.0, 0.01, 1.0, 0.002},
                                  {0, 1, 0.0, 0.02},
                                  {0, 0, 0.02, 0.03, 2.0, 0.0},
                                  {0, 1, 0.0, 0.04}},
                                 10);
    rec.stimulations[0].auxBlocks[0].offsetTime = 0.001;
    rec.stimulations[0].holdingIncrement = 0.01f;
    rec.groups[0].series[0].holdingPotential = -0.07;
    write(rec);
    pulse::Trees trees;
    ASSERT_TRUE(trees.readStim((dir / "rec.pgf").string()).ok());
    const PulseSeries series = seriesWith(-0.07, 3);
    // Formula A: -0.1, -0.09, -0.08.
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 1, 1, series), -0.1);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 2, 1, series), -0.09);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 3, 1, series), -0.08);
    // A factor of 2: V0 * 2^(p-1).
    EXPECT_DOUBLE_EQ(trees.segmentLevel(3, 3, 1, series), 0.08);
    // holdingSource 0: H + (p - 1) * increment.
    EXPECT_NEAR(trees.segmentLevel(2, 3, 1, series), -0.05, 1e-9);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(2, std::numeric_limits<int>::min(), 1, series),
                     -0.07 + (double(std::numeric_limits<int>::min()) - 1) * double(0.01f));
    // The first segment loses the first block's offset time; increments apply to durations.
    EXPECT_DOUBLE_EQ(trees.segmentDuration(1, 1, 1), 0.009);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(1, 3, 1), 0.01 + 2 * 0.002 - 0.001);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(2, 3, 1), 0.02);
    EXPECT_EQ(trees.segmentDuration(5, 1, 1), 0.0);
    EXPECT_EQ(trees.segmentLevel(5, 1, 1, series), 0.0);
    EXPECT_EQ(trees.segmentLevel(1, 1, 2, series), 0.0);

    // Formula B, relative levels, holding from the last segment.
    rec.stimulations[0].incrementMode = 1;
    rec.stimulations[0].relativeToHolding = 1;
    rec.stimulations[0].holdingSource = 3;
    write(rec, "b");
    ASSERT_TRUE(trees.readStim((dir / "b.pgf").string()).ok());
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, 3, 1, series), -0.1 + 2 * 0.01 - 0.07);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(3, 3, 1, series), 0.02 + 2.0 * 0.0 - 0.07);
    // Segment 2 takes the last segment's level at position 1, which is H (no relative offset
    // for holding segments).
    EXPECT_DOUBLE_EQ(trees.segmentLevel(2, 3, 1, series), -0.07);
    // Positions at the edge of 32 bits are computed in double precision.
    constexpr int kMin = std::numeric_limits<int>::min();
    EXPECT_DOUBLE_EQ(trees.segmentLevel(1, kMin, 1, series), -0.1 + (double(kMin) - 1) * 0.01 - 0.07);
    EXPECT_DOUBLE_EQ(trees.segmentDuration(1, kMin, 1), 0.01 + (double(kMin) - 1) * 0.002 - 0.001);
    // On cell: the holding level is the negated holding potential.
    const PulseSeries onCell = seriesWith(0.05, 1);
    EXPECT_DOUBLE_EQ(trees.segmentLevel(3, 1, 1, onCell), 0.02 - 0.05);
}

TEST_F(PulseStim, TemplateDrawsConstantsAndRamps) {
    Recording rec = withSegments({{0, 0, -0.07, 0.01}, {1, 0, 0.03, 0.02}, {3, 0, 0.03, 0.01}}, 450);
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/I", dat), 0);
    HostWave* w = wave("P_1_1_001_stim");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(historyHas("Stimulus Template P_1_1_001_stim loaded\r"));
    std::vector<double> v = values(w);
    ASSERT_EQ(v.size(), 450u);
    for (int j = 0; j < 100; ++j) EXPECT_EQ(v[size_t(j)], double(-0.07f)) << j;
    for (int q = 0; q < 200; ++q) EXPECT_NEAR(v[size_t(100 + q)], -0.07 + q * 0.0005, 1e-7) << q;
    for (int j = 300; j < 400; ++j) EXPECT_EQ(v[size_t(j)], double(0.03f)) << j;
    for (int j = 400; j < 450; ++j) EXPECT_EQ(v[size_t(j)], 0.0) << "after the last segment";
    EXPECT_EQ(w->type, NT_FP32);
    EXPECT_EQ(w->xStep, 1e-4);
    EXPECT_EQ(w->xUnits, "s");
    EXPECT_EQ(w->dataUnits, "V");
}

TEST_F(PulseStim, SkippedSegmentsSineAndSquare) {
    Recording rec = withSegments({{0, 0, -0.08, 0.001}, {2, 0, -0.05, 0.5}, {1, 0, 0.0, 0.001},
                                  {4, 0, 0.01, 0.0008}, {5, 0, -0.01, 0.0008}, {9, 0, 0, 0.0002},
                                  {0, 0, 0.5, 0.0001}},
                                 60, 1e-4);
    rec.stimulations[0].sineCycle = 4e-4;  // 4 points per cycle
    rec.stimulations[0].sineAmplitude = 0.002;
    rec.groups[0].series[0].recordingMode = 4;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/I/X", dat), 0);
    HostWave* w = wave("P_1_1_001_stim");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, NT_FP32) << "templates stay single precision";
    EXPECT_EQ(w->dataUnits, "A");
    std::vector<double> v = values(w);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(v[size_t(j)], double(-0.08f));
    // The ramp starts at the skipped segment's level, where the constant ended.
    EXPECT_NEAR(v[10], -0.05, 1e-7);
    EXPECT_NEAR(v[19], -0.05 + 9 * 0.005, 1e-7);
    // Sine: 4 points per cycle around 0.01.
    const double sine[4] = {0.01, 0.012, 0.01, 0.008};
    for (int q = 0; q < 8; ++q) EXPECT_NEAR(v[size_t(20 + q)], sine[q % 4], 1e-7) << q;
    // Square: two up, two down around -0.01.
    const double square[4] = {-0.008, -0.008, -0.012, -0.012};
    for (int q = 0; q < 8; ++q) EXPECT_NEAR(v[size_t(28 + q)], square[q % 4], 1e-7) << q;
    // A class above 5 draws nothing but takes its time.
    EXPECT_EQ(v[36], 0.0);
    EXPECT_EQ(v[37], 0.0);
    EXPECT_EQ(v[38], double(0.5f));
    EXPECT_EQ(v[39], 0.0);
}

TEST_F(PulseStim, ASineCycleShorterThanASampleDrawsNothing) {
    Recording rec = withSegments({{4, 0, 0.01, 0.001}}, 20);
    rec.stimulations[0].sineCycle = 5e-5;
    rec.stimulations[0].sineAmplitude = 0.002;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/I", dat), 0);
    EXPECT_EQ(values(wave("P_1_1_001_stim")), std::vector<double>(20, 0.0));
}

TEST_F(PulseStim, PositionsOutsideTheSequenceDrawNothing) {
    Recording rec = withSegments({{0, 0, 0.01, 0.001}}, 20);
    rec.stimulations[0].sweepCount = 2;
    rec.groups[0].series[0].sweeps[0].stimSweepNumber = 3;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/I", dat), 0);
    EXPECT_EQ(values(wave("P_1_1_001_stim")), std::vector<double>(20, 0.0));
}

TEST_F(PulseStim, AnOverwrittenTemplateKeepsNoStaleTail) {
    Recording longer = withSegments({{0, 0, 0.02, 0.002}}, 20);
    Recording shorter = withSegments({{0, 0, 0.04, 0.001}}, 20);
    ASSERT_EQ(loadPulse("/I", write(longer, "a")), 0);
    ASSERT_EQ(loadPulse("/I/O/Q", write(shorter, "b")), 0);
    std::vector<double> v = values(wave("P_1_1_001_stim"));
    for (int j = 0; j < 10; ++j) EXPECT_EQ(v[size_t(j)], double(0.04f));
    for (int j = 10; j < 20; ++j) EXPECT_EQ(v[size_t(j)], 0.0);
}

}  // namespace
