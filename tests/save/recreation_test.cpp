// Graphs as Igor's window recreation macros: the text for waves in the root and in data folders,
// liberal names, the window's flags, title and ModifyGraph settings, written out by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/save.h"
#include "host/xop.h"
#include "host/save/recreation.h"
#include "tests/save/save_support.h"

namespace {

WaveInGraph at(std::vector<std::string_view> folders, std::string_view name) { return {folders, name}; }

GraphToSave graph(std::string_view name, std::vector<WaveInGraph> waves) {
    GraphToSave g;
    g.name = name;
    g.title = name;
    g.traces = tracesOf(waves);
    return g;
}

TEST(GraphMacro, IsTheTextIgorWrites) {
    GraphToSave plain = graph("Graph0", {at({}, "wave0"), at({}, "wave1")});

    // The brief's case: a root wave first, then a liberal name in a series folder.
    GraphToSave full = graph("Graph1", {at({}, "Pulse_1"), at({"grp1srs1"}, "my wave")});
    full.left = 5, full.top = 42.5, full.right = 400, full.bottom = 250.25;
    full.killMode = 1;
    full.title = "Sweep \"1\"\t\xB5V";
    axisOf(full.axes, AxisSide::kLeft).style.zero = 2;
    axisOf(full.axes, AxisSide::kLeft).style.lblPos = 50;

    // The first wave's folder is nested and liberal; the others are reached from there.
    GraphToSave nested = graph("Fit", {at({"grp1srs1", "fit 2.x"}, "w"), at({"grp1srs1"}, "Pulse_2"),
                                       at({}, "root wave"), at({"grp1srs2"}, "x")});
    nested.killMode = 3;
    nested.traces[0].style.rgb = {0, 0, 65535};

    GraphToSave empty = graph("Empty", {});
    empty.left = -10, empty.top = 0, empty.right = 1e3, empty.bottom = 0.125;
    empty.title = "Nothing yet";

    struct Case {
        const char* what;
        const GraphToSave& g;
        const char* macro;
    } cases[] = {
        {"waves in the root, nothing given", plain,
         "Window Graph0() : Graph\r"
         "\tPauseUpdate; Silent 1\t\t// building window...\r"
         "\tDisplay wave0,wave1\r"
         "EndMacro\r"},
        {"window, kill mode, title, settings", full,
         "Window Graph1() : Graph\r"
         "\tPauseUpdate; Silent 1\t\t// building window...\r"
         "\tDisplay /W=(5,42.5,400,250.25)/K=1 Pulse_1,:grp1srs1:'my wave' as \"Sweep \\\"1\\\"\\t\xB5V\"\r"
         "\tModifyGraph zero(left)=2\r"
         "\tModifyGraph lblPos(left)=50\r"
         "EndMacro\r"},
        {"waves in folders", nested,
         "Window Fit() : Graph\r"
         "\tPauseUpdate; Silent 1\t\t// building window...\r"
         "\tString fldrSav0= GetDataFolder(1)\r"
         "\tSetDataFolder root:grp1srs1:'fit 2.x':\r"
         "\tDisplay /K=3 w,::Pulse_2,:::'root wave',:::grp1srs2:x\r"
         "\tSetDataFolder fldrSav0\r"
         "\tModifyGraph rgb(w)=(0,0,65535)\r"
         "EndMacro\r"},
        {"no waves", empty,
         "Window Empty() : Graph\r"
         "\tPauseUpdate; Silent 1\t\t// building window...\r"
         "\tDisplay /W=(-10,0,1000,0.125) as \"Nothing yet\"\r"
         "EndMacro\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkGraph(c.g), "") << c.what;
        EXPECT_EQ(graphMacro(c.g), c.macro) << c.what;
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, '\r');) lines.push_back(line);
    return lines;
}

TEST(GraphMacro, ManyWavesContinueOnAppendToGraphLinesIgor6CanRun) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("Pulse_1_1_" + std::to_string(i) + "_1");
    std::vector<WaveInGraph> waves;
    for (const auto& n : names) waves.push_back(at({"grp1srs1"}, n));
    GraphToSave g = graph("Graph0", waves);
    g.title = "all sweeps";

    std::vector<std::string> lines = linesOf(graphMacro(g));
    std::string listed;
    int displays = 0, appends = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), 400u) << line;
        std::string_view l = line;
        if (l.starts_with("\tDisplay ")) {
            ++displays;
            EXPECT_TRUE(l.ends_with(" as \"all sweeps\"")) << line;
            l.remove_suffix(std::string_view(" as \"all sweeps\"").size());
            listed += std::string(l.substr(9));
        } else if (l.starts_with("\tAppendToGraph ")) {
            ++appends;
            EXPECT_EQ(displays, 1) << "an AppendToGraph before the graph";
            listed += "," + std::string(l.substr(15));
        }
    }
    EXPECT_EQ(displays, 1);
    EXPECT_GE(appends, 2);
    std::string all;
    for (const auto& n : names) all += (all.empty() ? "" : ",") + n;
    EXPECT_EQ(listed, all);
    EXPECT_EQ(lines.back(), "EndMacro");
}

TEST(GraphMacro, RecreationProceduresCallEachMacroThenDefineIt) {
    GraphToSave a = graph("Graph0", {at({}, "w")});
    GraphToSave b = graph("Graph1", {at({"s"}, "v")});
    b.killMode = 1;
    std::vector<GraphToSave> graphs{a, b};
    EXPECT_EQ(recreationProcedures(graphs),
              "Silent 101 // | is or, not a comment\r"
              "Graph0()\r"
              "Graph1()\r"
              "\r"
              "Window Graph0() : Graph\r"
              "\tPauseUpdate; Silent 1\t\t// building window...\r"
              "\tDisplay w\r"
              "EndMacro\r"
              "\r"
              "Window Graph1() : Graph\r"
              "\tPauseUpdate; Silent 1\t\t// building window...\r"
              "\tString fldrSav0= GetDataFolder(1)\r"
              "\tSetDataFolder root:s:\r"
              "\tDisplay /K=1 v\r"
              "\tSetDataFolder fldrSav0\r"
              "EndMacro\r");
    EXPECT_EQ(recreationProcedures({}), kRecreationWithoutGraphs);
}

TEST(GraphMacro, TheProcedureFileIsUtf8WithLineFeeds) {
    GraphToSave g = graph("Graph0", {at({"\xB5" "A"}, "I \xB5" "A")});
    g.title = "caf\xE9";
    std::vector<GraphToSave> graphs{g};
    EXPECT_EQ(graphsProcedureFile(graphs),
              "#pragma TextEncoding = \"UTF-8\"\n"
              "// The graphs of the saved experiment as window recreation macros. Load the waves first\n"
              "// (root: as the current data folder: LoadData/D/R on this folder), then choose a graph\n"
              "// in Windows > Graph Macros.\n"
              "\n"
              "Window Graph0() : Graph\n"
              "\tPauseUpdate; Silent 1\t\t// building window...\n"
              "\tString fldrSav0= GetDataFolder(1)\n"
              "\tSetDataFolder root:'\xC2\xB5" "A':\n"
              "\tDisplay 'I \xC2\xB5" "A' as \"caf\xC3\xA9\"\n"
              "\tSetDataFolder fldrSav0\n"
              "EndMacro\n");
}

// A graph whose macro Igor could not run is left out with a warning that names it and says why;
// the waves and the other graphs are saved.
TEST(GraphMacro, WhatIgorCannotRunIsLeftOutAndTheDataSaved) {
    static const std::string kName32(32, 'w');
    struct Case {
        const char* what;
        GraphToSave g;
    } cases[] = {
        {"a name that is not a standard name", graph("1graph", {})},
        {"an empty name", graph("", {})},
        {"a quote in a wave's name", graph("Graph0", {at({}, "it's")})},
        {"a colon in a folder's name", graph("Graph0", {at({"a:b"}, "w")})},
        {"a wave name of 32 bytes", graph("Graph0", {at({}, kName32)})},
        {"a graph name of 32 bytes", graph(kName32, {})},
        {"a keyword of Igor's procedures as its name", graph("EndMacro", {})},
    };
    WaveToSave w;
    w.name = "kept";
    w.type = NT_FP32;
    w.points = 2;
    const float data[2] = {1, 2};
    w.data = data;
    FolderToSave root;
    root.name = "root";
    root.waves = {w};
    GraphToSave good = graph("Good", {at({}, "kept")});
    for (const auto& c : cases) {
        const std::string reason = checkGraph(c.g);
        EXPECT_NE(reason, "") << c.what;
        ScratchDir dir;
        for (const char* target : {"e.pxp", "e"}) {
            std::string why;
            std::vector<std::string> warnings;
            std::vector<GraphToSave> graphs{c.g, good};
            ASSERT_EQ(saveExperimentTree(root, "", graphs, dir / target, &why, &warnings), 0) << c.what << ": " << why;
            ASSERT_EQ(warnings.size(), 1u) << c.what;
            // The warning names the graph (for an empty name, the reason itself stands in).
            EXPECT_NE(warnings[0].find(std::string(c.g.name)), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(reason), std::string::npos) << warnings[0];
            ReaderResult r = readWithPythonIgor(dir / target);
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("wave root:kept "), std::string::npos) << c.what << ": " << r.out;
        }
        std::vector<GraphToSave> good1{good};
        std::string expected = recreationProcedures(good1);
        EXPECT_NE(readFile(dir / "e.pxp").find(expected), std::string::npos) << c.what;
        EXPECT_EQ(readFile(dir / "e/graphs.ipf"), graphsProcedureFile(good1)) << c.what;
    }
}

}  // namespace

namespace {

// A graph with something of everything: traces on three axes in their styles, labels, a range,
// a legend and a text box.
TEST(GraphMacro, SettingsAreWrittenAsIgorWritesThem) {
    GraphToSave g = graph("Figure", {at({}, "w0"), at({}, "w1"), at({}, "w0")});
    g.title = "Figure 1";
    g.left = 10, g.top = 20, g.right = 500, g.bottom = 300;
    g.killMode = 1;
    g.traces[2].name = "w0#1";
    g.traces[2].yAxis = AxisSide::kRight;
    g.traces[0].style.lSize = 2;
    g.traces[1].style.mode = 3;
    g.traces[1].style.marker = 19;
    g.traces[1].style.rgb = {0, 0, 65535};
    g.traces[2].style.lStyle = 3;
    g.traces[2].style.rgb = {0, 39321, 0, 32768};
    GraphAxis& left = axisOf(g.axes, AxisSide::kLeft);
    left.style.grid = 2;
    left.style.zero = 1;
    left.label = "Current (\\U)";
    left.manual = true;
    left.low = 0, left.high = 1e-9;
    axisOf(g.axes, AxisSide::kRight).style.log = 1;
    axisOf(g.axes, AxisSide::kBottom).label = "Time (\\U)";
    axisOf(g.axes, AxisSide::kTop).style.grid = 1;  // no trace uses it: Igor would refuse it
    GraphAnnotation legend;
    legend.name = "text0";
    legend.legend = true;
    GraphAnnotation box;
    box.name = "text1";
    box.text = "cell 3\r20 \xB0" "C";
    box.frame = 0;
    box.anchor = "LB";
    box.x = 5, box.y = 2.5;
    g.annotations = {legend, box};
    EXPECT_EQ(checkGraph(g), "");
    std::vector<std::string> warnings;
    EXPECT_EQ(graphMacro(g, &warnings),
              "Window Figure() : Graph\r"
              "\tPauseUpdate; Silent 1\t\t// building window...\r"
              "\tDisplay /W=(10,20,500,300)/K=1 w0,w1 as \"Figure 1\"\r"
              "\tAppendToGraph/R w0\r"
              "\tModifyGraph mode(w1)=3\r"
              "\tModifyGraph marker(w1)=19\r"
              "\tModifyGraph lSize(w0)=2\r"
              "\tModifyGraph lStyle(w0#1)=3\r"
              "\tModifyGraph rgb(w1)=(0,0,65535)\r"
              "\tModifyGraph rgb(w0#1)=(0,39321,0,32768)\r"
              "\tModifyGraph log(right)=1\r"
              "\tModifyGraph grid(left)=2\r"
              "\tModifyGraph zero(left)=1\r"
              "\tLabel left \"Current (\\\\U)\"\r"
              "\tLabel bottom \"Time (\\\\U)\"\r"
              "\tSetAxis left 0,1e-09\r"
              "\tLegend/C/N=text0/J/A=RT \"\\\\s(w0) w0\\r\\\\s(w1) w1\\r\\\\s(w0#1) w0#1\"\r"
              "\tTextBox/C/N=text1/F=0/A=LB/X=5/Y=2.5 \"cell 3\\r20 \xB0" "C\"\r"
              "EndMacro\r");
    EXPECT_TRUE(warnings.empty());
    // A setting all traces share is written once, for all of them.
    GraphToSave same = graph("Same", {at({}, "a"), at({}, "b")});
    for (TraceToSave& t : same.traces) t.style.mode = 4;
    EXPECT_NE(graphMacro(same).find("\tModifyGraph mode=4\r"), std::string::npos) << graphMacro(same);
}

class MacroRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { hostResetExperiment(); }
    void TearDown() override { hostResetExperiment(); }
    void run(const std::string& line) {
        std::string message;
        ASSERT_EQ(hostRunCommandLine(line, &message), 0) << line << ": " << message;
    }
    // The macro's own lines, without the ones only Igor runs.
    static std::vector<std::string> commands(const std::string& macro) {
        std::vector<std::string> out;
        std::istringstream in(macro);
        for (std::string line; std::getline(in, line, '\r');) {
            if (line.empty() || line[0] != '\t' || line.starts_with("\tPauseUpdate")) continue;
            out.push_back(line.substr(1));
        }
        return out;
    }
};

// The macro, run by our own interpreter, makes the graph it was written from.
TEST_F(MacroRoundTrip, TheMacroRebuildsTheGraph) {
    run("Make/N=20 w0 = p, w1 = p*p, 'my w' = 1");
    run("Display/W=(10,20,500,300)/K=1 w0, w1 as \"Figure \\\"1\\\"\"; AppendToGraph/R/T w0, 'my w'");
    run("ModifyGraph mode(w1)=4, marker(w1)=8, msize(w1)=2, lSize(w0)=1.5, lStyle('my w')=2");
    run("ModifyGraph rgb(w0#1)=(0,0,0), log(left)=1, grid=1, zero(right)=3, lblPos(bottom)=40");
    run("Label left \"Current (\\\\U)\"; Label top \"tab\\tand \\\"quotes\\\"\"; SetAxis bottom 19,0");
    run("Legend/A=RC/X=4; TextBox/F=1/A=MB/Y=3 \"first\"; AppendText \"second\"");
    HostWindow original = hostExperiment().windows.back();
    std::string macro = graphMacro(hostGraphToSave(original));
    run("KillWindow " + original.name);
    for (const std::string& line : commands(macro)) run(line);
    ASSERT_EQ(hostExperiment().windows.size(), 1u);
    const HostWindow& again = hostExperiment().windows.back();
    EXPECT_EQ(again.title, original.title);
    EXPECT_EQ(std::vector<double>({again.left, again.top, again.right, again.bottom}),
              std::vector<double>({original.left, original.top, original.right, original.bottom}));
    EXPECT_EQ(again.killMode, original.killMode);
    ASSERT_EQ(again.traces.size(), original.traces.size());
    for (size_t i = 0; i < again.traces.size(); ++i) {
        SCOPED_TRACE(original.traces[i].name);
        EXPECT_EQ(again.traces[i].name, original.traces[i].name);
        EXPECT_EQ(again.traces[i].wave, original.traces[i].wave);
        EXPECT_EQ(again.traces[i].xAxis, original.traces[i].xAxis);
        EXPECT_EQ(again.traces[i].yAxis, original.traces[i].yAxis);
        EXPECT_EQ(again.traces[i].style, original.traces[i].style);
    }
    for (int i = 0; i < kAxisCount; ++i) {
        SCOPED_TRACE(axisName(static_cast<AxisSide>(i)));
        if (!original.uses(static_cast<AxisSide>(i))) continue;
        EXPECT_EQ(again.axes[i].style, original.axes[i].style);
        EXPECT_EQ(again.axes[i].label, original.axes[i].label);
        EXPECT_EQ(again.axes[i].manual, original.axes[i].manual);
        EXPECT_EQ(std::pair(again.axes[i].low, again.axes[i].high), std::pair(original.axes[i].low, original.axes[i].high));
    }
    ASSERT_EQ(again.annotations.size(), 2u);
    EXPECT_EQ(again.annotations[0].text, "\\s(w0) w0\r\\s(w1) w1\r\\s(w0#1) w0#1\r\\s('my w') my w");
    EXPECT_EQ(again.annotations[1].text, "first\rsecond");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again.annotations[i].anchor, original.annotations[i].anchor);
        EXPECT_EQ(again.annotations[i].frame, original.annotations[i].frame);
        EXPECT_EQ(std::pair(again.annotations[i].x, again.annotations[i].y),
                  std::pair(original.annotations[i].x, original.annotations[i].y));
    }
}

// Igor 6 runs procedure lines of at most 400 bytes: deep folders are reached in SetDataFolder
// steps, annotations go on in AppendText lines, and a title or label too long is cut with a
// warning. Every line is checked, and the folders the steps reach are those of the waves.
TEST(GraphMacro, EveryLineKeepsIgorsLimit) {
    std::vector<std::string> deep;
    for (int i = 0; i < 40; ++i) deep.push_back("level_" + std::to_string(i) + std::string(22, 'x'));
    std::vector<std::string_view> deepView(deep.begin(), deep.end());
    std::vector<std::string_view> shallow(deepView.begin(), deepView.begin() + 3);
    std::vector<std::string_view> other(deepView.begin(), deepView.begin() + 30);
    other.push_back("other");
    GraphToSave g = graph("Deep", {at(deepView, "w"), at({}, "top"), at(other, "o"), at(shallow, "s"), at(deepView, "v")});
    const std::string title(600, 't');
    g.title = title;
    axisOf(g.axes, AxisSide::kLeft).label = std::string(500, 'l');
    GraphAnnotation legend;
    legend.name = "text0";
    legend.text = "short\r" + std::string(1000, 'L') + "\r\\s(w) w\r" + std::string(390, '"');
    g.annotations = {legend};
    ASSERT_EQ(checkGraph(g), "");
    std::vector<std::string> warnings;
    std::string macro = graphMacro(g, &warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("title"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("label of its left axis"), std::string::npos) << warnings[1];
    for (const std::string& w : warnings) EXPECT_EQ(w.rfind("the graph Deep: ", 0), 0u) << w;

    std::vector<std::string> current, reached;
    std::istringstream in(macro);
    int appendTexts = 0;
    for (std::string line; std::getline(in, line, '\r');) {
        EXPECT_LE(line.size(), kMaxMacroLine) << line.substr(0, 60);
        std::string_view l = line;
        if (l.starts_with("\tSetDataFolder ")) {
            std::string_view target = l.substr(15);
            if (target == "fldrSav0") {
                current.clear();
                continue;
            }
            igorpath::IgorPath p = igorpath::parsePath(target);
            ASSERT_TRUE(igorpath::walk(p, current, p.names.size(), &current)) << line;
        } else if (l.starts_with("\tDisplay") || l.starts_with("\tAppendToGraph")) {
            std::string_view rest = l.substr(l.find(' ') + 1);
            if (rest.starts_with('/')) rest = rest.substr(std::min(rest.find(' '), rest.size()) + 1);
            if (size_t as = rest.find(" as \""); as != std::string_view::npos) rest = rest.substr(0, as);
            if (rest.empty() || rest.starts_with("as \"")) continue;
            for (const std::string& item : igorpath::items(rest)) {
                igorpath::IgorPath p = igorpath::parsePath(item);
                std::vector<std::string> folder;
                ASSERT_TRUE(igorpath::walk(p, current, p.names.size() - 1, &folder)) << item;
                reached.push_back(igorpath::key(folder, p.names.back()));
            }
        } else if (l.starts_with("\tAppendText")) {
            ++appendTexts;
        }
    }
    std::vector<std::string> expected;
    for (const TraceToSave& t : g.traces) {
        std::vector<std::string> folders;
        for (auto f : t.wave.folders) folders.push_back(igorpath::lower(std::string(f)));
        expected.push_back(igorpath::key(folders, igorpath::lower(std::string(t.wave.name))));
    }
    EXPECT_EQ(reached, expected);
    EXPECT_GE(appendTexts, 3);
    EXPECT_NE(macro.find(" as \"" + std::string(300, 't')), std::string::npos) << "the title, cut, stays";

    // The annotation's lines, run by our interpreter, give back its whole text.
    hostResetExperiment();
    std::string message;
    ASSERT_EQ(hostRunCommandLine("Display/N=Deep", &message), 0) << message;
    std::istringstream again(macro);
    for (std::string line; std::getline(again, line, '\r');) {
        if (line.starts_with("\tLegend") || line.starts_with("\tTextBox") || line.starts_with("\tAppendText")) {
            ASSERT_EQ(hostRunCommandLine(line.substr(1), &message), 0) << line.substr(0, 60) << ": " << message;
        }
    }
    ASSERT_EQ(hostExperiment().windows.back().annotations.size(), 1u);
    EXPECT_EQ(hostExperiment().windows.back().annotations[0].text, legend.text);
    hostResetExperiment();
}

}  // namespace
