// The info panes of a PULSE recording, byte for byte, written in both byte orders, and where
// each one stops.
#include <string>

#include "tests/pulsedialog/panes_fixture.h"
#include "tools/writer/pulse_writer.h"

namespace {

using namespace panes;
using pulsewriter::Group;
using pulsewriter::Recording;
using pulsewriter::Series;
using pulsewriter::Stimulation;
using pulsewriter::Sweep;

Sweep sweepAt(double time, int stimulusIndex = 1) {
    Sweep w;
    w.time = time;
    w.stimulusIndex = stimulusIndex;
    w.trace = {1, 2, 3, 4};
    w.hasLeak = w.hasSecondTrace = 0;
    return w;
}

Series seriesAt(double time, std::vector<Sweep> sweeps) {
    Series s;
    s.time = time;
    s.sweeps = std::move(sweeps);
    return s;
}

// Group 1: a full series of two sweeps and a second series; group 2: one series per recording
// mode of interest, their sweeps' timers around the bounds; group 3: series 3 has no sweep,
// series 4 has one again. Text fields of full width, every byte the module does not read 'Z'.
Recording browsed(bool bigEndian) {
    Recording rec;
    rec.bigEndian = bigEndian;
    rec.unusedFill = 'Z';
    rec.versionName = "PULSE v8.31 ab";
    rec.startTime = 3600.25;
    Stimulation iv;
    iv.name = "IV";
    Stimulation ramp;
    ramp.name = "Ramp-14-chars!";
    rec.stimulations = {iv, ramp};

    Group g1;
    g1.label = "Cell-1, bath 2";
    g1.text = "outside-out patch";
    Sweep w1 = sweepAt(220030.125);
    w1.timer = 65.25;
    w1.averageCount = 3;
    w1.label = "sw-1";
    w1.hasLeak = 1;
    w1.cSlow = 12.3456e-12;
    w1.seriesConductance = 1.0 / 8.5e6;
    w1.rsValue = 9.25e6;
    Sweep w2 = sweepAt(220031.9995);
    w2.timer = 0.5;
    w2.label = "sw-2";
    w2.hasLeak = 2;
    w2.hasSecondTrace = 1;
    Series s1 = seriesAt(220029.5, {w1, w2});
    s1.bandwidth = 2873.6;
    s1.holdingPotential = -0.07;
    s1.cellPotential = 0.0123;
    s1.pipetteResistance = 4.26e6;
    s1.sealResistance = 2.5e9;
    s1.temperature = 21.6;
    s1.userParamName1 = "Conc";
    s1.userParamValue1 = 1.5;
    s1.userParamUnit1 = "mM";
    s1.userParamName2 = "Flow";
    s1.userParamValue2 = 0.25;
    s1.userParamUnit2 = "l";
    s1.recordingMode = 3;
    s1.comment = "first cell";
    s1.internalSolution = 2;
    s1.externalSolution = 9;
    s1.phase = 45.5;
    Series s2 = seriesAt(220100.0, {sweepAt(220101.0, 2)});
    s2.comment = "second";
    s2.internalSolution = 1;
    g1.series = {s1, s2};

    Group g2;
    g2.label = "modes";
    const double timers[] = {0.999, 1.0, 2147483647.0, 2147483648.0, 3599.5};
    for (uint8_t mode : {0, 1, 2, 8, 9}) {
        Series s = seriesAt(230000.0, {sweepAt(230001.0)});
        s.sweeps[0].timer = timers[g2.series.size()];
        s.recordingMode = mode;
        s.holdingPotential = -0.065;
        g2.series.push_back(s);
    }
    // In a mode that reverses the sign, a holding of exactly zero.
    g2.series.push_back(seriesAt(230000.0, {sweepAt(230001.0)}));
    g2.series.back().recordingMode = 0;
    g2.series.back().holdingPotential = 0.0;

    Group g3;
    g3.label = "gap";
    g3.series = {seriesAt(240000.0, {sweepAt(240001.0)}),
                 seriesAt(240100.0, {sweepAt(240101.0, 2)}), seriesAt(240200.0, {}),
                 seriesAt(240300.0, {sweepAt(240301.0)})};
    for (int i = 0; i < 4; ++i) g3.series[size_t(i)].comment = "s" + std::to_string(i + 1);
    rec.groups = {g1, g2, g3};
    return rec;
}

class PulsePanesTest : public testing::TestWithParam<bool> {
protected:
    void TearDown() override { closePanesFile(); }
    void load(const Recording& rec) {
        std::string dat = pulsewriter::writeRecording(rec, scratchDir().string(), "rec");
        ASSERT_FALSE(dat.empty());
        openForPanes(dat, heka::OpenOptions{.pulseBeside = true});  // the trees alone: some have no samples
    }
};

TEST_P(PulsePanesTest, EachLevelByteForByte) {
    load(browsed(GetParam()));

    EXPECT_EQ(showPanes(ShowRootInfo, kPulseFile, {0, 0, 0, -1}),
              (Panes{"Root Info",
                     "Start Time:\tMon Jan 01 1990 01:00:00\r\r"
                     "Pulse Version:\tPULSE v8.31 ab \r"
                     "Groups:\t3\rSeries:\t12\rSweeps:\t12\r",
                     "",
                     ""}));

    EXPECT_EQ(showPanes(ShowGroupInfo, kPulseFile, {1, 2, 0, -1}),
              (Panes{"Group Info",
                     "Wed Jan 03 1990 13:07:09\r"
                     "Label:\tCell-1, bath 2\rText:\toutside-out patch\r"
                     "   1:\tIV\r\tint. 2, ext. 9\r\tfirst cell\r"
                     "   2:\tRamp-14-chars!\r\tint. 1, ext. 0\r\tsecond\r",
                     kBefore.detailTitle,
                     kBefore.detail}));

    EXPECT_EQ(showPanes(ShowSeriesInfo, kPulseFile, {1, 1, 0, -1}),
              (Panes{"Series Info",
                     "Start Time:\tWed Jan 03 1990 13:07:09.500\r"
                     "Mode:\tWholeCell\rComment:\tfirst cell\r"
                     "Hold. Pot.:\t-70 mV\rSequence:\tIV\r"
                     "User Par 1:\tConc 1.500000 mM\rUser Par 2:\tFlow: 0.250000  l\r"
                     "Bandwidth:\t2874 Hz\rTemp.:\t22 \xB0"
                     "C\rCell Pot.:\t12 mV\r"
                     "R-Pip:\t4.3 MOhm\rR-Seal:\t2.5 GOhm\r"
                     "Phase:\t45.5 \xB0\r",
                     kBefore.detailTitle,
                     kBefore.detail}));

    EXPECT_EQ(showPanes(ShowSweepInfo, kPulseFile, {1, 1, 1, -1}),
              (Panes{kBefore.infoTitle,
                     kBefore.info,
                     "Sweep Info",
                     "Sweep Time:\tWed Jan 03 1990 13:07:10.125\r"
                     "Timer:\t00:01:05.250\r"
                     "Stim Count:\t1\rAverage Count:\t3\rHas leak:\tyes\rHas 2nd trace:\tno \r"
                     "Label:\tsw-1\rData points:\t4\r"
                     "CSlow:\t12.35 pF\rRSeries:\t8.500 MOhm\rRS Value:\t9.250 MOhm\r"
                     "Stimulus:\tIV\r"}));

    // 0.9995 s rounds to 1000 ms; a timer below a second has the short line; a conductance
    // of 0 is an infinite resistance; a flag byte other than 0 and 1 shows its number.
    EXPECT_EQ(showPanes(ShowSweepInfo, kPulseFile, {1, 1, 2, -1}).detail,
              "Sweep Time:\tWed Jan 03 1990 13:07:11.1000\r"
              "Timer:\r"
              "Stim Count:\t1\rAverage Count:\t1\rHas leak:\t2\rHas 2nd trace:\tyes\r"
              "Label:\tsw-2\rData points:\t4\r"
              "CSlow:\t0.00 pF\rRSeries:\tinf\rRS Value:\t0.000 MOhm\r"
              "Stimulus:\tIV\r");
}

TEST_P(PulsePanesTest, ModeNamesAndTheHoldingSign) {
    load(browsed(GetParam()));
    struct Case {
        int s;
        const char* mode;
        const char* holding;
    } cases[] = {
        {1, "InOut    ", "65"}, {2, "OnCell   ", "65"}, {3, "OutOut   ", "-65"},
        {4, "TestExt  ", "-65"}, {5, "Unknown", "-65"}, {6, "InOut    ", "0"},
    };
    for (const Case& c : cases) {
        std::string info = showPanes(ShowSeriesInfo, kPulseFile, {2, c.s, 0, -1}).info;
        std::string lines = std::string("Mode:\t") + c.mode + "\rComment:\t\rHold. Pot.:\t" +
                            c.holding + " mV\rSequence:\tIV\r";
        EXPECT_NE(info.find(lines), std::string::npos) << info;
    }
}

// A timer outside 1 s to 2^31 - 1 s was not running: the line stays empty.
TEST_P(PulsePanesTest, TimerLineWithinItsBounds) {
    load(browsed(GetParam()));
    struct Case {
        int s;
        const char* line;
    } cases[] = {
        {1, "Timer:\r"},
        {2, "Timer:\t00:00:01.000\r"},
        {3, "Timer:\t03:14:07.000\r"},
        {4, "Timer:\r"},
        {5, "Timer:\t00:59:59.500\r"},
    };
    for (const Case& c : cases) {
        std::string detail = showPanes(ShowSweepInfo, kPulseFile, {2, c.s, 1, -1}).detail;
        EXPECT_NE(detail.find(std::string("\r") + c.line + "Stim Count:"), std::string::npos)
            << detail;
    }
}

TEST_P(PulsePanesTest, GroupListEndsAtTheFirstSeriesWithoutASweep) {
    load(browsed(GetParam()));
    EXPECT_EQ(showPanes(ShowGroupInfo, kPulseFile, {3, 0, 0, -1}).info,
              "Wed Jan 03 1990 18:40:00\r"
              "Label:\tgap\rText:\t\r"
              "   1:\tIV\r\tint. 0, ext. 0\r\ts1\r"
              "   2:\tRamp-14-chars!\r\tint. 0, ext. 0\r\ts2\r");
}

TEST_P(PulsePanesTest, MissingRecordsStopThePaneWhereTheyAre) {
    load(browsed(GetParam()));
    const StopCase cases[] = {
        {"group on _all_", ShowGroupInfo, {0, 0, 0, -1}, "Group Info", nullptr},
        {"series without sweeps", ShowSeriesInfo, {3, 3, 0, -1}, "Series Info", nullptr},
        {"series beyond the group", ShowSeriesInfo, {1, 3, 0, -1}, "Series Info", nullptr},
        {"sweep info on _all_", ShowSweepInfo, {1, 1, 0, -1}, nullptr, "Sweep Info"},
        {"sweep info without a sweep selected", ShowSweepInfo, {1, 1, -1, -1}, nullptr, nullptr},
        {"sweep info of a missing sweep", ShowSweepInfo, {1, 1, 3, -1}, nullptr, nullptr},
        {"sweep info of a missing series", ShowSweepInfo, {1, 9, 0, -1}, nullptr, nullptr},
    };
    expectStops(kPulseFile, cases);
    // The trace pane belongs to PatchMaster files only.
    EXPECT_EQ(showPanes(ShowTraceInfo, kPulseFile, {1, 1, 1, 1}), kBefore);
}

TEST_P(PulsePanesTest, RootWithoutGroupsIsEmptyUnderItsTitle) {
    Recording rec;
    rec.bigEndian = GetParam();
    rec.stimulations = {Stimulation{}};
    load(rec);
    EXPECT_EQ(showPanes(ShowRootInfo, kPulseFile, {0, 0, 0, -1}),
              (Panes{"Root Info", "", kBefore.detailTitle, kBefore.detail}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PulsePanesTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

}  // namespace
