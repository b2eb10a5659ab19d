// Views of a trace's stored samples in place in the mapped data file: the bytes readRaw gives,
// only where the file holds them that way, and valid for as long as someone holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"
#include "tests/heka/fixture.h"
#include "tools/writer/pm_load_seeds.h"

namespace {

using heka::Recording;
using heka::TraceRef;
using hekatest::opened;
using hekatest::Scratch;

std::vector<TraceRef> everyTrace(const Recording& rec) {
    std::vector<TraceRef> out;
    for (int g = 1; g <= rec.groupCount(); ++g)
        for (int s = 1; s <= rec.seriesCount(g); ++s)
            for (int w = 1; w <= rec.sweepCount(g, s); ++w)
                for (int t = 1; t <= rec.traceCount(g, s, w); ++t) out.push_back({g, s, w, t});
    return out;
}

std::vector<std::byte> rawCopy(const Recording& rec, const TraceRef& t) {
    const heka::TraceInfo info = *rec.trace(t);
    std::vector<std::byte> out(size_t(info.points) * size_t(heka::bytesPerSample(info.format)));
    const heka::Status s = rec.readRaw(t, 0, out);
    EXPECT_TRUE(s.ok()) << s.detail;
    return out;
}

bool sameBytes(std::span<const std::byte> view, const std::vector<std::byte>& copy) {
    return view.size() == copy.size() && std::memcmp(view.data(), copy.data(), copy.size()) == 0;
}

// The views of every trace of a recording: a view for each trace stored contiguously in the
// machine's (little-endian) order, readRaw's bytes; none for the others.
struct Views {
    int viewed = 0, bigEndian = 0, interleaved = 0, wrong = 0;
};
Views viewsOf(const Recording& rec) {
    Views v;
    for (const TraceRef& t : everyTrace(rec)) {
        const heka::TraceInfo info = *rec.trace(t);
        const bool big = info.byteOrder == heka::ByteOrder::kBigEndian;
        const heka::pm::Trees* pm = rec.patchMaster();
        const bool interleaved = pm && pm->trace(t.group, t.series, t.sweep, t.trace)->record.interleaveSize > 0;
        v.bigEndian += big;
        v.interleaved += interleaved;
        const heka::SampleView view = rec.rawView(t);
        const bool expected = !big && !interleaved;
        if (view.empty() == expected || bool(view.owner) != expected) {
            ADD_FAILURE() << t.group << "/" << t.series << "/" << t.sweep << "/" << t.trace
                          << (expected ? ": no view" : ": a view");
            ++v.wrong;
        }
        if (view.empty()) continue;
        ++v.viewed;
        EXPECT_TRUE(sameBytes(view.bytes, rawCopy(rec, t)))
            << t.group << "/" << t.series << "/" << t.sweep << "/" << t.trace;
    }
    return v;
}

TEST(RecordingView, ContiguousSamplesInTheMachinesOrderAreViewedInPlace) {
    Scratch dir;
    // PatchMaster's demo: every sample format, and a series of big-endian samples.
    Views pm;
    for (bool big : {false, true}) {
        const Recording rec =
            opened(pmwriter::writeRecording(pmwriter::demoRecording(big), dir.path().string(), big ? "big" : "le").dat);
        const Views v = viewsOf(rec);
        pm.viewed += v.viewed;
        pm.bigEndian += v.bigEndian;
    }
    // Little-endian traces interleaved in blocks.
    const Recording interleaved =
        opened(pmwriter::writeRecording(pmwriter::interleavedRecording(), dir.path().string(), "blocks").dat);
    const Views blocks = viewsOf(interleaved);
    EXPECT_EQ(blocks.viewed, 0);
    EXPECT_EQ(blocks.bigEndian, 0);
    EXPECT_EQ(blocks.interleaved, 2);
    EXPECT_GT(pm.viewed, 0);
    EXPECT_GT(pm.bigEndian, 0);
    // PULSE's sample recording has one big-endian sweep among little-endian ones, in both
    // byte orders of its trees.
    for (bool big : {true, false}) {
        const Recording rec = opened(
            pulsewriter::writeRecording(pulsewriter::sampleRecording(big), dir.path().string(), big ? "pbig" : "ple"));
        const Views v = viewsOf(rec);
        EXPECT_GT(v.viewed, 0);
        EXPECT_GT(v.bigEndian, 0);
    }
    // X-Chart's demo: group 1 stores its samples little-endian, group 2 big-endian.
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    const Recording chart = opened(dir.file("chart.tree"));
    const Views v = viewsOf(chart);
    EXPECT_EQ(v.viewed, chart.traceCount(1, 1, 1));
    EXPECT_EQ(v.bigEndian, chart.traceCount(2, 1, 1));
    // The gap's pattern stays in the view as in readRaw.
    const heka::SampleView vmon = chart.rawView({1, 1, 1, 2});
    uint32_t bits = 0;
    ASSERT_GT(vmon.bytes.size(), 44u);
    std::memcpy(&bits, vmon.bytes.data() + 40, 4);
    EXPECT_EQ(bits, 0x72FC6F6Cu);
}

TEST(RecordingView, EveryViewSharesOneMappingThatOutlivesTheRecording) {
    Scratch dir;
    std::optional<Recording> rec =
        opened(pmwriter::writeRecording(pmwriter::demoRecording(false), dir.path().string(), "demo").dat);
    const heka::SampleView first = rec->rawView({1, 1, 1, 1});
    const heka::SampleView again = rec->rawView({1, 1, 1, 1});
    const heka::SampleView other = rec->rawView({1, 1, 2, 1});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(first.bytes.data(), again.bytes.data());
    EXPECT_EQ(first.owner, other.owner) << "one mapping of the data file";
    EXPECT_FALSE(rec->rawView({1, 1, 1, 99}).owner) << "no such trace";
    const std::vector<std::byte> expected = rawCopy(*rec, {1, 1, 1, 1});
    rec.reset();  // the data file is closed
    EXPECT_TRUE(sameBytes(first.bytes, expected));
}

TEST(RecordingView, ADataFileWhoseSizeChangedSinceTheOpenIsCopied) {
    Scratch dir;
    pmwriter::Recording plan = pmwriter::smallRecording();
    plan.bundle = false;
    const std::string dat = pmwriter::writeRecording(plan, dir.path().string(), "grown").dat;
    const Recording rec = opened(dat);
    const std::vector<std::byte> expected = rawCopy(rec, {1, 1, 1, 1});
    { std::ofstream(dat, std::ios::binary | std::ios::app) << "more samples on the way"; }
    EXPECT_TRUE(rec.rawView({1, 1, 1, 1}).empty());
    EXPECT_EQ(rawCopy(rec, {1, 1, 1, 1}), expected);
}

TEST(RecordingView, ARecordingWithoutItsDataFileHasNoViews) {
    Scratch dir;
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    std::filesystem::remove(dir.file("chart.grp"));
    const Recording rec = opened(dir.file("chart.tree"));
    EXPECT_TRUE(rec.rawView({1, 1, 1, 1}).empty());
}

// The first views race to map the file: every thread must get the one mapping.
TEST(RecordingView, ThreadsTakingTheirFirstViewsAtOnceShareOneMapping) {
    Scratch dir;
    const Recording rec =
        opened(pmwriter::writeRecording(pmwriter::demoRecording(false), dir.path().string(), "demo").dat);
    const std::vector<TraceRef> traces = everyTrace(rec);
    std::vector<std::vector<std::byte>> expected;
    for (const TraceRef& t : traces) expected.push_back(rawCopy(rec, t));
    constexpr int kThreads = 4;
    std::vector<const void*> owners(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (size_t i = 0; i < traces.size(); ++i) {
                const heka::SampleView view = rec.rawView(traces[i]);
                if (view.empty()) continue;
                owners[size_t(k)] = view.owner.get();
                wrong[size_t(k)] += !sameBytes(view.bytes, expected[i]);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(wrong[size_t(k)], 0) << "thread " << k;
        EXPECT_NE(owners[size_t(k)], nullptr);
        EXPECT_EQ(owners[size_t(k)], owners[0]) << "thread " << k;
    }
}

}  // namespace
