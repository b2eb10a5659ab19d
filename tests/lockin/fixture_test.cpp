// A lock-in recording written by our writer and read back by the PatchMaster readers: the
// lock-in fields reach the analysis from the file in either byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"
#include "src/ops/lockin_waves.h"
#include "tests/lockin/cell.h"
#include "tools/writer/pm_lockin_fixture.h"

namespace {

namespace pm = heka::pm;

std::vector<double> fixtureCurrent(const pmwriter::LockInFixture& f, const Recording& rec) {
    std::vector<double> cur;
    auto pts = [&](double d) { return static_cast<int64_t>(std::trunc(d / f.sampleInterval + 0.5)); };
    appendSegment(cur, rec, f.holding, 0, f.cycle, f.sampleInterval, pts(f.before));
    appendSegment(cur, rec, f.holding, f.amplitude, f.cycle, f.sampleInterval, pts(f.sine));
    appendSegment(cur, rec, f.holding, 0, f.cycle, f.sampleInterval, pts(f.after));
    return cur;
}

class LockInFixtureFile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        hostResetExperiment();
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_lockin_" + std::to_string(getpid()) + "_" + std::string(GetParam() ? "big" : "little"));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_P(LockInFixtureFile, RecordsReadFromTheFileGiveTheCell) {
    pmwriter::LockInFixture f;
    f.sweepTime = 12.5;
    std::vector<double> current = fixtureCurrent(f, Recording{});
    pmwriter::Recording rec = pmwriter::lockInRecording(f, current);
    rec.bigEndian = GetParam();
    pmwriter::Written w = pmwriter::writeRecording(rec, dir_.string(), "cell");
    heka::Result<heka::Recording> opened = heka::open(w.dat);
    ASSERT_TRUE(opened) << opened.status().detail;
    const pm::Trees& trees = *opened->patchMaster();

    const pm::SeriesElement* series = trees.series(1, 1);
    const pm::SweepElement* sweep = trees.sweep(1, 1, 1);
    const pm::TraceElement* trace = trees.trace(1, 1, 1, 1);
    ASSERT_TRUE(series && sweep && trace);
    pm::AmplifierBlocks blocks = trees.amplifierBlocks(1, 1, 1, 1);
    ASSERT_TRUE(blocks.state && blocks.lockIn);
    const pm::StimulationElement* stim = trees.sweepStimulation(sweep->record);
    ASSERT_NE(stim, nullptr);
    ASSERT_NE(stim->record.lockInFlag, 0);
    int channelNumber = 0;
    const pm::ChannelElement* channel = trees.findStimChannel(1, 1, &channelNumber);
    ASSERT_NE(channel, nullptr);

    // The trace wave as loaded (single precision, scaler 1).
    WaveRef tw = nullptr;
    ASSERT_EQ(hostMakeWave(&tw, "cell_1_1_1_1", static_cast<int64_t>(current.size()), NT_FP32, 1), 0);
    float* d = static_cast<float*>(hostWaveData(tw));
    for (size_t i = 0; i < current.size(); ++i) d[i] = static_cast<float>(current[i]);

    const int32_t n = static_cast<int32_t>(std::trunc(channel->record.sineCycle / stim->record.sampleInterval + 0.5));
    const int32_t npts = trace->record.dataPoints / n;
    ASSERT_EQ(npts, 30);
    ASSERT_EQ(MakePMLockInWaves(trees, &stim->record, &channel->record, &sweep->record,
                                &trace->record, blocks.state, blocks.lockIn, "cell_1_1_1_1", npts,
                                sweep->record.time, 1, 1, heka::LockInSettings{.reversalPotential = 0}),
              1);
    HostWave* cm = hostExperiment().root->wave("cell_1_1_1_1_Cm");
    ASSERT_NE(cm, nullptr);
    EXPECT_DOUBLE_EQ(cm->xStart, 12.5);
    EXPECT_DOUBLE_EQ(cm->xStep, 1e-3);
    const double* c = static_cast<const double*>(cm->storage.data());
    for (int i = 5; i < 25; ++i) EXPECT_NEAR(c[i], 1e-11, 1e-14) << i;
    EXPECT_NE(hostExperiment().history.find("Cm:  10.0000 pF"), std::string::npos) << hostExperiment().history;
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, LockInFixtureFile, ::testing::Bool());

}  // namespace
