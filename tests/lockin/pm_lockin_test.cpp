// The PatchMaster flavour on stimulation images and records built here: the segment walk over
// the pm images, the three result waves, the leak refusal and the history lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/ui.h"
#include "src/heka/pm/lockin.h"
#include "src/heka/pm/trees.h"
#include "src/ops/lockin_waves.h"
#include "tests/lockin/cell.h"

namespace {

namespace pm = heka::pm;
using heka::LockInCalibration;

constexpr double kT = 1e-3;
constexpr double kDt = 10e-6;
constexpr double kHold = -60e-3;
constexpr double kAmp = 10e-3;

struct SegmentShape {
    uint8_t segmentClass;
    double duration;
    uint8_t voltageIncMode = 0;
    double deltaTIncrement = 0;
};

// One stimulation with one channel linked to trace 1, built straight into the pm images.
struct PMProtocol {
    pm::StimulationRecord stim{};
    pm::ChannelRecord channel{};
    pm::SeriesRecord series{};
    pm::SweepRecord sweep{};
    pm::TraceRecord trace{};
    pm::AmplifierStateBlock amplifier{};
    pm::LockInParams lockIn{};

    PMProtocol() {
        stim.sampleInterval = kDt;
        stim.sweepCount = 1;
        stim.lockInFlag = 1;
        stim.dataStartSegment = 1;
        channel.linkedTrace = 1;
        channel.linkFlag = 1;
        channel.outputKind = pm::kOutputAnalog;
        channel.sineCycle = kT;
        channel.sineAmplitude = kAmp;
        channel.lockInReversal = 0;
        channel.holding = kHold;
        sweep.stimulusIndex = 1;
        sweep.stimSweepNumber = 1;
        trace.seriesConductance = 1e-7;
        trace.linkedStimChannel = 1;
        lockIn.extCalValid = 1;
        lockIn.extCalPhase = 0;
        lockIn.extCalAttenuation = 1;
    }

    // The protocol as a little-endian stimulation tree read into `trees`. PatchMaster records
    // are kept whole, so a record's struct bytes are its bytes in the file.
    void install(const std::vector<SegmentShape>& segs) {
        std::vector<unsigned char> tree = {'e', 'e', 'r', 'T'};
        append(tree, int32_t(4));
        for (int32_t size : {sizeof(pm::StimRootRecord), sizeof(pm::StimulationRecord),
                             sizeof(pm::ChannelRecord), sizeof(pm::SegmentRecord)})
            append(tree, size);
        append(tree, pm::StimRootRecord{});
        append(tree, int32_t(1));
        append(tree, stim);
        append(tree, int32_t(1));
        append(tree, channel);
        append(tree, int32_t(segs.size()));
        for (const SegmentShape& shape : segs) {
            pm::SegmentRecord segment{};
            segment.segmentClass = shape.segmentClass;
            segment.voltageIncMode = shape.voltageIncMode;
            segment.voltage = kHold;
            segment.deltaVFactor = 1;
            segment.duration = shape.duration;
            segment.deltaTFactor = 1;
            segment.deltaTIncrement = shape.deltaTIncrement;
            append(tree, segment);
            append(tree, int32_t(0));
        }
        trees = pm::Trees{};
        ASSERT_EQ(trees.readStimBytes(tree), heka::TreeStatus::kRead);
        ASSERT_NE(trees.stimulation(1), nullptr);
    }

    int run(const char* wave, int32_t npts, double x0, int print) {
        return run(wave, npts, x0, print, trees.channel(1, 1)->record);
    }
    int run(const char* wave, int32_t npts, double x0, int print, const pm::ChannelRecord& lockInChannel) {
        summary = {};
        return MakePMLockInWaves(trees, &trees.stimulation(1)->record, &lockInChannel, &sweep, &trace,
                                 &amplifier, &lockIn, wave, npts, x0, 1, print, settings, &summary);
    }

    pm::Trees trees;
    heka::LockInSettings settings{.reversalPotential = 0};
    heka::LockInSummary summary;  // what the last run found

private:
    template <class T>
    static void append(std::vector<unsigned char>& out, const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof value);
    }
};

// The trace wave as the loader leaves it: single precision unless asked for doubles.
WaveRef makeTraceWave(const char* name, const std::vector<double>& current, int type = NT_FP32) {
    WaveRef w = nullptr;
    EXPECT_EQ(hostMakeWave(&w, name, static_cast<int64_t>(current.size()), type, 1), 0);
    if (w == nullptr) return nullptr;
    if (type == NT_FP32) {
        float* d = static_cast<float*>(hostWaveData(w));
        for (size_t i = 0; i < current.size(); ++i) d[i] = static_cast<float>(current[i]);
    } else {
        double* d = static_cast<double*>(hostWaveData(w));
        for (size_t i = 0; i < current.size(); ++i) d[i] = current[i];
    }
    return w;
}

const double* waveDoubles(const char* name) {
    WaveRef w = hostFetchWave(name);
    if (w == nullptr || hostWaveType(w) != NT_FP64) return nullptr;
    return static_cast<const double*>(hostWaveData(w));
}

class PMLockIn : public ::testing::Test {
protected:
    void SetUp() override {
        hostResetExperiment();
        hostSetUi(&ui);
    }
    void TearDown() override {
        hostSetUi(nullptr);
    }
    HeadlessUi ui;
};

// 5 ms at the holding level, 20 ms sine, 5 ms holding again.
std::vector<double> standardCurrent() {
    Recording rec;
    std::vector<double> cur;
    appendSegment(cur, rec, kHold, 0, kT, kDt, 500);
    appendSegment(cur, rec, kHold, kAmp, kT, kDt, 2000);
    appendSegment(cur, rec, kHold, 0, kT, kDt, 500);
    return cur;
}

TEST_F(PMLockIn, MakesTheThreeWavesWithUnitsScalingAndValues) {
    for (int type : {NT_FP32, NT_FP64}) {
        SCOPED_TRACE(type);
        hostResetExperiment();
        PMProtocol p;
        p.install({{pm::kSegmentConstant, 5e-3}, {pm::kSegmentConstSine, 20e-3}, {pm::kSegmentConstant, 5e-3}});
        ASSERT_NE(makeTraceWave("PM_1_1_1_1", standardCurrent(), type), nullptr);
        ASSERT_EQ(p.run("PM_1_1_1_1", 30, 2.5, 1), 1);

        const char* names[3] = {"PM_1_1_1_1_Cm", "PM_1_1_1_1_Gs", "PM_1_1_1_1_Gm"};
        const char* units[3] = {"F", "S", "S"};
        const double expect[3] = {1e-11, 1e-7, 1e-9};
        for (int k = 0; k < 3; ++k) {
            WaveRef w = hostFetchWave(names[k]);
            ASSERT_NE(w, nullptr) << names[k];
            EXPECT_EQ(hostWaveType(w), NT_FP64);
            EXPECT_EQ(hostWavePoints(w), 30);
            EXPECT_EQ(w->xUnits, "s");
            EXPECT_EQ(w->dataUnits, units[k]);
            EXPECT_DOUBLE_EQ(w->xStart, 2.5);
            EXPECT_DOUBLE_EQ(w->xStep, kT);
            const double* d = static_cast<const double*>(hostWaveData(w));
            for (int i = 0; i < 30; ++i) {
                if (i < 5 || i >= 25) {
                    EXPECT_TRUE(std::isnan(d[i])) << names[k] << " " << i;
                } else {
                    double tol = expect[k] * (type == NT_FP32 ? 1e-3 : 1e-6);
                    EXPECT_NEAR(d[i], expect[k], tol) << names[k] << " " << i;
                }
            }
        }
        std::string h = hostExperiment().history;
        EXPECT_NE(h.find("\rLockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"),
                  std::string::npos)
            << h;
        EXPECT_NE(h.find("Rs:    10.00 MOhm;  Rm:     1.00 GOhm;  Cm:  10.0000 pF \r\r"), std::string::npos) << h;
    }
}

TEST_F(PMLockIn, QuietRunsPrintNothing) {
    PMProtocol p;
    p.install({{pm::kSegmentConstSine, 10e-3}});
    std::vector<double> cur;
    appendSegment(cur, Recording{}, kHold, kAmp, kT, kDt, 1000);
    makeTraceWave("q", cur);
    ASSERT_EQ(p.run("q", 10, 0, 0), 1);
    EXPECT_EQ(hostExperiment().history, "");
    ASSERT_NE(waveDoubles("q_Cm"), nullptr);
    EXPECT_NEAR(waveDoubles("q_Cm")[4], 1e-11, 1e-14);
}

TEST_F(PMLockIn, LeakTracesAreRefusedWithAMessageBoxEvenWhenQuiet) {
    PMProtocol p;
    p.trace.leakCount = 2;
    p.install({{pm::kSegmentConstSine, 10e-3}});
    std::vector<double> cur;
    appendSegment(cur, Recording{}, kHold, kAmp, kT, kDt, 1000);
    makeTraceWave("lk", cur);
    EXPECT_EQ(p.run("lk", 10, 0, 0), 0);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, "LockIn does not support leak subtraction with PatchMaster Data");
    EXPECT_EQ(ui.messageBoxes[0].caption, "TKR Error");
    EXPECT_EQ(ui.messageBoxes[0].style, kMbOk);
    EXPECT_EQ(hostExperiment().history, "");
    // The waves stay, without units or scaling, and hold no zeros that look like results.
    WaveRef w = hostFetchWave("lk_Cm");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dataUnits, "");
    const double* d = waveDoubles("lk_Cm");
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isnan(d[i]));
}

TEST_F(PMLockIn, AMissingTraceWaveIsASilentFailure) {
    PMProtocol p;
    p.install({{pm::kSegmentConstSine, 10e-3}});
    EXPECT_EQ(p.run("absent", 10, 0, 1), 0);
    EXPECT_EQ(hostExperiment().history, "");
    EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(PMLockIn, ATooShortSineSegmentStillGetsUnitsAndReportsCalculated) {
    PMProtocol p;
    p.channel.lockInSkipCycles = 2;
    p.install({{pm::kSegmentConstSine, 2.5e-3}});  // needs 3 cycles
    std::vector<double> cur;
    appendSegment(cur, Recording{}, kHold, kAmp, kT, kDt, 300);
    makeTraceWave("sh", cur);
    EXPECT_EQ(p.run("sh", 3, 0, 1), 1);
    WaveRef w = hostFetchWave("sh_Gs");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dataUnits, "S");
    const double* d = waveDoubles("sh_Gs");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(d[i]));
    EXPECT_EQ(hostExperiment().history.find("LockIn Result"), std::string::npos);
}

// Each segment's start is the sum of the earlier durations at its own sweep position.
TEST_F(PMLockIn, SegmentStartsUseEachSegmentsOwnSweepPosition) {
    PMProtocol p;
    p.stim.sweepCount = 3;
    p.sweep.stimSweepNumber = 1;
    // Segment 1 lasts 2 ms at position 1 and 4 ms at position 3; the sine segment orders its
    // sweeps decreasingly, so for sweep 1 it sits at position 3 and starts at 4 ms.
    p.install({{pm::kSegmentConstant, 2e-3, 0, 1e-3}, {pm::kSegmentConstSine, 6e-3, 1, 0}});
    Recording rec;
    std::vector<double> cur;
    appendSegment(cur, rec, kHold, 0, kT, kDt, 400);
    appendSegment(cur, rec, kHold, kAmp, kT, kDt, 600);
    makeTraceWave("ord", cur);
    ASSERT_EQ(p.run("ord", 10, 0, 0), 1);
    const double* cm = waveDoubles("ord_Cm");
    EXPECT_TRUE(std::isnan(cm[0]));
    EXPECT_TRUE(std::isnan(cm[1]));
    for (int i = 2; i < 8; ++i) EXPECT_NEAR(cm[i], 1e-11, 1e-16) << i;
    EXPECT_TRUE(std::isnan(cm[8]));
}

// A decreasing protocol is analysed for its early sweeps too; a sweep beyond the protocol's
// sweep count is not (its segments have no values).
TEST_F(PMLockIn, TheWalkStopsOnlyBeyondTheProtocolsSweepCount) {
    std::vector<double> cur;
    appendSegment(cur, Recording{}, kHold, kAmp, kT, kDt, 500);
    struct Case {
        int32_t sweepNumber, sweepCount;
        uint8_t mode;
        bool analysed;
    } cases[] = {
        {1, 3, 1, true},   // decreasing: position 3
        {2, 5, 4, true},   // alternating: position 5
        {3, 3, 0, true},
        {4, 3, 0, false},  // increasing past the end of the protocol
    };
    for (const Case& c : cases) {
        hostResetExperiment();
        PMProtocol p;
        p.stim.sweepCount = c.sweepCount;
        p.sweep.stimSweepNumber = c.sweepNumber;
        p.install({{pm::kSegmentConstSine, 5e-3, c.mode, 0}});
        makeTraceWave("w", cur);
        ASSERT_EQ(p.run("w", 5, 0, 0), 1);
        const double* cm = waveDoubles("w_Cm");
        if (c.analysed) {
            EXPECT_NEAR(cm[2], 1e-11, 1e-16) << c.sweepNumber << "/" << c.sweepCount;
        } else {
            EXPECT_TRUE(std::isnan(cm[2])) << c.sweepNumber << "/" << c.sweepCount;
        }
    }
}

// Cycle, amplitude, skip count and reversal potential come from the lock-in channel the
// caller passes; the segments from the channel the trace's linkedStimChannel numbers.
TEST_F(PMLockIn, TheLockInChannelAndTheWalkedChannelAreEachUsedForTheirOwnFields) {
    PMProtocol p;
    p.settings.reversalPotential = std::nan("");
    p.install({{pm::kSegmentConstSine, 5e-3}});
    std::vector<double> cur;
    appendSegment(cur, Recording{}, kHold, kAmp, kT, kDt, 500);
    makeTraceWave("ch", cur);
    pm::ChannelRecord lockInChannel = p.channel;  // the walked channel keeps skip 0, reversal 0
    lockInChannel.lockInSkipCycles = 2;
    lockInChannel.lockInReversal = 20e-3;
    ASSERT_EQ(p.run("ch", 5, 0, 0, lockInChannel), 1);
    const double* cm = waveDoubles("ch_Cm");
    ASSERT_NE(cm, nullptr);
    EXPECT_TRUE(std::isnan(cm[0]));
    EXPECT_TRUE(std::isnan(cm[1]));
    for (int i = 2; i < 5; ++i) EXPECT_FALSE(std::isnan(cm[i])) << i;
    EXPECT_DOUBLE_EQ(p.summary.lastDV, kHold - 20e-3);

    // A trace linked to a channel the protocol does not have: no segment, every entry NaN.
    p.trace.linkedStimChannel = 2;
    ASSERT_EQ(p.run("ch", 5, 0, 0), 1);
    cm = waveDoubles("ch_Cm");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(cm[i])) << i;
}

// Segment classes as the walk sees them: 3 is a sine, 4 a square wave analysed by its
// fundamental, every other class only takes NaN entries.
TEST_F(PMLockIn, SegmentClassesChooseTheAnalysis) {
    const double g = 2e-9;  // a plain resistor driven by a square wave
    std::vector<double> cur;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i) cur.push_back(g * (kHold + (i < 50 ? kAmp : -kAmp)));
    struct Case {
        uint8_t segmentClass;
        bool analysed, fundamental;
    } cases[] = {
        {pm::kSegmentConstant, false, false}, {1, false, false}, {2, false, false},
        {pm::kSegmentConstSine, true, false}, {pm::kSegmentSquare, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.segmentClass));
        hostResetExperiment();
        PMProtocol p;
        p.install({{c.segmentClass, 3e-3}});
        makeTraceWave("sq", cur, NT_FP64);
        ASSERT_EQ(p.run("sq", 3, 0, 0), 1);
        const double* gs = waveDoubles("sq_Gs");
        ASSERT_NE(gs, nullptr);
        EXPECT_EQ(p.summary.segmentCount, c.analysed ? 1 : 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(std::isnan(gs[i]), !c.analysed) << i;
        if (c.analysed) {
            // Only the square-wave amplitude and half-sample shift make A the conductance.
            EXPECT_EQ(std::fabs(p.summary.lastA - g) < g * 1e-6, c.fundamental) << p.summary.lastA;
        }
    }
}

// The estimate as the loader runs it: computed by the library, its line printed by the module.
LockInCalibration estimate(const PMProtocol& p, bool print) {
    LockInCalibration calibration = pm::estimateLockInCalibration(p.stim, p.channel, p.amplifier);
    if (print) printLockInCalibration(calibration, heka::Family::kPatchMaster, false);
    return calibration;
}

TEST_F(PMLockIn, EstimateReadsTheAmplifierBlock) {
    PMProtocol p;
    p.channel.sineCycle = 1e-3;
    p.stim.sampleInterval = 10e-6;
    p.amplifier.filterFrequency = 10000;
    LockInCalibration cal = estimate(p, true);
    EXPECT_NEAR(cal.phase, 342.436, 5e-4);
    EXPECT_NEAR(cal.attenuation, 0.99654, 5e-6);
    EXPECT_EQ(hostExperiment().history,
              "\r LockIn Calibration:\rEst. Int. Phase: 342.4 \xBA;  Est. Att.:    0.997;\r");

    // The holding byte as a delay code: 3 and 4 shorten the delay, so the phase lags less.
    const double omega = 6.2831853 / 1e-3;
    p.amplifier.useAmplifierHolding = 3;
    double p3 = estimate(p, false).phase;
    EXPECT_NEAR(p3 - cal.phase, 57.29578 * (std::atan(omega * 2e-6) + std::atan(omega * 1.5e-6)), 1e-9);
    p.amplifier.useAmplifierHolding = 4;
    double p4 = estimate(p, false).phase;
    EXPECT_NEAR(p4 - cal.phase, 57.29578 * std::atan(omega * 2e-6), 1e-9);
}

}  // namespace
