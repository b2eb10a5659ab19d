// The info panes of a PatchMaster recording, byte for byte, and where each one stops.
#include <string>
#include <vector>

#include "src/heka/pm/records.h"
#include "tests/pulsedialog/panes_fixture.h"
#include "tools/writer/pm_writer.h"

namespace {

namespace pm = heka::pm;
using namespace panes;
using pmwriter::Node;
using pmwriter::Recording;

int64_t I(int64_t v) { return v; }

// Text fields filled to their width, so that nothing terminates them in the file.
constexpr char kVersion32[] = "PatchMaster v2x91, width 32 test";
constexpr char kText80[] =
    "Slice 3, layer 5 pyramidal cells, 32 C, carbogen bath, 2 mM Ca, 1 mM Mg, TTX on.";
constexpr char kSweepLabel32[] = "Sweep label of exactly 32 bytes.";
constexpr char kParamName32[] = "Pipette resistance, before seal:";
static_assert(sizeof kVersion32 == 33 && sizeof kText80 == 81 && sizeof kSweepLabel32 == 33 &&
              sizeof kParamName32 == 33);

Node traceNode(const std::string& label, int internal, int external) {
    Node n;
    n.set("label", label)
        .set("dataKind", I(pm::kDataLittleEndian))
        .set("dataScaler", 1e-12)
        .set("xInterval", 1e-4)
        .set("recordingMode", I(3))
        .set("linkedStimChannel", I(1))
        .set("internalSolution", I(internal))
        .set("externalSolution", I(external));
    n.samples = {1, 2, 3};
    return n;
}

Node sweepNode(int stimulusIndex, double time, std::vector<Node> traces) {
    Node n;
    n.set("stimulusIndex", I(stimulusIndex)).set("stimSweepNumber", I(1)).set("time", time);
    n.children = std::move(traces);
    return n;
}

Node seriesNode(double time, const std::string& comment, std::vector<Node> sweeps) {
    Node n;
    n.set("time", time).set("comment", comment);
    n.children = std::move(sweeps);
    return n;
}

Node channelNode(int linkedTrace, int linkFlag, double holding) {
    Node n;
    n.set("linkedTrace", I(linkedTrace))
        .set("linkFlag", I(linkFlag))
        .set("outputKind", I(pm::kOutputAnalog))
        .set("holding", holding);
    return n;
}

Node stimulationNode(const std::string& name, std::vector<Node> channels = {}) {
    Node n;
    n.set("name", name).set("sampleInterval", 1e-4).set("sweepCount", I(1));
    n.children = std::move(channels);
    return n;
}

// Group 1: three series whose stimulations are named "IV", 13 and 14 characters long; the first
// has two sweeps, the first of them with two traces. Group 2: series 3 has no sweep, series 4
// has one again. Every byte that the module does not read is 'Z'.
Recording browsed() {
    Recording rec;
    rec.unusedFill = 'Z';
    rec.pulse.set("versionName", std::string(kVersion32)).set("startTime", 3600.25);

    Node& g1 = rec.pulse.add(Node{});
    g1.set("label", std::string("E-1")).set("text", std::string(kText80));
    Node trace1 = traceNode("Imon-1", 2, 9);
    trace1.set("traceCount", I(7))
        .set("averageCount", I(2))
        .set("leakCount", I(4))
        .set("cSlow", 12.3456e-12)
        .set("seriesConductance", 1.0 / 8.5e6)
        .set("rsValue", 9.25e6);
    Node trace2 = traceNode("Vmon-1", 2, 9);
    trace2.set("traceCount", I(8)).set("cSlow", 1.5e-12).set("rsValue", 2e6);
    Node sweep1 = sweepNode(1, 220031.9995, {trace1, trace2});
    sweep1.set("label", std::string(kSweepLabel32)).set("timer", 3725.75);
    Node sweep2 = sweepNode(1, 220040.0, {traceNode("Imon-1", 2, 9)});
    sweep2.set("stimSweepNumber", I(2)).set("label", std::string("second")).set("timer", 3734.0);
    Node& s1 = g1.add(seriesNode(220029.5, "first cell", {sweep1, sweep2}));
    s1.set("userParamName[0]", std::string(kParamName32))
        .set("userParamValue[0]", 5.25)
        .set("userParamUnit[0]", std::string("MOhm"))
        .set("userParamName[1]", std::string("Temp"))
        .set("userParamValue[1]", 21.5)
        .set("userParamUnit[1]", std::string("degC"))
        .set("userParamName[3]", std::string("Flow"))
        .set("userParamValue[3]", 0.125)
        .set("userParamUnit[3]", std::string("ml"))
        .set("lockInParams.phase", 12.5);
    g1.add(seriesNode(220100.0, "second", {sweepNode(2, 220101.0, {traceNode("Imon-1", 1, 0)})}));
    g1.add(seriesNode(220200.0, "", {sweepNode(3, 220201.0, {traceNode("Imon-1", 0, 0)})}));

    Node& g2 = rec.pulse.add(Node{});
    g2.set("label", std::string("E-2"));
    g2.add(seriesNode(230000.0, "a", {sweepNode(1, 230001.0, {traceNode("Imon-1", 3, 4)})}));
    g2.add(seriesNode(230100.0, "b", {sweepNode(2, 230101.0, {traceNode("Imon-1", 5, 6)})}));
    g2.add(seriesNode(230200.0, "no sweeps", {}));
    g2.add(seriesNode(230300.0, "d", {sweepNode(1, 230301.0, {traceNode("Imon-1", 7, 8)})}));

    rec.stim.add(stimulationNode("IV", {channelNode(1, 1, -0.07)}));
    rec.stim.add(stimulationNode("Ramp-13-chars"));
    rec.stim.add(stimulationNode("Sine-14-chars!"));
    return rec;
}

// The holding level and its sources. One series, sweep 1 with five traces, sweep 2 naming a
// stimulation that does not exist. Amplifier state 1 of amplifier series 1 takes the holding
// from the amplifier; the series record's own block does not.
Recording holdings() {
    Recording rec;
    rec.pulse.set("versionName", std::string("v2x91")).set("startTime", 0.0);
    Node& group = rec.pulse.add(Node{});
    auto trace = [](int mode, int amplifierIndex, int linked) {
        Node t = traceNode("Imon-1", 0, 0);
        t.set("recordingMode", I(mode))
            .set("amplifierIndex", I(amplifierIndex))
            .set("linkedStimChannel", I(linked));
        return t;
    };
    Node sweep1 = sweepNode(1, 220031.0, {trace(1, 1, 1), trace(3, 1, 1), trace(1, 0, 1),
                                          trace(3, 0, 2), trace(9, 0, 5)});
    Node sweep2 = sweepNode(9, 220032.0, {trace(3, 0, 1)});
    Node& series = group.add(seriesNode(220029.5, "", {sweep1, sweep2}));
    series.set("lockInParams.phase", 3.25).set("amplifierState.holdingPotential", 0.09);
    // Channel 2 is linked to trace 1 but lacks the link flag; channel 1 holds a level that
    // rounds to "-0" in mV.
    rec.stim.add(stimulationNode(
        "IV", {channelNode(2, 1, -0.0000004), channelNode(1, 0, -0.02), channelNode(1, 1, -0.03)}));
    Node amp;
    Node& state = amp.add(Node{}).add(Node{});
    state.set("amplifierState.useAmplifierHolding", I(1))
        .set("amplifierState.holdingPotential", 0.05)
        .set("lockInParams.phase", 7.5);
    rec.amplifier = amp;
    return rec;
}

class PMPanesTest : public testing::Test {
protected:
    void TearDown() override { closePanesFile(); }
    void load(Recording rec) {
        pmwriter::Written files =
            pmwriter::writeRecording(std::move(rec), scratchDir().string(), "rec");
        openForPanes(files.dat);
    }
};

TEST_F(PMPanesTest, EachLevelByteForByte) {
    load(browsed());

    EXPECT_EQ(showPanes(ShowRootInfo, kPMFile, {0, 0, 0, 0}),
              (Panes{"Root Info",
                     "Start Time:\tMon Jan 01 1990 01:00:00\r\r"
                     "PM Version:\tPatchMaster v2x91, width 32 test \r"
                     "Groups:\t2\rSeries:\t7\rSweeps:\t7\rTraces:\t8\r",
                     "",
                     ""}));

    // The time line is the first series' even while series 2 is selected.
    EXPECT_EQ(showPanes(ShowGroupInfo, kPMFile, {1, 2, 0, 0}),
              (Panes{"Group Info",
                     "Wed Jan 03 1990 13:07:09\r"
                     "Label:\tE-1\r"
                     "Text:\tSlice 3, layer 5 pyramidal cells, 32 C, carbogen bath, 2 mM Ca, "
                     "1 mM Mg, TTX on.\r"
                     "   1:\tint. 2, ext. 9, IV            first cell\r"
                     "   2:\tint. 1, ext. 0, Ramp-13-chars second\r"
                     "   3:\tint. 0, ext. 0, Sine-14-chars! \r",
                     kBefore.detailTitle,
                     kBefore.detail}));

    EXPECT_EQ(showPanes(ShowSeriesInfo, kPMFile, {1, 1, 1, 1}),
              (Panes{"Series Info",
                     "Start Time:\tWed Jan 03 1990 13:07:09.500\r"
                     "Mode:\tWholeCell\rComment:\tfirst cell\r"
                     "Hold. Pot.:\t-70 mV\rSequence:\tIV\r"
                     "User Par 0:\tPipette resistance, before seal: 5.25 MO\r"
                     "User Par 1:\tTemp 21.5 de\r"
                     "User Par 2:\t 0 \r"
                     "User Par 3:\tFlow 0.125 ml\r"
                     "Phase:\t12.5 \xB0\r",
                     kBefore.detailTitle,
                     kBefore.detail}));

    // A fraction of .9995 s rounds up to 1000 ms.
    EXPECT_EQ(showPanes(ShowSweepInfo, kPMFile, {1, 1, 1, 0}),
              (Panes{kBefore.infoTitle,
                     kBefore.info,
                     "Sweep Info",
                     "Sweep Time:\tWed Jan 03 1990 13:07:11.1000\r"
                     "Timer:\t01:02:05.750\r"
                     "Stim Count:\t1\rSweep Count:\t1\r"
                     "Label:\tSweep label of exactly 32 bytes.\r"}));

    EXPECT_EQ(showPanes(ShowTraceInfo, kPMFile, {1, 1, 1, 1}),
              (Panes{kBefore.infoTitle,
                     kBefore.info,
                     "Trace Info",
                     "Sweep Time:\tWed Jan 03 1990 13:07:11.1000\r"
                     "Timer:\t01:02:05.750\r"
                     "Trace Count:\t7\rAverage Count:\t2\rLeak Count:\t4\r"
                     "Label:\tImon-1\rData points:\t3\r"
                     "CSlow:\t12.35 pF\rRSeries:\t8.500 MOhm\rRS Value:\t9.250 MOhm\r"
                     "Stimulus:\tIV\r"}));

    // A series conductance of 0 is an infinite series resistance.
    EXPECT_EQ(showPanes(ShowTraceInfo, kPMFile, {1, 1, 1, 2}).detail,
              "Sweep Time:\tWed Jan 03 1990 13:07:11.1000\r"
              "Timer:\t01:02:05.750\r"
              "Trace Count:\t8\rAverage Count:\t0\rLeak Count:\t0\r"
              "Label:\tVmon-1\rData points:\t3\r"
              "CSlow:\t1.50 pF\rRSeries:\tinf\rRS Value:\t2.000 MOhm\r"
              "Stimulus:\tIV\r");
}

TEST_F(PMPanesTest, GroupListEndsAtTheFirstSeriesWithoutASweep) {
    load(browsed());
    EXPECT_EQ(showPanes(ShowGroupInfo, kPMFile, {2, 0, 0, 0}).info,
              "Wed Jan 03 1990 15:53:20\r"
              "Label:\tE-2\rText:\t\r"
              "   1:\tint. 3, ext. 4, IV            a\r"
              "   2:\tint. 5, ext. 6, Ramp-13-chars b\r");
}

TEST_F(PMPanesTest, MissingRecordsStopThePaneWhereTheyAre) {
    load(browsed());
    const StopCase cases[] = {
        {"group beyond the file", ShowGroupInfo, {9, 0, 0, 0}, "Group Info", nullptr},
        {"series info on sweep _all_", ShowSeriesInfo, {1, 1, 0, 0}, "Series Info", nullptr},
        {"series info on trace _all_", ShowSeriesInfo, {1, 1, 1, 0}, "Series Info", nullptr},
        {"series info of a series without sweeps", ShowSeriesInfo, {2, 3, 1, 1}, "Series Info",
         nullptr},
        {"sweep info on _all_", ShowSweepInfo, {1, 1, 0, 0}, nullptr, "Sweep Info"},
        {"sweep info without a sweep selected", ShowSweepInfo, {1, 1, -1, -1}, nullptr, nullptr},
        {"sweep info of a missing series", ShowSweepInfo, {1, 9, 1, 0}, nullptr, nullptr},
        {"sweep info of a missing sweep", ShowSweepInfo, {1, 1, 3, 0}, nullptr, nullptr},
        {"trace info on _all_", ShowTraceInfo, {1, 1, 1, 0}, nullptr, "Trace Info"},
        {"trace info of a missing sweep", ShowTraceInfo, {1, 1, 3, 0}, nullptr, nullptr},
        {"trace info of a missing trace", ShowTraceInfo, {1, 1, 1, 3}, nullptr, nullptr},
    };
    expectStops(kPMFile, cases);
}

TEST_F(PMPanesTest, RootWithoutGroupsAndNoFile) {
    Recording empty;
    empty.pulse.set("versionName", std::string("v2x91"));
    empty.stim.add(stimulationNode("IV"));
    load(empty);
    // No root: the upper pane is emptied and the lower one left as it was.
    EXPECT_EQ(showPanes(ShowRootInfo, kPMFile, {0, 0, 0, 0}),
              (Panes{"Root Info", "", kBefore.detailTitle, kBefore.detail}));
    EXPECT_EQ(showPanes(ShowRootInfo, kNoFile, {0, 0, 0, 0}), (Panes{"Root Info", "", "", ""}));
}

TEST_F(PMPanesTest, HoldingLevelBySource) {
    load(holdings());
    struct Case {
        const char* what;
        int w, t;
        const char* mode;
        const char* holding;
        const char* sequence;
        const char* phase;
    } cases[] = {
        {"amplifier holding, on-cell: sign reversed", 1, 1, "OnCell   ", "-50", "IV", "7.5"},
        {"amplifier holding, whole cell", 1, 2, "WholeCell", "50", "IV", "7.5"},
        {"first linked channel with the link flag", 1, 3, "OnCell   ", "-30", "IV", "3.25"},
        {"-0.0004 mV shows as 0", 1, 4, "WholeCell", "0", "IV", "3.25"},
        {"no channel linked to the trace", 1, 5, "Unknown", "0", "IV", "3.25"},
        {"no stimulation", 2, 1, "WholeCell", "0", "", "3.25"},
    };
    for (const Case& c : cases) {
        std::string expected = std::string("Start Time:\tWed Jan 03 1990 13:07:09.500\r") +
                               "Mode:\t" + c.mode + "\rComment:\t\r" +
                               "Hold. Pot.:\t" + c.holding + " mV\rSequence:\t" + c.sequence +
                               "\r" +
                               "User Par 0:\t 0 \rUser Par 1:\t 0 \rUser Par 2:\t 0 \r"
                               "User Par 3:\t 0 \r" +
                               "Phase:\t" + c.phase + " \xB0\r";
        EXPECT_EQ(showPanes(ShowSeriesInfo, kPMFile, {1, 1, c.w, c.t}).info, expected) << c.what;
    }
    // Without its stimulation the sweep and its traces have no lower pane text.
    EXPECT_EQ(showPanes(ShowSweepInfo, kPMFile, {1, 1, 2, 0}), kBefore);
    EXPECT_EQ(showPanes(ShowTraceInfo, kPMFile, {1, 1, 2, 1}), kBefore);
}

}  // namespace
