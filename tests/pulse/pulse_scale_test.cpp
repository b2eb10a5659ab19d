// PULSE trees of many tiny records, as a hostile or merely odd file holds them: refused or read
// in bounded time and memory, and walked linearly by the lookups, the loaders and the
// stimulus-name walk.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "src/frame/errors.h"
#include "src/frame/report.h"
#include "tests/deadline.h"
#include "tests/pulse/pulse_fixture.h"
#include "tests/pulse/pulse_host_fixture.h"

using namespace pulse;
using pulsewriter::Recording;

namespace {

constexpr int32_t kZeroRecords = (20 << 20) / 4;  // 20 MiB of child counts and nothing else

// Peak resident memory of this process so far, in MiB.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Recording zeroSized() {
    Recording rec = pulsewriter::sampleRecording(true);
    for (int32_t& size : rec.pulSizes) size = 0;
    for (int32_t& size : rec.pgfSizes) size = 0;
    return rec;
}

// The .pul of one series of `sweeps` one-point sweeps in records of 46 bytes (4 MB for 80,000).
Recording onePointSweeps() {
    Recording rec = pulsewriter::sampleRecording(true);
    rec.pulSizes[3] = 46;
    rec.groups[0].series[0].sweeps[0].dataPoints = 1;
    rec.groups[0].series[0].sweeps[0].dataOffset = 0;
    return rec;
}

class PulseScale : public PulseTreeTest {};

// Each record of size 0 would become hundreds of bytes of image: 20 MiB of them once held
// 1.6 GB. They are refused after the counting pass, before anything of that size exists.
TEST_F(PulseScale, ZeroSizeRecordsAreRefusedInBoundedTimeAndMemory) {
    const std::string pul = dir.file("zero.pul"), pgf = dir.file("zero.pgf");
    ASSERT_TRUE(pulsewriter::writeFile(pul, pulsewriter::repeatedPulBytes(zeroSized(), kZeroRecords, 0)));
    ASSERT_TRUE(pulsewriter::writeFile(pgf, pulsewriter::repeatedPgfBytes(zeroSized(), kZeroRecords, 0)));
    struct Case {
        const char* what;
        heka::Status (Trees::*read)(std::string_view, int);
        const std::string& path;
        int code;
    } cases[] = {
        {".pul of empty series", &Trees::readPulse, pul, kErrOpenPul},
        {".pgf of empty stimulations", &Trees::readStim, pgf, kErrOpenPgf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostExperiment().history.clear();
        const double before = peakMiB();
        const auto start = std::chrono::steady_clock::now();
        const heka::Status status = (trees.*c.read)(c.path, c.code);
        EXPECT_FALSE(status.ok());
        EXPECT_LT(secondsSince(start), 5.0);
        // The file's bytes and little else: far below the image the records claim.
        EXPECT_LT(peakMiB() - before, 96.0);
        EXPECT_TRUE(trees.pulseLevels().groups.empty() && trees.pulseLevels().series.empty() &&
                    trees.stimLevels().stimulations.empty());
        // A refused tree is not memory that ran out: the operation's own code.
        EXPECT_EQ(status.code, c.code);
        printNotices(status.notices);  // as the module tells them
        EXPECT_NE(hostExperiment().history.find("Error: the tree of '" + c.path + "' would take more than"),
                  std::string::npos)
            << hostExperiment().history;
    }
}

TEST_F(PulseScale, ManyEmptySeriesAndOnePointSweepsAreWalkedLinearly) {
    // 200,000 series of 4 bytes each (800 KB) and 80,000 sweeps of 46 bytes (4 MB): every
    // lookup once took time proportional to its index.
    Recording empty = pulsewriter::sampleRecording(true);
    empty.pulSizes[2] = 0;
    const std::string series = dir.file("series.pul"), sweeps = dir.file("sweeps.pul");
    ASSERT_TRUE(pulsewriter::writeFile(series, pulsewriter::repeatedPulBytes(empty, 200000, 0)));
    ASSERT_TRUE(pulsewriter::writeFile(sweeps, pulsewriter::repeatedPulBytes(onePointSweeps(), 1, 80000)));

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(trees.readPulse(series).ok());
    ASSERT_EQ(trees.group(1)->childCount, 200000);
    int64_t found = 0;
    for (int s = 1; s <= 200000; ++s) {
        const SeriesElement* e = trees.series(1, s);
        found += e != nullptr && e->index == s && e->childCount == 0;
    }
    EXPECT_EQ(found, 200000);
    EXPECT_EQ(trees.sweep(1, 200000, 1), nullptr);
    EXPECT_LT(secondsSince(start), 5.0);

    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(trees.readPulse(sweeps).ok());
    ASSERT_EQ(trees.rootImage().sweepTotal, 80000);
    found = 0;
    for (int w = 1; w <= 80000; ++w) {
        const SweepElement* e = trees.sweep(1, 1, w);
        found += e != nullptr && e->index == w && e->record.dataPoints == 1;
    }
    EXPECT_EQ(found, 80000);
    EXPECT_LT(secondsSince(start), 5.0);
}

class PulseScaleLoad : public PulseHostTest {};

// The operations over the same files: the stimulus-name walk of /A=1 over 200,000 series, the
// load of 80,000 sweeps, and the zero-size trees refused with the reason in the history.
TEST_F(PulseScaleLoad, OperationsOverHugeCountsFinishInBoundedTime) {
    const std::string stem = (dir / "big").string();
    Recording empty = pulsewriter::sampleRecording(true);
    empty.pulSizes[2] = 0;
    pulsewriter::layoutData(empty);
    ASSERT_TRUE(pulsewriter::writeFile(stem + ".pul", pulsewriter::repeatedPulBytes(empty, 200000, 0)));
    ASSERT_TRUE(pulsewriter::writeFile(stem + ".pgf", pulsewriter::pgfBytes(empty)));
    ASSERT_TRUE(pulsewriter::writeFile(stem + ".dat", {0x12, 0x34}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loadPulse("/A=1", stem + ".dat"), 0);
    EXPECT_EQ(strVar("S_HekaStimString"), "");  // no series has a first sweep
    EXPECT_LT(secondsSince(start), 10.0);

    Recording points = onePointSweeps();
    pulsewriter::layoutData(points);
    ASSERT_TRUE(pulsewriter::writeFile(stem + ".pul", pulsewriter::repeatedPulBytes(points, 1, 20000)));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(loadPulse("/A=1/B=1/Q", stem + ".dat"), 0);
    EXPECT_NE(wave("P_1_1_20000"), nullptr);
    EXPECT_EQ(strVar("S_HekaStimString"), "IV");
    EXPECT_LT(secondsSince(start), 20.0);

    ASSERT_TRUE(pulsewriter::writeFile(stem + ".pul", pulsewriter::repeatedPulBytes(zeroSized(), kZeroRecords, 0)));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(loadPulse("", stem + ".dat"), kErrOpenPul);
    EXPECT_TRUE(historyHas("it is not read.\r")) << history();
    EXPECT_LT(secondsSince(start), 5.0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Memory that runs out while a tree within the budget is read is reported as what it is: the
// host's out-of-memory code, not "Cannot open PUL file". (AddressSanitizer needs more address
// space than any such limit leaves, so the sanitized run skips this.)
TEST_F(PulseScale, MemoryThatRunsOutIsReportedAsSuch) {
    if (kSanitized) GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    // 200,000 sweeps of 12 bytes: 3.2 MB of file for some 30 MB of image, within the budget.
    Recording small = pulsewriter::sampleRecording(true);
    small.pulSizes[3] = 12;
    const std::string pul = dir.file("small.pul");
    ASSERT_TRUE(pulsewriter::writeFile(pul, pulsewriter::repeatedPulBytes(small, 1, 200000)));
    ASSERT_TRUE(trees.readPulse(pul).ok());  // with memory enough it reads
    trees = Trees{};
    EXPECT_EQ(runWithin(30, [&] {
                  // Room for the file's bytes, not for the image.
                  rlimit limit{};
                  std::FILE* statm = std::fopen("/proc/self/statm", "r");
                  unsigned long pages = 0;
                  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) return 3;
                  std::fclose(statm);
                  limit.rlim_cur = limit.rlim_max = pages * 4096 + (12 << 20);
                  if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
                  const heka::Status status = trees.readPulse(pul);
                  if (status.ok()) return 1;
                  return status.code == kHostNoMem ? 0 : 2;
              }),
              0);
}

}  // namespace
