// Experiments saved in both formats and read back by python3-igor, value for value.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/save.h"
#include "host/save/igorformat.h"
#include "tests/save/save_support.h"

namespace {

// An experiment with everything a load leaves: waves of both precisions with notes, units and
// scaling, liberal names, empty notes and an empty wave, series folders nested two deep, the
// module's globals, Windows-1252 text, and a wave large enough to bypass the output buffer.
struct SampleExperiment {
    std::vector<float> trace, big;
    std::vector<double> stim, odd;
    std::string note = "Sweep: 1;\rTrace: 1;\rAmplifier: EPC10 \xB5" "A;\rFILENAME:C:\\data\\e1.dat;";
    std::string stimNote = std::string("Stim: ramp;\r\0binary\xFF;", 20);
    std::string history = "\xE2vlm_LoadPM /A=1 \"e1.dat\"\rloaded 3 waves\r";
    FolderToSave root;

    SampleExperiment() {
        for (int i = 0; i < 1000; ++i) trace.push_back(std::sin(i * 0.01f) * 1e-9f);
        trace[7] = std::numeric_limits<float>::quiet_NaN();
        trace[8] = -0.0f;
        trace[9] = std::numeric_limits<float>::infinity();
        trace[10] = std::numeric_limits<float>::denorm_min();
        for (int i = 0; i < 300000; ++i) big.push_back(static_cast<float>(i) * 0.5f - 7.25f);
        for (int i = 0; i < 257; ++i) stim.push_back(i * 1e-3 - 0.07);
        odd = {1.0 / 3.0, -std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
               std::numeric_limits<double>::quiet_NaN()};

        root.name = "root";
        root.variables.numbers = {{"tkrLastPulseWave", 12},
                                  {"tkrXChartTime", 3.7e9 + 0.125},
                                  {"V_flag", -0.0},
                                  {"V_nan", std::numeric_limits<double>::quiet_NaN()},
                                  {"V_inf", -std::numeric_limits<double>::infinity()},
                                  {"fit 2.x", 4.5}};
        root.variables.strings = {{"S_HekaStimString", "ramp;step 10mV;\xB5stim;"},
                                  {"S_empty", ""},
                                  {"S_tricky", std::string_view("a\"b\\c\rd\ne\tf\x01g\x7Fh\0i", 17)},
                                  {"\xE9t\xE9 \x80", "\x80 \x81"}};
        WaveToSave w;
        w.name = "Pulse_1_1_1_1";
        w.type = 2;
        w.points = static_cast<int64_t>(trace.size());
        w.data = trace.data();
        w.xStart = 0.5e-3;
        w.xStep = 2e-5;
        w.xUnits = "s";
        w.dataUnits = "A";
        w.note = note;
        root.waves.push_back(w);

        WaveToSave empty;
        empty.name = "empty wave";  // liberal
        empty.type = 4;
        root.waves.push_back(empty);

        FolderToSave series;
        series.name = "grp1srs2";
        series.variables.strings = {{"S_HekaStimSelection", "1;2;"}};
        WaveToSave s;
        s.name = "Stim 1.a#b";
        s.type = 4;
        s.points = static_cast<int64_t>(stim.size());
        s.data = stim.data();
        s.xStart = -1.5;
        s.xStep = 1e-4;
        s.xUnits = "sec";              // three bytes: the longest that fits the header
        s.dataUnits = "Volt per mA";  // longer: Igor's extended units
        s.note = stimNote;
        series.waves.push_back(s);
        WaveToSave o;
        o.name = "odd";
        o.type = 4;
        o.points = static_cast<int64_t>(odd.size());
        o.data = odd.data();
        o.xUnits = "seconds";
        series.waves.push_back(o);

        FolderToSave inner;
        inner.name = "fit 2.x";  // liberal, with a dot
        inner.variables.numbers = {{"V_chisq", 0.25}};
        WaveToSave b;
        b.name = "big";
        b.type = 2;
        b.points = static_cast<int64_t>(big.size());
        b.data = big.data();
        b.dataUnits = "pF";
        inner.waves.push_back(b);
        series.folders.push_back(inner);

        FolderToSave bare;
        bare.name = "grp1srs3";  // a folder with nothing in it
        root.folders.push_back(series);
        root.folders.push_back(bare);
    }
};

TEST(SaveRoundTrip, PackedExperimentReadsBackExactly) {
    SampleExperiment e;
    ScratchDir dir;
    std::string file = dir / "exp1.pxp";
    std::string why;
    ASSERT_EQ(saveExperimentTree(e.root, e.history, file, &why), 0) << why;
    ReaderResult r = readWithPythonIgor(file);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, false)));
    EXPECT_EQ(listFolder(dir.path), std::vector<std::string>{"exp1.pxp"});  // no temporary left
}

TEST(SaveRoundTrip, FolderOfBinaryWavesReadsBackExactly) {
    SampleExperiment e;
    ScratchDir dir;
    std::string target = dir / "exp1";
    std::string why;
    ASSERT_EQ(saveExperimentTree(e.root, e.history, target, &why), 0) << why;
    ReaderResult r = readWithPythonIgor(target);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, true)));
    EXPECT_EQ(listFolder(target), (std::vector<std::string>{".velmora-save", "Pulse_1_1_1_1.ibw", "empty wave.ibw",
                                                            "grp1srs2", "grp1srs3", "history.txt",
                                                            "variables.txt"}));
    EXPECT_EQ(listFolder(target + "/grp1srs2"),
              (std::vector<std::string>{"Stim 1.a#b.ibw", "fit 2%2Ex", "odd.ibw", "variables.txt"}));
}

// Two graphs of the sample, with the macros Igor writes for them, by hand: one of root and
// series waves with everything Display takes, one whose first wave is in a nested folder.
struct SampleGraphs {
    std::vector<GraphToSave> graphs;
    std::string macro0 =
        "Window Graph0() : Graph\r"
        "\tPauseUpdate; Silent 1\t\t// building window...\r"
        "\tDisplay /W=(35.25,42.5,429.75,251)/K=1 Pulse_1_1_1_1,:grp1srs2:'Stim 1.a#b' as \"Sweep 1 \xB5" "A\"\r"
        "\tModifyGraph zero(left)=2\r"
        "EndMacro\r";
    std::string macro1 =
        "Window Graph1() : Graph\r"
        "\tPauseUpdate; Silent 1\t\t// building window...\r"
        "\tString fldrSav0= GetDataFolder(1)\r"
        "\tSetDataFolder root:grp1srs2:'fit 2.x':\r"
        "\tDisplay big,::odd\r"
        "\tSetDataFolder fldrSav0\r"
        "EndMacro\r";

    SampleGraphs() {
        GraphToSave g0;
        g0.name = "Graph0";
        g0.title = "Sweep 1 \xB5" "A";
        g0.traces = tracesOf({{{}, "Pulse_1_1_1_1"}, {{"grp1srs2"}, "Stim 1.a#b"}});
        g0.left = 35.25, g0.top = 42.5, g0.right = 429.75, g0.bottom = 251;
        g0.killMode = 1;
        axisOf(g0.axes, AxisSide::kLeft).style.zero = 2;
        GraphToSave g1;
        g1.name = g1.title = "Graph1";
        g1.traces = tracesOf({{{"grp1srs2", "fit 2.x"}, "big"}, {{"grp1srs2"}, "odd"}});
        graphs = {g0, g1};
    }
    std::string recreation() const {
        return "Silent 101 // | is or, not a comment\rGraph0()\rGraph1()\r\r" + macro0 + "\r" + macro1;
    }
};

TEST(SaveRoundTrip, GraphsReadBackAsTheirMacrosAndTheDataStayAsTheyWere) {
    SampleExperiment e;
    SampleGraphs g;
    ScratchDir dir;
    std::string why;
    std::string file = dir / "graphs.pxp", folder = dir / "graphs";
    ASSERT_EQ(saveExperimentTree(e.root, e.history, g.graphs, file, &why), 0) << why;
    ReaderResult r = readWithPythonIgor(file);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, false, g.recreation())));

    ASSERT_EQ(saveExperimentTree(e.root, e.history, g.graphs, folder, &why), 0) << why;
    r = readWithPythonIgor(folder);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, true, expectedProcedureFile({g.macro0, g.macro1}))));
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{".velmora-save", "Pulse_1_1_1_1.ibw", "empty wave.ibw",
                                                            "graphs.ipf", "grp1srs2", "grp1srs3",
                                                            "history.txt", "variables.txt"}));

    // The procedure file is part of the save: a save with one graph fewer, and then one without
    // graphs, replace it.
    std::vector<GraphToSave> one{g.graphs[1]};
    ASSERT_EQ(saveExperimentTree(e.root, e.history, one, folder, &why), 0) << why;
    EXPECT_EQ(readFile(folder + "/graphs.ipf"), expectedProcedureFile({g.macro1}));
    ASSERT_EQ(saveExperimentTree(e.root, e.history, folder, &why), 0) << why;
    r = readWithPythonIgor(folder);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, true)));
}

TEST(SaveRoundTrip, FolderSaveReplacesAFormerSave) {
    SampleExperiment e;
    ScratchDir dir;
    std::string target = dir / "out";
    std::string why;
    ASSERT_EQ(saveExperimentTree(e.root, e.history, target, &why), 0) << why;
    // Save a smaller experiment over it: nothing of the first may survive.
    FolderToSave small;
    small.name = "root";
    small.waves.push_back(e.root.waves[0]);
    ASSERT_EQ(saveExperimentTree(small, "", target + "/", &why), 0) << why;
    ReaderResult r = readWithPythonIgor(target);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(small, "", true)));
    EXPECT_EQ(listFolder(dir.path), std::vector<std::string>{"out"});
}

TEST(SaveRoundTrip, PackedSaveReplacesAnOlderFileAndKeepsItsMode) {
    SampleExperiment e;
    ScratchDir dir;
    std::string file = dir / "exp.PXP";
    writeFile(file, "an older experiment");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::string why;
    ASSERT_EQ(saveExperimentTree(e.root, e.history, file, &why), 0) << why;
    ReaderResult r = readWithPythonIgor(file);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(e.root, e.history, false)));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SaveRoundTrip, NewFilesAndFoldersGetTheUsualModeNotATemporarysPrivateOne) {
    SampleExperiment e;
    ScratchDir dir;
    mode_t old = ::umask(027);
    std::string why;
    int packed = saveExperimentTree(e.root, e.history, dir / "new.pxp", &why);
    int folder = saveExperimentTree(e.root, e.history, dir / "new", &why);
    ::umask(old);
    ASSERT_EQ(packed, 0);
    ASSERT_EQ(folder, 0) << why;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.pxp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat((dir / "new/grp1srs2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat((dir / "new/history.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
