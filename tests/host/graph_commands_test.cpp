// The graph commands parse once into the window record: window names, traces and their
// instances, ModifyGraph keywords against the host's list, axes, labels, annotations; and the
// listeners that the data model tells about its graphs.
#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "host/graph_model.h"
#include "host/interp.h"
#include "src/frame/module.h"
#include "tests/host/fixture.h"

namespace {

class GraphCommands : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(run("Make/N=10 a = p, b = -p, c = p*p; NewDataFolder sub; Make/N=5 :sub:a = 1"), 0) << message;
    }
    int run(const std::string& line) {
        message.clear();
        return hostRunCommandLine(line, &message);
    }
    static HostWindow& top() { return hostExperiment().windows.back(); }
    static std::vector<std::string> traceNames(const HostWindow& w) {
        std::vector<std::string> names;
        for (const GraphTrace& t : w.traces) names.push_back(t.name);
        return names;
    }
    std::string message;
};

TEST_F(GraphCommands, WindowNamesStayWithin31CharactersAndAvoidIgorsWords) {
    const std::string name31(31, 'G');
    for (int i = 0; i < 12; ++i) ASSERT_EQ(run("Display/N=" + name31 + " a"), 0) << message;
    std::set<std::string> names;
    for (const HostWindow& w : hostExperiment().windows) {
        EXPECT_LE(w.name.size(), 31u) << w.name;
        EXPECT_TRUE(isStandardName(w.name)) << w.name;
        names.insert(w.name);
    }
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(hostExperiment().windows[1].name, std::string(30, 'G') + "0");
    EXPECT_EQ(hostExperiment().windows[11].name, std::string(29, 'G') + "10");

    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    struct Case {
        const char* name;
        const char* why;
    } refused[] = {
        {"EndMacro", "keyword"}, {"Window", "keyword"}, {"macro", "keyword"},  {"Proc", "keyword"},
        {"End", "keyword"},      {"Make", "command"},   {"display", "command"}, {"numpnts", "function"},
        {"sin", "function"},     {"vlm_LoadPM", "operation"}, {"root", "keyword"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(run(std::string("Display/N=") + c.name + " a"), kHostBadName) << c.name;
        EXPECT_NE(message.find(c.why), std::string::npos) << c.name << ": " << message;
    }
    hostUnloadModule();
    EXPECT_EQ(run("Display/N=" + std::string(32, 'G') + " a"), kHostBadName);
    EXPECT_EQ(hostExperiment().windows.size(), 12u);
}

TEST_F(GraphCommands, TracesAreNamedByInstanceAndColouredFromThePalette) {
    ASSERT_EQ(run("Display a, b, a; AppendToGraph :sub:a, c; AppendToGraph/R/T b"), 0) << message;
    HostWindow& w = top();
    EXPECT_EQ(traceNames(w), (std::vector<std::string>{"a", "b", "a#1", "a#2", "c", "b#1"}));
    std::span<const GraphRgb> palette = graphTracePalette();
    EXPECT_EQ(w.traces[0].style.rgb, (GraphRgb{65535, 0, 0}));  // Igor's red comes first
    for (size_t i = 0; i < w.traces.size(); ++i) EXPECT_EQ(w.traces[i].style.rgb, palette[i]) << i;
    EXPECT_EQ(w.traces[3].wave, hostResolveFolder("sub")->wave("a"));
    EXPECT_EQ(w.traces[5].yAxis, AxisSide::kRight);
    EXPECT_EQ(w.traces[5].xAxis, AxisSide::kTop);
    EXPECT_TRUE(w.uses(AxisSide::kRight));

    // Removing one renumbers the others of its wave, as Igor does; their styles stay.
    ASSERT_EQ(run("ModifyGraph lSize(a#2)=3; RemoveFromGraph a#1"), 0) << message;
    EXPECT_EQ(traceNames(w), (std::vector<std::string>{"a", "b", "a#1", "c", "b#1"}));
    EXPECT_EQ(w.traces[2].style.lSize, 3);
    EXPECT_EQ(w.traces[2].style.rgb, palette[3]);
    EXPECT_EQ(run("RemoveFromGraph nothere"), kHostBadParam);
    EXPECT_NE(message.find("nothere"), std::string::npos) << message;
    EXPECT_EQ(run("RemoveFromGraph/Z nothere"), 0);
    // A wave no graph shows any more can be killed.
    EXPECT_EQ(run("KillWaves c"), kHostWaveInUse);
    ASSERT_EQ(run("RemoveFromGraph c; KillWaves c"), 0) << message;

    EXPECT_EQ(run("Display a vs b"), kHostBadParam);
    EXPECT_EQ(run("AppendToGraph/L=free a"), kHostBadParam);
    EXPECT_NE(message.find("free axes"), std::string::npos) << message;
    EXPECT_EQ(run("AppendToGraph/W=none a"), kHostNoSuchWindow);
    EXPECT_EQ(run("Display/W=(0,0,NaN,100) a"), kHostBadParam);  // a macro could not give it back
    EXPECT_EQ(run("Display/K=4 a"), kHostBadParam);
}

TEST_F(GraphCommands, ModifyGraphSetsTypedValuesOfTheKeywordsTheHostKnows) {
    ASSERT_EQ(run("Display/N=G a, b, a"), 0) << message;
    HostWindow& w = top();
    struct Case {
        const char* command;
        std::function<bool(const HostWindow&)> holds;
    } cases[] = {
        {"ModifyGraph rgb(b)=(0,0,0)", [](const HostWindow& g) { return g.traces[1].style.rgb == GraphRgb{0, 0, 0}; }},
        {"ModifyGraph rgb(a#1)=(1,2,3,4)",
         [](const HostWindow& g) { return g.traces[2].style.rgb == GraphRgb{1, 2, 3, 4}; }},
        {"ModifyGraph lsize=2.5", [](const HostWindow& g) {
             return g.traces[0].style.lSize == 2.5 && g.traces[1].style.lSize == 2.5 && g.traces[2].style.lSize == 2.5;
         }},
        {"ModifyGraph mode[1]=3, marker[1]=19, msize(b)=4", [](const HostWindow& g) {
             return g.traces[1].style.mode == 3 && g.traces[1].style.marker == 19 && g.traces[1].style.mSize == 4 &&
                    g.traces[0].style.mode == 0;
         }},
        {"ModifyGraph lStyle(A)=7", [](const HostWindow& g) { return g.traces[0].style.lStyle == 7; }},
        {"ModifyGraph log(left)=1, grid(bottom)=2, zero(left)=2",
         [](const HostWindow& g) {
             return axisOf(g.axes, AxisSide::kLeft).style.log == 1 && axisOf(g.axes, AxisSide::kBottom).style.grid == 2 &&
                    axisOf(g.axes, AxisSide::kLeft).style.zero == 2 && axisOf(g.axes, AxisSide::kBottom).style.log == 0;
         }},
        {"ModifyGraph/W=G grid=1", [](const HostWindow& g) {
             return std::all_of(g.axes.begin(), g.axes.end(), [](const GraphAxis& a) { return a.style.grid == 1; });
         }},
        {"ModifyGraph lblPos(left)=50", [](const HostWindow& g) { return axisOf(g.axes, AxisSide::kLeft).style.lblPos == 50; }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.command), 0) << c.command << ": " << message;
        EXPECT_TRUE(c.holds(w)) << c.command;
    }

    HostWindow before = w;
    struct Bad {
        const char* command;
        int code;
        const char* says;
    } bad[] = {
        {"ModifyGraph colour(a)=1", kHostBadParam, "knows no keyword \"colour\""},
        {"ModifyGraph mode=9", kHostBadParam, "mode takes whole numbers 0 to 8"},
        {"ModifyGraph mode=1.5", kHostBadParam, "whole numbers"},
        {"ModifyGraph lSize=-1", kHostBadParam, "lSize takes 0 to 10"},
        {"ModifyGraph rgb=(70000,0,0)", kHostBadParam, "each 0 to 65535"},
        {"ModifyGraph rgb=(1,2)", kHostSyntax, "rgb=(red, green, blue"},
        {"ModifyGraph rgb(c)=(1,2,3)", kHostBadParam, "no trace c in G"},
        {"ModifyGraph mode[3]=1", kHostBadIndex, "G has 3 traces"},
        {"ModifyGraph log(middle)=1", kHostBadParam, "no axis \"middle\""},
        {"ModifyGraph zero", kHostExpectedEqual, ""},
        // Nothing of a command that fails is applied, also what came before the fault.
        {"ModifyGraph mode=4, lSize(nothere)=3", kHostBadParam, "nothere"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(run(b.command), b.code) << b.command;
        EXPECT_NE(message.find(b.says), std::string::npos) << b.command << ": " << message;
    }
    for (size_t i = 0; i < w.traces.size(); ++i) EXPECT_EQ(w.traces[i].style, before.traces[i].style) << i;
    for (int i = 0; i < kAxisCount; ++i) EXPECT_EQ(w.axes[i].style, before.axes[i].style) << i;
    // /Z: what names no trace or axis of the graph is passed over.
    ASSERT_EQ(run("ModifyGraph/Z mode(nothere)=1, log(middle)=1, mode(b)=4"), 0) << message;
    EXPECT_EQ(w.traces[1].style.mode, 4);
    EXPECT_EQ(run("ModifyGraph/W=none mode=1"), kHostNoSuchWindow);
}

TEST_F(GraphCommands, AxesLabelsAndAnnotations) {
    ASSERT_EQ(run("Display a, b"), 0) << message;
    HostWindow& w = top();
    ASSERT_EQ(run("SetAxis left -1, 20; SetAxis bottom 9,0; Label left \"Current (\\\\U)\"; Label bottom, \"t\""), 0)
        << message;
    const GraphAxis& left = axisOf(w.axes, AxisSide::kLeft);
    EXPECT_TRUE(left.manual);
    EXPECT_EQ(std::pair(left.low, left.high), std::pair(-1.0, 20.0));
    EXPECT_EQ(axisOf(w.axes, AxisSide::kBottom).low, 9);  // runs the other way
    EXPECT_EQ(left.label, std::optional<std::string>("Current (\\U)"));
    EXPECT_EQ(axisOf(w.axes, AxisSide::kBottom).label, std::optional<std::string>("t"));
    ASSERT_EQ(run("SetAxis/A left"), 0) << message;
    EXPECT_FALSE(left.manual);
    EXPECT_TRUE(axisOf(w.axes, AxisSide::kBottom).manual);
    ASSERT_EQ(run("SetAxis/A"), 0) << message;
    EXPECT_FALSE(axisOf(w.axes, AxisSide::kBottom).manual);
    EXPECT_EQ(run("SetAxis left 1, 1"), kHostBadParam);
    EXPECT_EQ(run("SetAxis middle 0, 1"), kHostBadParam);
    EXPECT_EQ(run("Label top3 \"x\""), kHostBadParam);

    ASSERT_EQ(run("Legend; TextBox/F=0/A=LB/X=5/Y=10 \"cell 3\"; Legend/C/N=text0/A=RC"), 0) << message;
    ASSERT_EQ(w.annotations.size(), 2u);
    const GraphAnnotation& legend = w.annotations[0];
    EXPECT_EQ(legend.name, "text0");
    EXPECT_TRUE(legend.legend);
    EXPECT_EQ(legend.text, "");  // one line a trace, whatever the traces are
    EXPECT_EQ(legend.anchor, "RC");
    const GraphAnnotation& box = w.annotations[1];
    EXPECT_EQ(box.name, "text1");
    EXPECT_EQ(box.text, "cell 3");
    EXPECT_EQ(box.frame, 0);
    EXPECT_EQ(box.anchor, "LB");
    EXPECT_EQ(std::pair(box.x, box.y), std::pair(5.0, 10.0));
    ASSERT_EQ(run("AppendText/N=text1 \"second\"; AppendText/N=text1/NOCR \" line\""), 0) << message;
    EXPECT_EQ(box.text, "cell 3\rsecond line");
    // AppendText to an automatic legend: its lines first.
    ASSERT_EQ(run("AppendText/N=text0 \"more\""), 0) << message;
    EXPECT_EQ(legend.text, "\\s(a) a\r\\s(b) b\rmore");
    EXPECT_EQ(run("TextBox/N=text1 \"again\""), kHostNameInUse);  // /C changes it
    EXPECT_EQ(run("TextBox/A=XY \"x\""), kHostBadParam);
    EXPECT_EQ(run("TextBox/F=3 \"x\""), kHostBadParam);
    EXPECT_EQ(run("TextBox"), kHostSyntax);
    ASSERT_EQ(run("TextBox/K/N=text1"), 0) << message;
    EXPECT_EQ(w.annotations.size(), 1u);
}

TEST_F(GraphCommands, HelpTellsWhatEachGraphCommandTakes) {
    for (const char* name : {"Display", "AppendToGraph", "RemoveFromGraph", "ModifyGraph", "SetAxis", "Label",
                             "Legend", "TextBox", "AppendText", "KillWindow", "SavePICT"}) {
        hostExperiment().history.clear();
        ASSERT_EQ(run(std::string("help ") + name), 0) << name << ": " << message;
        EXPECT_EQ(hostExperiment().history.rfind(name, 0), 0u) << hostExperiment().history;
        EXPECT_GT(hostExperiment().history.size(), std::string(name).size() + 10) << name;
    }
    hostExperiment().history.clear();
    ASSERT_EQ(run("help ModifyGraph"), 0);
    for (const GraphKeyword& k : graphKeywords())
        EXPECT_NE(hostExperiment().history.find(std::string(k.name)), std::string::npos) << k.name;
}

// What a backend sees: every graph made, changed and killed, from the data model itself.
struct RecordingListener : ExperimentListener {
    std::vector<std::string> seen;
    void graphShown(const HostWindow& w) override { seen.push_back("shown " + w.name); }
    void graphChanged(const HostWindow& w) override { seen.push_back("changed " + w.name); }
    void graphKilled(const std::string& name) override { seen.push_back("killed " + name); }
};

TEST_F(GraphCommands, ListenersFollowTheGraphs) {
    RecordingListener listener;
    hostAddListener(&listener);
    hostAddListener(&listener);  // once is enough
    ASSERT_EQ(run("Display/N=G a; ModifyGraph mode=1; AppendToGraph b; Label left \"x\""), 0) << message;
    // The module changes a displayed wave: the graph is drawn again after the command.
    ASSERT_EQ(run("a = 2*p"), 0) << message;
    ASSERT_EQ(run("KillWindow G"), 0) << message;
    hostRemoveListener(&listener);
    ASSERT_EQ(run("Display a"), 0) << message;
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"shown G", "changed G", "changed G", "changed G", "changed G",
                                                       "killed G"}));
}

// The experiment belongs to one thread; another one that touches it is a fault caught at once
// (in builds with assertions).
TEST_F(GraphCommands, TheDataModelAssertsItsThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { hostFindWindow("Graph0"); }).join(), "hostOnExperimentThread");
    EXPECT_DEATH(std::thread([] { hostResolveFolder("root:"); }).join(), "hostOnExperimentThread");
#endif
}

}  // namespace

// The program's own legends go to the corner the traces cross least; Igor's right top on a tie.
TEST(GraphModel, EmptiestCornerForALegend) {
    using Points = std::vector<std::array<double, 2>>;
    auto line = [](double y0, double y1) {
        Points p;
        for (int i = 0; i <= 100; ++i) p.push_back({i / 100.0, y0 + (y1 - y0) * i / 100.0});
        return p;
    };
    Points top;  // a plateau along the top
    for (int i = 0; i <= 100; ++i) top.push_back({i / 100.0, 0.95});
    struct Case {
        const char* what;
        Points points;
        std::string_view corner;
    } cases[] = {
        {"nothing drawn", {}, "RT"},
        {"a decay leaves the right top", line(1, 0), "RT"},
        {"a rise leaves the left top", line(0, 1), "LT"},
        {"a plateau at the top leaves the bottom", top, "RB"},
    };
    for (const Case& c : cases) EXPECT_EQ(emptiestCorner(c.points), c.corner) << c.what;
}
