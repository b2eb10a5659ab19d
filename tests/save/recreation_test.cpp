// Graphs as Igor's window recreation macros: the text for waves in the root and in data folders,
// liberal names, the window's flags, title and ModifyGraph settings, written out by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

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
