// The shared lock-in core on plain inputs: results against a synthetic cell, the calibration
// estimate against independent filter models, the walk's entry bookkeeping and the report text.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "src/heka/lockin/lockin.h"
#include "src/ops/lockin_waves.h"
#include "tests/lockin/cell.h"

namespace {

using heka::CalcLockIn;
using heka::EstimateLockInCalibration;
using heka::kLockInBadCycle;
using heka::kLockInDone;
using heka::kLockInLeakMissing;
using heka::kLockInOtherSegment;
using heka::kLockInSegmentTooShort;
using heka::kLockInSineSegment;
using heka::kLockInSquareSegment;
using heka::kPMLockInFlavour;
using heka::kPulseLockInFlavour;
using heka::LockInCalibration;
using heka::LockInCalibrationInput;
using heka::LockInFlavour;
using heka::LockInInput;
using heka::LockInResults;
using heka::LockInSegment;
using heka::LockInSegmentKind;
using heka::LockInSummary;
using heka::Bessel4Gain;
using heka::Bessel4Phase;
using heka::Butterworth4Gain;
using heka::Butterworth4Phase;
using heka::LockInPhase;
using heka::LowPassGain;
using heka::StimFilterGain;
using heka::StimFilterModelParams;
using heka::StimFilterParams;
using heka::StimFilterPhase;

constexpr double kT = 1e-3;   // 1 ms cycle
constexpr double kDt = 10e-6; // 10 us sampling -> 100 points per cycle
constexpr double kHold = -60e-3;
constexpr double kAmp = 10e-3;

std::string history() { return hostExperiment().history; }

struct Results {
    std::vector<double> cm, gs, gm;
    explicit Results(int64_t n) : cm(n, 123.0), gs(n, 123.0), gm(n, 123.0) {}
    LockInResults view() { return {cm.data(), gs.data(), gm.data(), static_cast<int64_t>(cm.size())}; }
    bool allNaN(size_t i) const { return std::isnan(cm[i]) && std::isnan(gs[i]) && std::isnan(gm[i]); }
};

// A protocol laid out as segments in order, with the current of the cell for each.
struct Protocol {
    std::vector<LockInSegment> segments;
    std::vector<double> current;
    double end = 0;

    void add(LockInSegmentKind kind, double level, double duration, const Recording& rec,
             double amplitude = kAmp) {
        segments.push_back({kind, level, duration, end});
        int64_t pts = static_cast<int64_t>(std::trunc(duration / kDt + 0.5));
        appendSegment(current, rec, level, kind == kLockInOtherSegment ? 0.0 : amplitude, kT, kDt, pts);
        end += duration;
    }
};

LockInInput baseInput(const Protocol& p) {
    LockInInput in;
    in.flavour = &kPMLockInFlavour;
    in.cycle = kT;
    in.sampleInterval = kDt;
    in.amplitude = kAmp;
    in.options.reversalPotential = 0;
    in.externalCalibrationValid = true;
    in.externalCalibration = {0.0, 1.0};
    in.seriesConductance = 1e-7;
    in.segments = p.segments;
    in.samples.f64 = p.current.data();
    in.samples.count = static_cast<int64_t>(p.current.size());
    return in;
}

class LockInCore : public ::testing::Test {
protected:
    void SetUp() override { hostResetExperiment(); }

    // The analysis as the loaders run it: the library computes, the module prints the report.
    int calc(const LockInInput& in, const LockInResults& out, bool print) {
        lockIn = {};
        int status = CalcLockIn(in, out, &lockIn);
        if (print) printLockInReport(lockIn, status, in.flavour->family);
        return status;
    }
    LockInCalibration estimate(const LockInCalibrationInput& in, const LockInFlavour& flavour,
                               bool print) {
        LockInCalibration calibration = EstimateLockInCalibration(in, flavour);
        if (print) printLockInCalibration(calibration, flavour.family, false);
        return calibration;
    }

    LockInSummary lockIn;  // what the last analysis found
};

// ---- the synthetic cell ---------------------------------------------------------------------

TEST_F(LockInCore, SyntheticCellGivesItsElementsInEveryAnalysedEntry) {
    Recording rec;
    Protocol p;
    p.add(kLockInOtherSegment, kHold, 5e-3, rec);
    p.add(kLockInSineSegment, kHold, 20e-3, rec);
    p.add(kLockInOtherSegment, kHold, 5e-3, rec);
    LockInInput in = baseInput(p);

    Results r(30);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    for (size_t i = 0; i < 30; ++i) {
        if (i < 5 || i >= 25) {
            EXPECT_TRUE(r.allNaN(i)) << i;
            continue;
        }
        EXPECT_NEAR(r.gs[i], 1e-7, 1e-7 * 1e-6) << i;
        EXPECT_NEAR(r.gm[i], 1e-9, 1e-9 * 1e-6) << i;
        EXPECT_NEAR(r.cm[i], 1e-11, 1e-11 * 1e-6) << i;
    }
    EXPECT_EQ(lockIn.segmentCount, 1);
    EXPECT_NEAR(lockIn.avgCm, 1e-11, 1e-17);

    EXPECT_EQ(history(),
              "\rLockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"
              "\r LockIn Result:\rA:    28.62 nS; B:    44.41 nS; b:   990.10 pS; Phase:  57.2 \xBA\r"
              "Rs:    10.00 MOhm;  Rm:     1.00 GOhm;  Cm:  10.0000 pF \r\r");
}

TEST_F(LockInCore, SinglePrecisionSamplesGiveTheCellToFloatRounding) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 10e-3, rec);
    std::vector<float> f(p.current.begin(), p.current.end());
    LockInInput in = baseInput(p);
    in.samples = {};
    in.samples.f32 = f.data();
    in.samples.count = static_cast<int64_t>(f.size());

    Results r(10);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(r.gs[i], 1e-7, 1e-7 * 1e-4) << i;
        EXPECT_NEAR(r.gm[i], 1e-9, 1e-9 * 1e-3) << i;
        EXPECT_NEAR(r.cm[i], 1e-11, 1e-11 * 1e-4) << i;
    }
    EXPECT_EQ(history(), "");  // not printing
}

TEST_F(LockInCore, PulseFlavourWordsItsReportItsOwnWay) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 10e-3, rec);
    LockInInput in = baseInput(p);
    in.flavour = &kPulseLockInFlavour;
    Results r(10);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    EXPECT_NEAR(r.cm[3], 1e-11, 1e-17);
    EXPECT_EQ(history(),
              "\r LockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"
              "\r LockIn Result:\rA:     28.62 nS;  B:     44.41 nS;  b:    990.10 pS;  Phase:  57.2 \xBA\r"
              "Rs:    10.00 MOhm;  Rm:     1.00 GOhm;  Cm:  10.0000 pF \r\r");
}

// Cycles longer than the 200-entry tables are demodulated over the whole cycle.
TEST_F(LockInCore, CyclesLongerThanTwoHundredSamplesStayCorrect) {
    const double t = 5e-3;  // 500 samples per cycle
    Recording rec;
    std::vector<double> cur;
    appendSegment(cur, rec, kHold, kAmp, t, kDt, 2500);
    LockInSegment seg{kLockInSineSegment, kHold, 25e-3, 0};
    LockInInput in = baseInput(Protocol{});
    in.cycle = t;
    in.segments = {&seg, 1};
    in.samples.f64 = cur.data();
    in.samples.count = static_cast<int64_t>(cur.size());

    Results r(5);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(r.gs[i], 1e-7, 1e-7 * 1e-6) << i;
        EXPECT_NEAR(r.gm[i], 1e-9, 1e-9 * 1e-6) << i;
        EXPECT_NEAR(r.cm[i], 1e-11, 1e-11 * 1e-6) << i;
    }
}

// The amplifier removed part of Rs and the slow capacitance; the analysis puts both back.
TEST_F(LockInCore, CompensatedSlowCapacitanceAndSeriesResistanceAreUndone) {
    const double rsFraction = 0.7, cs = 8e-12;
    Recording rec;
    const double omega = 2 * 3.141592653589793 / kT;
    rec.seriesResistanceSeen = rec.cell.rs * (1 - rsFraction);
    // Cs charged through the uncompensated part of Rs.
    std::complex<double> jwc(0, omega * cs);
    rec.compensated = jwc / (1.0 + jwc * rec.seriesResistanceSeen);
    Protocol p;
    p.add(kLockInSineSegment, kHold, 10e-3, rec);
    LockInInput in = baseInput(p);
    in.cSlowCompOn = true;
    in.rsOn = true;
    in.rsFraction = rsFraction;
    in.cSlow = cs;
    in.seriesConductance = 1 / rec.cell.rs;

    Results r(10);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(r.gs[i], 1e-7, 1e-7 * 1e-5) << i;
        EXPECT_NEAR(r.gm[i], 1e-9, 1e-9 * 1e-5) << i;
        EXPECT_NEAR(r.cm[i], 1e-11, 1e-11 * 1e-5) << i;
    }
    EXPECT_NEAR(lockIn.avgGs, 1e-7, 1e-12);
    EXPECT_NEAR(lockIn.avgCm, 1e-11, 1e-16);
}

// Each switch alone: the C-slow term charges through all of Rs unless Rs compensation is on,
// and the Rs correction needs both switches; a fraction stored with Rs compensation off is unused.
TEST_F(LockInCore, CompensationSwitchesActOnlyWhenOn) {
    const double rsFraction = 0.7, cs = 8e-12;
    const double omega = 2 * 3.141592653589793 / kT;
    const std::complex<double> jwc(0, omega * cs);
    struct Case {
        bool cSlowOn, rsOn;
        double rsSeen;                       // series resistance the amplifier leaves, ohm
        std::complex<double> removed;        // admittance the amplifier takes away
        double gs;                           // expected Gs
    } cases[] = {
        {true, false, 10e6, jwc / (1.0 + jwc * 10e6), 1e-7},
        {false, true, 3e6, {0, 0}, 1 / 3e6},  // not undone: the analysis sees 3 MOhm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cSlowOn ? "C-slow only" : "Rs only");
        Recording rec;
        rec.seriesResistanceSeen = c.rsSeen;
        rec.compensated = c.removed;
        Protocol p;
        p.add(kLockInSineSegment, kHold, 3 * kT, rec);
        LockInInput in = baseInput(p);
        in.cSlowCompOn = c.cSlowOn;
        in.rsOn = c.rsOn;
        in.rsFraction = rsFraction;
        in.cSlow = cs;
        in.seriesConductance = 1e-7;
        Results r(3);
        ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.gs[i], c.gs, c.gs * 1e-5) << i;
            EXPECT_NEAR(r.cm[i], 1e-11, 1e-11 * 1e-5) << i;
        }
    }
}

// No series conductance stored: the floor keeps the compensation terms finite.
TEST_F(LockInCore, AZeroSeriesConductanceIsFloored) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    LockInInput in = baseInput(p);
    in.seriesConductance = 0;
    in.cSlowCompOn = true;
    in.cSlow = 8e-12;
    Results r(2);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    EXPECT_NEAR(r.cm[0], 1e-11, 1e-16);
    EXPECT_NEAR(r.gs[1], 1e-7, 1e-12);
}

TEST_F(LockInCore, LeakSamplesAreAddedSampleBySample) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 10e-3, rec);
    std::vector<double> trace(p.current.size()), leak(p.current.size());
    for (size_t i = 0; i < trace.size(); ++i) {
        leak[i] = 3e-10 * std::cos(0.37 * static_cast<double>(i));  // anything
        trace[i] = p.current[i] - leak[i];
    }
    LockInInput in = baseInput(p);
    in.samples.f64 = trace.data();
    in.hasLeak = true;

    Results r(10);
    EXPECT_EQ(calc(in, r.view(), false), kLockInLeakMissing);
    for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(r.allNaN(i)) << i;

    in.leak.f64 = leak.data();
    in.leak.count = static_cast<int64_t>(leak.size());
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(r.cm[i], 1e-11, 1e-17) << i;

    // Leak samples given for a trace that has none are not used.
    in.hasLeak = false;
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    EXPECT_GT(std::fabs(r.cm[0] - 1e-11), 1e-14);
}

// ---- the segment walk -------------------------------------------------------------------------

TEST_F(LockInCore, SkippedCyclesAndTheShortestSegmentThatCanBeAnalysed) {
    Recording rec;
    for (int skip : {0, 1, 3}) {
        SCOPED_TRACE(skip);
        Protocol p;
        p.add(kLockInSineSegment, kHold, (skip + 1) * kT, rec);
        p.add(kLockInOtherSegment, kHold, 2 * kT, rec);
        LockInInput in = baseInput(p);
        in.skipCycles = skip;
        Results r(skip + 3);
        hostResetExperiment();
        ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
        for (int i = 0; i < skip; ++i) EXPECT_TRUE(r.allNaN(i)) << i;
        EXPECT_NEAR(r.cm[skip], 1e-11, 1e-17);
        EXPECT_TRUE(r.allNaN(skip + 1));
        EXPECT_TRUE(r.allNaN(skip + 2));
        EXPECT_NE(history().find("LockIn Result"), std::string::npos);

        // One sample fewer: the walk stops, nothing after it is left as zero, no report.
        p.segments[0].duration -= kDt;
        p.segments[1].start -= kDt;
        in.segments = p.segments;
        Results s(skip + 3);
        hostResetExperiment();
        EXPECT_EQ(calc(in, s.view(), true), kLockInSegmentTooShort);
        for (int i = 0; i < skip + 3; ++i) EXPECT_TRUE(s.allNaN(i)) << i;
        EXPECT_NE(history().find("Ext. Phase"), std::string::npos);
        EXPECT_EQ(history().find("LockIn Result"), std::string::npos);
    }
}

TEST_F(LockInCore, ShortAndWholeCycleOtherSegmentsTakeTheirEntries) {
    Recording rec;
    Protocol p;
    p.add(kLockInOtherSegment, kHold, 0.5 * kT, rec);   // shorter than a cycle: one entry
    p.add(kLockInSineSegment, kHold, 3 * kT, rec);
    p.add(kLockInOtherSegment, kHold, 2 * kT, rec);     // two whole cycles: two entries
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    LockInInput in = baseInput(p);
    Results r(12);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    const char* expect = "NcccNNccNNNN";  // N: NaN entry, c: computed
    for (size_t i = 0; i < 12; ++i) {
        if (expect[i] == 'N') {
            EXPECT_TRUE(r.allNaN(i)) << i;
        } else {
            EXPECT_NEAR(r.cm[i], 1e-11, 1e-17) << i;
            EXPECT_NEAR(r.gs[i], 1e-7, 1e-13) << i;
        }
    }
    EXPECT_EQ(lockIn.segmentCount, 2);
}

TEST_F(LockInCore, EntriesStopAtNptsAndTheAveragesUseOnlyTheCyclesWritten) {
    Recording rec;
    Recording other;
    other.cell.cm = 30e-12;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 4 * kT, rec);
    // The same segment goes on with a different cell: those cycles lie beyond npts.
    std::vector<double> tail;
    appendSegment(tail, other, kHold, kAmp, kT, kDt, 400);
    p.current.insert(p.current.end(), tail.begin(), tail.end());
    p.segments[0].duration = 8 * kT;
    LockInInput in = baseInput(p);
    in.samples.f64 = p.current.data();
    in.samples.count = static_cast<int64_t>(p.current.size());
    Results r(4);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.cm[i], 1e-11, 1e-17) << i;
    EXPECT_NEAR(lockIn.avgCm, 1e-11, 1e-17);
}

// The protocol claims more than was recorded: no read past the samples, those entries are NaN.
TEST_F(LockInCore, SegmentsBeyondTheRecordedSamplesGiveNaNEntries) {
    Recording rec;
    Protocol p;
    p.add(kLockInOtherSegment, kHold, 2 * kT, rec);
    p.add(kLockInSineSegment, kHold, 6 * kT, rec);
    LockInInput in = baseInput(p);
    // Only 4.5 cycles of the sine were recorded.
    std::vector<double> cut(p.current.begin(), p.current.begin() + 650);
    in.samples.f64 = cut.data();
    in.samples.count = static_cast<int64_t>(cut.size());
    Results r(8);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    for (size_t i = 0; i < 8; ++i) {
        if (i >= 2 && i < 6) {
            EXPECT_NEAR(r.cm[i], 1e-11, 1e-17) << i;
        } else {
            EXPECT_TRUE(r.allNaN(i)) << i;
        }
    }
    EXPECT_EQ(lockIn.segmentCount, 1);

    // A segment placed before the first sample (negative start) is not read either.
    std::vector<LockInSegment> before{{kLockInSineSegment, kHold, 3 * kT, -1.5 * kT}};
    in.segments = before;
    Results s(3);
    ASSERT_EQ(calc(in, s.view(), false), kLockInDone);
    EXPECT_TRUE(s.allNaN(0));
    EXPECT_TRUE(s.allNaN(1));
    EXPECT_FALSE(std::isnan(s.cm[2]));

    // No samples at all.
    in.samples = {};
    Results e(3);
    ASSERT_EQ(calc(in, e.view(), false), kLockInDone);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(e.allNaN(i));
}

TEST_F(LockInCore, ASineSegmentAfterTheLastEntryStaysOutOfTheSummary) {
    Recording rec;
    Recording other;
    other.cell.cm = 50e-12;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    p.add(kLockInSineSegment, kHold + 0.02, 2 * kT, other);
    LockInInput in = baseInput(p);
    Results r(2);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    EXPECT_EQ(lockIn.segmentCount, 1);
    EXPECT_NEAR(lockIn.avgCm, 1e-11, 1e-17);
    EXPECT_DOUBLE_EQ(lockIn.lastDV, kHold);
    EXPECT_NE(history().find("Cm:  10.0000 pF"), std::string::npos);
}

TEST_F(LockInCore, NoSineSegmentAnalysedSaysSo) {
    Recording rec;
    Protocol p;
    p.add(kLockInOtherSegment, kHold, 3 * kT, rec);
    LockInInput in = baseInput(p);
    Results r(5);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(r.allNaN(i));
    EXPECT_TRUE(std::isnan(lockIn.avgCm));
    EXPECT_EQ(history(),
              "\rLockIn External Calibration:\rExt. Phase:   0.0 \xBA;  Ext. Att.:    1.000;\r"
              "\r LockIn Result:\rno sine segment analysed\r\r");
}

TEST_F(LockInCore, NoWholeSamplePerCycleAnalysesNothing) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 3 * kT, rec);
    for (double dt : {0.0, -1e-5, 1.0, std::nan("")}) {
        LockInInput in = baseInput(p);
        in.sampleInterval = dt;
        Results r(3);
        EXPECT_EQ(calc(in, r.view(), false), kLockInBadCycle) << dt;
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(r.allNaN(i));
    }
}

// ---- reversal potential, DC term and the report's rules -----------------------------------------

TEST_F(LockInCore, ReversalPotentialOptionOrTheStoredOne) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    LockInInput in = baseInput(p);
    in.storedReversal = 20e-3;
    const double dcCurrent = kHold * rec.cell.dcConductance();

    in.options.reversalPotential = std::nan("");
    Results r(2);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    EXPECT_NEAR(lockIn.lastb, dcCurrent / (kHold - 20e-3), 1e-15);
    EXPECT_DOUBLE_EQ(lockIn.lastDV, kHold - 20e-3);

    in.options.reversalPotential = -10e-3;
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    EXPECT_NEAR(lockIn.lastb, dcCurrent / (kHold + 10e-3), 1e-15);

    // dV exactly 0: b is 0, Gm 0, and the report says so.
    in.options.reversalPotential = kHold;
    hostResetExperiment();
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    EXPECT_EQ(r.gm[0], 0.0);
    EXPECT_EQ(r.gm[1], 0.0);
    EXPECT_NE(history().find("Rm: (hold=0) "), std::string::npos);
}

TEST_F(LockInCore, ValuesBelowOneNanosiemensAreShownInPicosiemens) {
    // The cell's current reversed: A and B negative.
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    for (double& x : p.current) x = -x;
    LockInInput in = baseInput(p);
    Results r(2);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    std::complex<double> y = rec.cell.admittance(2 * 3.141592653589793 / kT);
    std::string h = history();
    size_t at = h.find("\rA: ");
    ASSERT_NE(at, std::string::npos) << h;
    double a = 0, b = 0, dc = 0;
    char ua[4] = {}, ub[4] = {}, udc[4] = {};
    ASSERT_EQ(std::sscanf(h.c_str() + at, "\rA: %lf %3[^;]; B: %lf %3[^;]; b: %lf %3[^;];", &a, ua, &b, ub, &dc,
                          udc),
              6)
        << h;
    EXPECT_NEAR(a, -y.real() * 1e12, 0.011);
    EXPECT_NEAR(b, -y.imag() * 1e12, 0.011);
    EXPECT_NEAR(dc, -990.10, 0.005);
    EXPECT_STREQ(ua, "pS");
    EXPECT_STREQ(ub, "pS");
    EXPECT_STREQ(udc, "pS");
    EXPECT_NE(h.find("Phase: 237.2 \xBA"), std::string::npos) << h;
}

TEST(LockInPhaseRule, QuadrantsLieInZeroTo360) {
    struct Case {
        double a, b, phase;
    } cases[] = {
        {1, 1, 45}, {-1, 1, 135}, {-1, -1, 225}, {1, -1, 315},
        {1, 0, 0},  {-1, 0, 180}, {0, 1, 90},    {0, -1, 270},
        {1, -1e-20, 0},  // 360 - a vanishing angle rounds to 360, which is 0
    };
    for (const Case& c : cases) {
        double ph = LockInPhase(c.a, c.b, kPMLockInFlavour);
        EXPECT_NEAR(ph, c.phase, 1e-4) << c.a << "," << c.b;
        EXPECT_GE(ph, 0);
        EXPECT_LT(ph, 360);
    }
}

// A square wave across a plain resistor: its fundamental is (4 amp/N)/sin(pi/N), and centred
// half a sample late. Both corrections make A the conductance and B vanish.
TEST_F(LockInCore, SquareWaveSegmentsUseTheirFundamental) {
    const double g = 2e-9;
    std::vector<double> cur;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i) cur.push_back(g * (kHold + (i < 50 ? kAmp : -kAmp)));
    LockInSegment seg{kLockInSquareSegment, kHold, 3 * kT, 0};
    LockInInput in = baseInput(Protocol{});
    in.segments = {&seg, 1};
    in.samples.f64 = cur.data();
    in.samples.count = 300;
    in.options.reversalPotential = -kHold;  // dV = 2 * hold, so b = g/2
    Results r(3);
    ASSERT_EQ(calc(in, r.view(), false), kLockInDone);
    EXPECT_NEAR(lockIn.lastA, g, g * 1e-7);
    EXPECT_NEAR(lockIn.lastB, 0, g * 1e-7);
    EXPECT_NEAR(lockIn.lastb, g / 2, g * 1e-9);
    EXPECT_NEAR(r.gs[0], g, g * 1e-6);
}

// ---- calibration estimate ---------------------------------------------------------------------

LockInCalibrationInput exampleEstimate() {
    LockInCalibrationInput c;
    c.cycle = 1e-3;
    c.pointsPerCycle = 100;
    c.filterFrequency = 10000;
    c.filterType = 0;
    c.stimFilterModel = 0;
    c.tenMicroStage = 0;
    c.delayY = 2e-6;
    c.lagMode = 0;
    return c;
}

// The documented example, worked by hand: T = 1 ms, so f = 1000 Hz, omega = 6283.1853 rad/s and
// Np = T/dt = 100.
//   recording filter, 4-pole Bessel at fc = 10 kHz, x = f/fc = 0.1: a = x/1.432 = 0.069832 and
//     c = x/1.606 = 0.062267 give phi1 = 7.6578 + 4.4358 = 12.0935 degrees, g1 = 0.996820;
//   stimulus filter model 0 (10 kOhm, 82 pF, 100 pF, 1 us) at 1 kHz: phi2 = 0.5904 + 0.3600 =
//     0.9504 degrees, g2 = 0.999960;
//   sampling 180/Np = 1.8 degrees; no 10 us stage; delay Y = 2 us: 57.29578 atan(omega Y) =
//     0.7200 degrees; lag mode 0: f/500 = 2 degrees.
//   phase = 360 - 12.0935 - 0.9504 - 1.8 - 0.7200 - 2 = 342.4361 degrees
//   att = g1 * g2 * L(2 us) * sin(pi/Np)/(pi/Np) = 0.996820 * 0.999960 * 0.999921 * 0.999836
//       = 0.996537
// (to more places: 342.436140702 and 0.996537160946 with the short constants, 342.436140817 with
// the full-precision ones).
TEST_F(LockInCore, EstimateOfTheDocumentedExample) {
    LockInCalibration cal = estimate(exampleEstimate(), kPMLockInFlavour, true);
    EXPECT_NEAR(cal.phase, 342.436, 5e-4);
    EXPECT_NEAR(cal.attenuation, 0.99654, 5e-6);
    EXPECT_EQ(history(), "\r LockIn Calibration:\rEst. Int. Phase: 342.4 \xBA;  Est. Att.:    0.997;\r");

    hostResetExperiment();
    estimate(exampleEstimate(), kPulseLockInFlavour, true);
    EXPECT_EQ(history(), "\rLockIn Calibration:\rEst. Int. Phase: 342.4 \xBA; Est. Att.:    0.997;\r");
}

// The filter formulas against the transfer functions they stand for.
TEST(LockInFilters, MatchTheirTransferFunctions) {
    using C = std::complex<double>;
    const double deg = 180 / 3.141592653589793;
    for (double x : {0.05, 0.1, 0.3, 0.6}) {
        C s(0, x);
        C bessel = (1.0 + 1.916 * s / 1.432 + (s / 1.432) * (s / 1.432)) *
                   (1.0 + 1.241 * s / 1.606 + (s / 1.606) * (s / 1.606));
        EXPECT_NEAR(Bessel4Phase(x, kPulseLockInFlavour), std::arg(bessel) * deg, 1e-9) << x;
        EXPECT_NEAR(Bessel4Gain(x), 1 / std::abs(bessel), 1e-12) << x;
        C butter = (1.0 + 1.848 * s + s * s) * (1.0 + 0.765 * s + s * s);
        EXPECT_NEAR(Butterworth4Phase(x, kPulseLockInFlavour), std::arg(butter) * deg, 1e-9) << x;
        EXPECT_NEAR(Butterworth4Gain(x), 1 / std::abs(butter), 1e-12) << x;
    }
    for (int model = 0; model < 4; ++model) {
        StimFilterParams p = StimFilterModelParams(model);
        for (double f : {100.0, 1000.0, 5000.0}) {
            double w = 2 * 3.141592653589793 * f;
            C h = C(1 - p.r * p.r * p.c1 * p.c2 * w * w, 2 * p.r * p.c1 * w) * C(1, w * p.tau);
            EXPECT_NEAR(StimFilterPhase(f, p, kPulseLockInFlavour), std::arg(h) * deg, 1e-9);
            EXPECT_NEAR(StimFilterGain(f, p, kPulseLockInFlavour), 1 / std::abs(h), 1e-12);
        }
    }
}

// Each setting of the amplifier moved away from the example, the figures computed from the
// documented formulas outside this code (double precision, the flavour's constants).
TEST_F(LockInCore, EstimateFollowsTheAmplifierSettings) {
    struct Case {
        const char* what;
        const LockInFlavour* flavour;
        LockInCalibrationInput in;
        double phase, attenuation;
    } cases[] = {
        {"Butterworth at 5 kHz, stimulus model 1, 10 us stage, delay -1.5 us, lag mode 1",
         &kPMLockInFlavour,
         {.cycle = 1e-3, .pointsPerCycle = 100, .filterFrequency = 5000, .filterType = 2,
          .stimFilterModel = 1, .tenMicroStage = 1, .delayY = -1.5e-6, .lagMode = 1},
         315.485437972, 0.995545853394},
        {"the same with the full-precision constants",
         &kPulseLockInFlavour,
         {.cycle = 1e-3, .pointsPerCycle = 100, .filterFrequency = 5000, .filterType = 2,
          .stimFilterModel = 1, .tenMicroStage = 1, .delayY = -1.5e-6, .lagMode = 1},
         315.485438298, 0.995545853384},
        {"a corner below 1 Hz is none (1 degree, gain 1), model 3, no delay, lag mode 2",
         &kPMLockInFlavour,
         {.cycle = 0.5e-3, .pointsPerCycle = 50, .filterFrequency = 0.9, .filterType = 0,
          .stimFilterModel = 3, .tenMicroStage = 0, .delayY = 0, .lagMode = 2},
         340.908297275, 1.002033054919},
        {"a corner of 0 (the filter off) is none as well",
         &kPMLockInFlavour,
         {.cycle = 0.5e-3, .pointsPerCycle = 50, .filterFrequency = 0, .filterType = 0,
          .stimFilterModel = 3, .tenMicroStage = 0, .delayY = 0, .lagMode = 2},
         340.908297275, 1.002033054919},
        {"the corner's fraction is dropped, model 2, 80 points, no lag for mode 7",
         &kPMLockInFlavour,
         {.cycle = 2e-3, .pointsPerCycle = 80, .filterFrequency = 10000.9, .filterType = 0,
          .stimFilterModel = 2, .tenMicroStage = 0, .delayY = 2e-6, .lagMode = 7},
         346.489843425, 0.998354252154},
        {"a negative corner turns the Bessel phase round",
         &kPMLockInFlavour,
         {.cycle = 1e-3, .pointsPerCycle = 100, .filterFrequency = -10000, .filterType = 0,
          .stimFilterModel = 0, .tenMicroStage = 0, .delayY = 2e-6, .lagMode = 0},
         366.623148107, 0.996537160946},
        {"a stimulus model outside 0..3 is taken as model 0",
         &kPMLockInFlavour,
         {.cycle = 1e-3, .pointsPerCycle = 100, .filterFrequency = 10000, .filterType = 0,
          .stimFilterModel = 9, .tenMicroStage = 0, .delayY = 2e-6, .lagMode = 0},
         342.436140702, 0.996537160946},
    };
    for (const Case& c : cases) {
        LockInCalibration cal = estimate(c.in, *c.flavour, false);
        EXPECT_NEAR(cal.phase, c.phase, 1e-8) << c.what;
        EXPECT_NEAR(cal.attenuation, c.attenuation, 1e-11) << c.what;
    }
}

TEST_F(LockInCore, EstimatedCalibrationIsUsedWhenTheStoredOneIsNotValid) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    LockInInput in = baseInput(p);
    in.externalCalibrationValid = false;
    in.estimate = exampleEstimate();
    Results r(2);
    ASSERT_EQ(calc(in, r.view(), true), kLockInDone);
    EXPECT_NEAR(lockIn.calibration.phase, 342.436, 5e-4);
    std::string h = history();
    EXPECT_EQ(h.rfind("\r LockIn Calibration:\rEst. Int. Phase: 342.4 \xBA;", 0), 0u) << h;
    EXPECT_EQ(h.find("External"), std::string::npos);
    // The estimate's phase rotates the reference, so this ideal cell no longer comes out exact.
    EXPECT_GT(std::fabs(r.cm[0] - 1e-11), 1e-13);
}

// The phase shift option rotates the reference exactly like a stored calibration phase.
TEST_F(LockInCore, PhaseShiftAddsToTheCalibrationPhase) {
    Recording rec;
    Protocol p;
    p.add(kLockInSineSegment, kHold, 2 * kT, rec);
    LockInInput a = baseInput(p);
    a.externalCalibration = {30.0, 1.0};
    LockInInput b = baseInput(p);
    b.externalCalibration = {10.0, 1.0};
    b.options.phaseShift = 20.0;
    Results ra(2), rb(2);
    ASSERT_EQ(calc(a, ra.view(), false), kLockInDone);
    ASSERT_EQ(calc(b, rb.view(), false), kLockInDone);
    EXPECT_DOUBLE_EQ(ra.cm[0], rb.cm[0]);
    EXPECT_GT(std::fabs(ra.cm[0] - 1e-11), 1e-13);
}

}  // namespace
