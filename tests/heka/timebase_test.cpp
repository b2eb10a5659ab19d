// X-Chart's time base: a group's samples are placed by its time trace "t", which ticks evenly
// (every trace then has that interval and offset) or gives each sample's time itself.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "src/heka/recording.h"
#include "src/heka/xchart/timebase.h"
#include "tests/heka/fixture.h"

namespace {

using heka::Recording;
using hekatest::opened;
using hekatest::Scratch;

heka::TimeBase ticksOf(const std::vector<float>& times, double unitScale = 1) {
    return heka::xchart::checkTicks(int64_t(times.size()), unitScale, [&](int64_t first, std::span<float> out) {
        if (first < 0 || size_t(first) + out.size() > times.size()) return false;
        std::copy_n(times.begin() + first, out.size(), out.begin());
        return true;
    });
}

std::vector<float> grid(size_t n, double start, double step, const std::function<double(size_t)>& moved = {}) {
    std::vector<float> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = float(start + double(k) * step + (moved ? moved(k) : 0.0));
    return out;
}

// What storing the times of the ends as float32 may have rounded away, at most.
double roundingOf(float first, float last) {
    const float m = std::max(std::fabs(first), std::fabs(last));
    return double(std::nextafter(m, INFINITY)) - double(m);
}

TEST(XChartTimeBase, ATimeTraceTicksEvenlyWithinItsFloatRoundingOrAThousandthOfAStep) {
    const double kNaN = std::nan("");
    const struct {
        const char* what;
        std::vector<float> times;
        double unitScale;
        bool uniform;
        double interval, offset;
    } cases[] = {
        {"10 ms from 0", grid(1000, 0, 0.01), 1, true, 0.01, 0},
        {"from 1.5 s", grid(100, 1.5, 1e-4), 1, true, 1e-4, 1.5},
        {"in ms", grid(100, 0, 0.5), 1e-3, true, 0.5e-3, 0},
        // float32 cannot tell 0.1 ms apart at 50,000 s: its rounding is no unevenness.
        {"hours in, float32 coarser than a step", grid(5000, 50000, 1e-4), 1, true, 1e-4, 50000},
        {"a ten-thousandth of a step off", grid(100, 0, 0.01, [](size_t k) { return k == 50 ? 1e-6 : 0.0; }), 1,
         true, 0.01, 0},
        {"a hundredth of a step off", grid(100, 0, 0.01, [](size_t k) { return k == 50 ? 1e-4 : 0.0; }), 1, false,
         0, 0},
        {"a pause", grid(100, 0, 0.01, [](size_t k) { return k >= 60 ? 2.5 : 0.0; }), 1, false, 0, 0},
        {"a gap", grid(100, 0, 0.01, [&](size_t k) { return k == 7 ? kNaN : 0.0; }), 1, false, 0, 0},
        {"backwards", grid(100, 1, -0.01), 1, false, 0, 0},
        {"standing still", std::vector<float>(10, 3.0f), 1, false, 0, 0},
        {"one time", {0.25f}, 1, false, 0, 0},
        {"none", {}, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        const heka::TimeBase base = ticksOf(c.times, c.unitScale);
        EXPECT_EQ(base.uniform, c.uniform) << c.what;
        // As exact as the float32 times of its ends tell it.
        const double rounding = c.times.empty() ? 0 : roundingOf(c.times.front(), c.times.back()) * c.unitScale;
        EXPECT_NEAR(base.interval, c.interval, rounding / double(std::max<size_t>(c.times.size(), 2) - 1)) << c.what;
        EXPECT_NEAR(base.offset, c.offset, rounding) << c.what;
    }
    // A read that fails says nothing of the times.
    const heka::TimeBase failed =
        heka::xchart::checkTicks(10, 1, [](int64_t first, std::span<float> out) { return first + int64_t(out.size()) < 10; });
    EXPECT_FALSE(failed.uniform);
}

TEST(XChartTimeBase, EveryTraceOfAGroupTakesTheIntervalOfItsEvenTimeTrace) {
    Scratch dir;
    XcRecordingPlan plan = XcDemoRecording();
    plan.groups[1].traces[2] = XcTimeTrace(3, plan.groups[1].points, 2e-3);
    for (float& t : plan.groups[1].traces[2].samples) t += 0.125f;  // the first sample 125 ms in
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), plan));
    const Recording rec = opened(dir.file("chart.tree"));
    const struct {
        int32_t group;
        double interval, offset;
    } groups[] = {{1, 0.01, 0}, {2, 2e-3, 0.125}};
    for (const auto& g : groups) {
        const std::optional<heka::TimeBase> base = rec.timeBase(g.group);
        ASSERT_TRUE(base);
        EXPECT_TRUE(base->uniform);
        EXPECT_EQ(base->timeTrace, 3);
        EXPECT_EQ(rec.trace({g.group, 1, 1, base->timeTrace})->label, "t");
        EXPECT_NEAR(base->interval, g.interval, 1e-9);
        for (int32_t t = 1; t <= rec.traceCount(g.group, 1, 1); ++t) {
            const heka::TraceInfo info = *rec.trace({g.group, 1, 1, t});
            EXPECT_EQ(info.interval, base->interval) << g.group << "/" << t;
            EXPECT_EQ(info.timeOffset, g.offset) << g.group << "/" << t;
        }
    }
    EXPECT_FALSE(rec.timeBase(3)) << "no such group";
    EXPECT_FALSE(rec.timeBase(0));
}

TEST(XChartTimeBase, AnUnevenOrMissingTimeTraceLeavesTheIntervalToItsValues) {
    Scratch dir;
    const XcRecordingPlan plan = XcUnevenRecording();
    ASSERT_TRUE(WriteXcRecording(dir.file("uneven"), plan));
    const Recording rec = opened(dir.file("uneven.tree"));
    const std::optional<heka::TimeBase> paused = rec.timeBase(1), timeless = rec.timeBase(2);
    ASSERT_TRUE(paused && timeless);
    EXPECT_FALSE(paused->uniform);
    EXPECT_EQ(paused->timeTrace, 3);
    EXPECT_FALSE(timeless->uniform);
    EXPECT_EQ(timeless->timeTrace, 0);
    for (int32_t g : {1, 2})
        for (int32_t t = 1; t <= rec.traceCount(g, 1, 1); ++t) {
            EXPECT_EQ(rec.trace({g, 1, 1, t})->interval, 0) << g << "/" << t;
            EXPECT_EQ(rec.trace({g, 1, 1, t})->timeOffset, 0) << g << "/" << t;
        }
    // The times of the samples are the time trace's values.
    std::vector<double> times(size_t(rec.trace({1, 1, 1, 3})->points));
    ASSERT_TRUE(rec.read({1, 1, 1, 3}, 0, std::span<double>(times)).ok());
    EXPECT_DOUBLE_EQ(times[33] - times[32], double(plan.groups[0].traces[2].samples[33] - plan.groups[0].traces[2].samples[32]));
    EXPECT_GT(times[32] - times[31], 2.5);
}

TEST(XChartTimeBase, OnlyXChartHasOne) {
    Scratch dir;
    const Recording pm = opened(pmwriter::writeRecording(pmwriter::smallRecording(), dir.path().string(), "small").dat);
    EXPECT_FALSE(pm.timeBase(1));
    EXPECT_GT(pm.trace({1, 1, 1, 1})->interval, 0);
}

// The first asks race to check a group's time trace: each thread must see the one result.
TEST(XChartTimeBase, ThreadsAskingAtOnceSeeOneCheck) {
    Scratch dir;
    XcRecordingPlan plan = XcDemoRecording();
    for (XcGroupPlan& g : plan.groups) {
        g.points = 200000;
        for (XcTracePlan& t : g.traces) t.samples.resize(size_t(g.points), 1.0f);
        g.traces[2] = XcTimeTrace(3, g.points, 1e-4);
    }
    ASSERT_TRUE(WriteXcRecording(dir.file("long"), plan));
    const Recording rec = opened(dir.file("long.tree"));
    constexpr int kThreads = 4;
    std::vector<double> intervals(kThreads * 2);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (int g = 1; g <= 2; ++g) {
                const int32_t group = (g + k) % 2 + 1;
                intervals[size_t(k * 2 + group - 1)] = rec.trace({group, 1, 1, 1})->interval;
            }
        });
    for (std::thread& t : threads) t.join();
    for (double interval : intervals) EXPECT_EQ(interval, intervals[0]);
    EXPECT_NEAR(intervals[0], 1e-4, 1e-10);
}

}  // namespace
