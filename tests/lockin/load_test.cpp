// vlm_LoadPM with the lock-in option on recordings written by our writer: the three waves next
// to the trace wave, their units and x scaling, and the lines the load prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "src/frame/module.h"
#include "tests/lockin/cell.h"
#include "tools/writer/pm_lockin_fixture.h"

namespace {

constexpr const char* kTrace = "P_1_1_001_1_I1";

std::vector<double> cellCurrent(const pmwriter::LockInFixture& f, const Recording& rec = {}) {
    std::vector<double> cur;
    auto pts = [&](double d) { return static_cast<int64_t>(std::trunc(d / f.sampleInterval + 0.5)); };
    appendSegment(cur, rec, f.holding, 0, f.cycle, f.sampleInterval, pts(f.before));
    appendSegment(cur, rec, f.holding, f.amplitude, f.cycle, f.sampleInterval, pts(f.sine));
    appendSegment(cur, rec, f.holding, 0, f.cycle, f.sampleInterval, pts(f.after));
    return cur;
}

class LoadPMLockIn : public ::testing::Test {
protected:
    void SetUp() override {
        hostUnloadModule();
        hostResetExperiment();
        hostSetUi(&ui_);
        ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_lockin_" + std::to_string(getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        hostSetUi(nullptr);
        hostUnloadModule();
    }

    std::string write(const pmwriter::LockInFixture& f, const Recording& chain = {}) {
        return pmwriter::writeRecording(pmwriter::lockInRecording(f, cellCurrent(f, chain)), dir_.string(),
                                        "cell")
            .dat;
    }
    int load(const std::string& flags, const std::string& file) {
        hostExperiment().history.clear();
        return hostRunCommandLine("vlm_LoadPM" + flags + " \"" + file + "\"");
    }
    static HostWave* wave(const std::string& name) { return hostExperiment().root->wave(name); }
    static const std::string& history() { return hostExperiment().history; }

    // The three result waves: double precision, 30 entries, units and x scaling as asked.
    static void expectResults(double x0, double tolerance) {
        const char* suffix[3] = {"_Cm", "_Gs", "_Gm"};
        const char* unit[3] = {"F", "S", "S"};
        const double value[3] = {1e-11, 1e-7, 1e-9};
        for (int k = 0; k < 3; ++k) {
            HostWave* w = wave(std::string(kTrace) + suffix[k]);
            ASSERT_NE(w, nullptr) << suffix[k];
            EXPECT_EQ(w->type, NT_FP64);
            ASSERT_EQ(w->points, 30);
            EXPECT_EQ(w->xUnits, "s");
            EXPECT_EQ(w->dataUnits, unit[k]);
            EXPECT_DOUBLE_EQ(w->xStart, x0);
            EXPECT_DOUBLE_EQ(w->xStep, 1e-3);
            const double* d = static_cast<const double*>(w->storage.data());
            for (int i = 0; i < 30; ++i) {
                if (i < 5 || i >= 25) {
                    EXPECT_TRUE(std::isnan(d[i])) << suffix[k] << i;
                } else {
                    EXPECT_NEAR(d[i], value[k], value[k] * tolerance) << suffix[k] << i;
                }
            }
        }
    }

    HeadlessUi ui_;
    std::filesystem::path dir_;
};

TEST_F(LoadPMLockIn, LoadsTheTraceAndItsThreeWaves) {
    std::string path = write({});
    ASSERT_EQ(load("/G", path), 0) << history();
    ASSERT_NE(wave(kTrace), nullptr);
    expectResults(0, 1e-4);
    const std::string& h = history();
    EXPECT_NE(h.find("\rLockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"
                     "\r LockIn Result:\rA:    28.62 nS; B:    44.41 nS; b:   990.10 pS; Phase:  57.2 \xBA\r"
                     "Rs:    10.00 MOhm;  Rm:     1.00 GOhm;  Cm:  10.0000 pF \r\r"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("LockIn \"P_1_1_001_1_I1_Cm\", \"P_1_1_001_1_I1_Gs\", \"P_1_1_001_1_I1_Gm\" "
                     "calculated,    30 points\r"),
              std::string::npos)
        << h;
}

// The stored calibration when it is valid, otherwise the estimate from the amplifier's filter
// settings (those of the documented example: 342.43614 degrees, attenuation 0.996537, derived in
// core_test.cpp). Each recording is seen through a chain of exactly the calibration that should
// be used, so the cell comes out only with that one; the stored values are in the file either way.
TEST_F(LoadPMLockIn, TheStoredCalibrationWhenValidOtherwiseTheEstimate) {
    struct Case {
        bool valid;
        double chainPhase, chainGain;
        const char* lines;
    } cases[] = {
        {true, 20, 0.875, "\rLockIn External Calibration:\rExt. Phase:  20.0 \xBA;  Ext. Att.:    0.875;\r"},
        {false, 342.436140702, 0.996537160946,
         "\r LockIn Calibration:\rEst. Int. Phase: 342.4 \xBA;  Est. Att.:    0.997;\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valid ? "valid" : "not valid");
        hostResetExperiment();
        pmwriter::LockInFixture f;
        f.calibrationValid = c.valid;
        f.calibrationPhase = 20;
        f.calibrationAttenuation = 0.875;
        Recording chain;
        chain.chainPhaseDegrees = c.chainPhase;
        chain.chainGain = c.chainGain;
        ASSERT_EQ(load("/G", write(f, chain)), 0) << history();
        EXPECT_NE(history().find(c.lines), std::string::npos) << history();
        EXPECT_EQ(history().find(c.valid ? "Est." : "Ext."), std::string::npos) << history();
        expectResults(0, 1e-4);
    }
}

TEST_F(LoadPMLockIn, AbsoluteTimeStartsTheWavesAtTheSweepTime) {
    pmwriter::LockInFixture f;
    f.sweepTime = 125.5;
    ASSERT_EQ(load("/G/T", write(f)), 0) << history();
    expectResults(125.5, 1e-4);
}

TEST_F(LoadPMLockIn, DoublePrecisionTracesAreAnalysedToo) {
    ASSERT_EQ(load("/G/X", write({})), 0) << history();
    ASSERT_EQ(wave(kTrace)->type, NT_FP64);
    expectResults(0, 1e-6);
}

TEST_F(LoadPMLockIn, QuietLoadsPrintNothing) {
    ASSERT_EQ(load("/G/Q", write({})), 0);
    expectResults(0, 1e-4);
    EXPECT_EQ(history(), "");
}

TEST_F(LoadPMLockIn, WithoutTheOptionNoWavesAreMade) {
    ASSERT_EQ(load("", write({})), 0);
    ASSERT_NE(wave(kTrace), nullptr);
    EXPECT_EQ(wave(std::string(kTrace) + "_Cm"), nullptr);
    EXPECT_EQ(history().find("LockIn"), std::string::npos);
}

TEST_F(LoadPMLockIn, TheReversalOptionReachesTheAnalysis) {
    // The holding level as reversal potential: no DC conductance can be told.
    ASSERT_EQ(load("/G/V=-0.06", write({})), 0);
    EXPECT_NE(history().find("Rm: (hold=0) "), std::string::npos) << history();
    HostWave* w = wave(std::string(kTrace) + "_Gm");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<const double*>(w->storage.data())[10], 0.0);
}

TEST_F(LoadPMLockIn, LeakTracesAreRefused) {
    pmwriter::LockInFixture f;
    f.leakCount = 1;
    ASSERT_EQ(load("/G/Q", write(f)), 0);
    ASSERT_EQ(ui_.messageBoxes.size(), 1u);
    EXPECT_EQ(ui_.messageBoxes[0].text, "LockIn does not support leak subtraction with PatchMaster Data");
    EXPECT_EQ(ui_.messageBoxes[0].caption, "TKR Error");
    HostWave* cm = wave(std::string(kTrace) + "_Cm");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->dataUnits, "");
    EXPECT_TRUE(std::isnan(static_cast<const double*>(cm->storage.data())[10]));
}

}  // namespace
