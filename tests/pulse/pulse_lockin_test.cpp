// The PULSE lock-in on recordings of a synthetic cell.
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "src/heka/pulse/lockin.h"
#include "src/heka/pulse/trees.h"
#include "src/ops/lockin_waves.h"
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::sampleRecording;

namespace {

using PulseLockIn = PulseHostTest;

// Rs 10 MOhm, Rm 1 GOhm, Cm 10 pF held at `level` with a sine of `amp` and period `cycle`, seen
// through a recording chain that scales the sine by `gain` and adds `phaseDegrees` to its phase
// (what a calibration of that phase and attenuation undoes).
std::vector<double> cellCurrent(double level, double amp, double cycle, double dt, int samples,
                                double gain = 1, double phaseDegrees = 0) {
    const double rs = 10e6, rm = 1e9, cm = 10e-12;
    const double omega = 2 * std::numbers::pi / cycle;
    std::complex<double> zm = rm / (1.0 + std::complex<double>(0, omega * rm * cm));
    std::complex<double> y = gain * std::polar(1.0, phaseDegrees * std::numbers::pi / 180) / (rs + zm);
    std::vector<double> v;
    for (int k = 0; k < samples; ++k)
        v.push_back(level / (rs + rm) + amp * std::abs(y) * std::sin(omega * k * dt + std::arg(y)));
    return v;
}

// One sweep of five sine cycles, samples stored as doubles with a scaler of 1.
Recording sineRecording(bool big = true) {
    Recording rec = sampleRecording(big);
    rec.groups.resize(1);
    rec.groups[0].series.resize(1);
    auto& s = rec.groups[0].series[0];
    s.extCalValid = 1;
    s.extCalPhase = 0;
    s.extCalAttenuation = 1;
    s.amplifierState = {};
    s.sweeps.resize(1);
    auto& w = s.sweeps[0];
    w.stimulusIndex = 3;
    w.dataKind = big ? 0x09 : 0x19;  // samples in the trees' order
    w.dataFormat = pulsewriter::kFloat64;
    w.dataScaler = 1;
    w.leak.clear();
    w.cSlow = 0;
    w.seriesConductance = 0;
    w.trace = cellCurrent(-0.06, 0.01, 1e-3, 1e-5, 500);
    auto& st = rec.stimulations[2];
    st.segments = {{4, 0, -0.06, 0.005}};
    st.lockInReversal = 0;
    return rec;
}

TEST_F(PulseLockIn, RecoversTheCellAndReportsInPulseWording) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        hostResetExperiment();
        std::string dat = write(sineRecording(big));
        ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G", dat), 0);
        EXPECT_EQ(history(),
                  "Raw Data P_1_1_001 loaded,   500 samples\r"
                  "\r LockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"
                  "\r LockIn Result:\rA:     28.62 nS;  B:     44.41 nS;  b:    990.10 pS;  Phase:  57.2 \xBA\r"
                  "Rs:    10.00 MOhm;  Rm:     1.00 GOhm;  Cm:  10.0000 pF \r\r"
                  "LockIn P_1_1_001_Cm, P_1_1_001_Gs, P_1_1_001_Gm calculated,     5 points\r");
        HostWave* gs = wave("P_1_1_001_Gs");
        ASSERT_NE(gs, nullptr);
        std::vector<double> g = values(gs), m = values(wave("P_1_1_001_Gm")), c = values(wave("P_1_1_001_Cm"));
        ASSERT_EQ(g.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(g[i], 1e-7, 1e-11) << i;
            EXPECT_NEAR(m[i], 1e-9, 1e-12) << i;
            EXPECT_NEAR(c[i], 1e-11, 1e-15) << i;
        }
        EXPECT_EQ(gs->xStep, 1e-3);
        EXPECT_EQ(gs->xUnits, "s");
        EXPECT_EQ(gs->dataUnits, "S");
        EXPECT_EQ(wave("P_1_1_001_Cm")->dataUnits, "F");
        EXPECT_EQ(wave("test_leak"), nullptr);
    }
}

// The series' stored calibration when it is valid, otherwise the estimate from the amplifier
// settings; those here are the documented example's (342.43614 degrees, attenuation 0.996537 with
// the full-precision constants; derived in tests/lockin/core_test.cpp). Each sweep is seen through
// a chain of exactly the calibration that should be used, so the cell comes out only with that one.
TEST_F(PulseLockIn, TheStoredCalibrationWhenValidOtherwiseTheEstimate) {
    struct Case {
        uint8_t valid;
        double chainPhase, chainGain;
        const char* lines;
    } cases[] = {
        {1, 20, 0.875, "\r LockIn External Calibration:\rExt. Phase:  20.0 \xBA;  Ext. Att.:    0.875;\r"},
        {0, 342.436140817, 0.996537160945,
         "\rLockIn Calibration:\rEst. Int. Phase: 342.4 \xBA; Est. Att.:    0.997;\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valid ? "valid" : "not valid");
        hostResetExperiment();
        Recording rec = sineRecording(true);
        auto& s = rec.groups[0].series[0];
        s.extCalValid = c.valid;
        s.extCalPhase = 20;
        s.extCalAttenuation = 0.875;
        s.amplifierState.filterFrequency = 10000;
        rec.stimulations[2].calibRatioP = 1;  // one point of the cycle per sample
        s.sweeps[0].trace = cellCurrent(-0.06, 0.01, 1e-3, 1e-5, 500, c.chainGain, c.chainPhase);
        ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G", write(rec)), 0);
        EXPECT_NE(history().find(c.lines), std::string::npos) << history();
        EXPECT_EQ(history().find(c.valid ? "Est." : "Ext."), std::string::npos) << history();
        std::vector<double> cm = values(wave("P_1_1_001_Cm"));
        ASSERT_EQ(cm.size(), 5u);
        for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(cm[i], 1e-11, 1e-15) << i;
    }
}

// PULSE numbers its classes one above PatchMaster: 3 is a constant here, 4 the sine and 5 the
// square wave. A leading non-sine segment of two cycles takes two NaN entries.
TEST_F(PulseLockIn, OnlyClassesFourAndFiveAreAnalysed) {
    struct Case {
        uint8_t first, second;
    } cases[] = {{3, 4}, {0, 4}, {1, 5}, {2, 5}, {4, 6}, {4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " then " << int(c.second));
        hostResetExperiment();
        Recording rec = sineRecording(false);
        auto& w = rec.groups[0].series[0].sweeps[0];
        std::vector<double> lead(200, -0.06 / (10e6 + 1e9));
        w.trace.insert(w.trace.begin(), lead.begin(), lead.end());
        w.trace.resize(700);
        rec.stimulations[2].segments = {{c.first, 0, -0.06, 0.002}, {c.second, 0, -0.06, 0.005}};
        std::string dat = write(rec);
        ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G/Q", dat), 0);
        std::vector<double> g = values(wave("P_1_1_001_Gs"));
        ASSERT_EQ(g.size(), 7u);
        if (c.first == 4) {  // a sine first: its two cycles are analysed, the other segment not
            for (size_t i = 0; i < 2; ++i) EXPECT_FALSE(std::isnan(g[i])) << i;
            for (size_t i = 2; i < 7; ++i) EXPECT_TRUE(std::isnan(g[i])) << i;
            continue;
        }
        for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(std::isnan(g[i])) << i;
        for (size_t i = 2; i < 7; ++i) {
            if (c.second == 4) {
                EXPECT_NEAR(g[i], 1e-7, 1e-11) << i;
            } else {
                EXPECT_FALSE(std::isnan(g[i])) << i;
            }
        }
    }
}

TEST_F(PulseLockIn, LeakSamplesAreAddedSampleBySample) {
    Recording rec = sineRecording(false);
    auto& w = rec.groups[0].series[0].sweeps[0];
    for (size_t i = 0; i < w.trace.size(); ++i) {
        double leak = 1e-10 * double(i % 7);
        w.leak.push_back(leak);
        w.trace[i] -= leak;
    }
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G/Q", dat), 0);
    EXPECT_EQ(history(), "");
    std::vector<double> g = values(wave("P_1_1_001_Gs"));
    ASSERT_EQ(g.size(), 5u);
    for (double x : g) EXPECT_NEAR(x, 1e-7, 1e-11);
    EXPECT_EQ(wave("test_leak"), nullptr) << "the temporary leak wave is killed";
    EXPECT_EQ(wave("P_1_1_001_leak"), nullptr);
}

TEST_F(PulseLockIn, LeakRequiredButMissing) {
    Recording rec = sineRecording();
    write(rec);
    pulse::Trees trees;
    ASSERT_TRUE(trees.readStim((dir / "rec.pgf").string()).ok());
    ASSERT_TRUE(trees.readPulse((dir / "rec.pul").string()).ok());
    WaveRef trace = nullptr;
    ASSERT_EQ(hostMakeWave(&trace, "T", 500, NT_FP32, 0), 0);
    pulse::PulseSweep sweep = trees.sweep(1, 1, 1)->record;
    sweep.hasLeak = 1;
    hostExperiment().history.clear();
    EXPECT_EQ(MakePulseLockInWaves(trees, trees.stimulation(3)->record, trees.series(1, 1)->record, sweep,
                                   "T", 5, 0, 0, 1, heka::LockInSettings{}),
              0);
    HostWave* cm = wave("T_Cm");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->xUnits, "");
    EXPECT_EQ(cm->xStep, 1.0);
    EXPECT_EQ(history(), "");
}

TEST_F(PulseLockIn, ASineCycleShorterThanHalfASampleSkipsTheLockIn) {
    Recording rec = sineRecording();
    rec.stimulations[2].sineCycle = 4e-6;  // dt is 1e-5
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G", dat), 0);
    EXPECT_TRUE(historyHas("LockIn skipped for P_1_1_001: the sine cycle is shorter than one sample\r"))
        << history();
    EXPECT_EQ(wave("P_1_1_001_Cm"), nullptr);
    EXPECT_NE(wave("P_1_1_001"), nullptr);
}

TEST_F(PulseLockIn, WithoutSineSegmentsNothingIsComputed) {
    Recording rec = sineRecording();
    rec.stimulations[2].segments[0].segmentClass = 0;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G", dat), 0);
    EXPECT_EQ(wave("P_1_1_001_Cm"), nullptr);
    EXPECT_EQ(history(), "Raw Data P_1_1_001 loaded,   500 samples\r");
}

TEST_F(PulseLockIn, OptionsOfTheCallReachTheAnalysis) {
    Recording rec = sineRecording();
    rec.stimulations[2].lockInReversal = 0.5;  // used only when /V is not given
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/G/V=0/Q", dat), 0);
    for (double x : values(wave("P_1_1_001_Gm"))) EXPECT_NEAR(x, 1e-9, 1e-12);
    ASSERT_EQ(loadPulseNew("/A=1/B=1/C=1/G/O/Q", dat), 0);
    for (double x : values(wave("P_1_1_001_Gm"))) EXPECT_GT(std::fabs(x - 1e-9), 1e-10);
}

TEST(PulseCalibration, PointsPerCycleDelayAndStage) {
    pulse::PulseStimulation st{};
    st.sineCycle = 1e-3;
    st.sampleInterval = 1e-5;
    pulse::PulseSeries se{};
    struct Case {
        const char* what;
        int16_t num, den, p, count;
        uint8_t codes[3];
        uint8_t fura;
        double np;
    } cases[] = {
        {"ratio given", 3, 2, 9, 3, {0, 0, 0}, 1, 150},
        {"blocks other than code 14 count", 0, 0, 1, 3, {14, 2, 3}, 0, 100.0 / 3},
        {"only the blocks in use", 0, 0, 2, 1, {1, 2, 3}, 0, 100},
        {"Fura adds one to both", 0, 0, 1, 0, {0, 0, 0}, 1, 100},
        {"at most three blocks", 0, 0, 4, 9, {1, 1, 1}, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st.calibRatioNum = c.num;
        st.calibRatioDen = c.den;
        st.calibRatioP = c.p;
        st.auxBlockCount = c.count;
        for (int i = 0; i < 3; ++i) st.auxBlocks[i].channelCode = c.codes[i];
        st.hasFura = c.fura;
        EXPECT_NEAR(pulse::calibrationInput(st, se).pointsPerCycle, c.np, 1e-9);
    }
    se.amplifierState.tenMicroStage = 1;
    se.amplifierState.tenMicroStage862 = 0;
    se.amplifierState.filterFrequency = 2999.9f;
    EXPECT_EQ(pulse::calibrationInput(st, se).tenMicroStage, 1);
    std::strcpy(se.amplifierType, "862");
    EXPECT_EQ(pulse::calibrationInput(st, se).tenMicroStage, 0);
    EXPECT_EQ(pulse::calibrationInput(st, se).delayY, 2e-6);
    se.amplifierModel = 'E';
    EXPECT_EQ(pulse::calibrationInput(st, se).delayY, -1.5e-6);
    se.amplifierModel = 'G';
    EXPECT_EQ(pulse::calibrationInput(st, se).delayY, 0.0);
}

TEST_F(PulseLockIn, EstimatePrintsThePulseLine) {
    pulse::PulseStimulation st{};
    st.sineCycle = 1e-3;
    st.sampleInterval = 1e-5;
    st.calibRatioP = 1;
    pulse::PulseSeries se{};
    se.amplifierState.filterFrequency = 10000;
    hostExperiment().history.clear();
    // Computed by the library, its line printed by the module as the loader does.
    heka::LockInCalibration cal = pulse::estimateLockInCalibration(st, se);
    printLockInCalibration(cal, heka::Family::kPulse, false);
    // The estimate of the PatchMaster example, with full-precision constants.
    EXPECT_NEAR(cal.phase, 342.436, 0.01);
    EXPECT_NEAR(cal.attenuation, 0.99654, 1e-4);
    EXPECT_EQ(history(), "\rLockIn Calibration:\rEst. Int. Phase: 342.4 \xBA; Est. Att.:    0.997;\r");
}

}  // namespace
