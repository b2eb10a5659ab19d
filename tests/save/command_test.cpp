// The SaveExperiment command on the host's experiment: what host calls and a real load made
// reads back through python3-igor, and paths that cannot be written fail with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/save.h"
#include "src/frame/module.h"
#include "tests/save/save_support.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/xchart_writer.h"

namespace {

class SaveCommand : public ::testing::Test {
protected:
    void SetUp() override {
        hostUnloadModule();
        hostResetExperiment();
    }
    void TearDown() override {
        hostUnloadModule();
        hostResetExperiment();
    }
    static std::string quoted(const std::string& path) {
        std::string q = "\"";
        for (char c : path) {
            if (c == '\\' || c == '"') q += '\\';
            q += c;
        }
        return q + "\"";
    }
    ScratchDir dir;
};

std::string_view handleText(Handle h) {
    return h && hostHandleData(h) ? std::string_view(hostHandleData(h), GetHandleSize(h))
                                  : std::string_view();
}

// What the experiment holds, read straight from the host's structures.
FolderToSave contentsOf(const HostFolder& f) {
    FolderToSave view;
    view.name = f.name;
    for (const auto& w : f.waves)
        view.waves.push_back({w->name, w->type, w->points, w->storage.data(), w->xStart, w->xStep,
                              w->xUnits, w->dataUnits, handleText(w->note)});
    for (const auto& [name, value] : f.numVars) view.variables.numbers.emplace_back(name, value);
    for (const auto& [name, v] : f.strVars) view.variables.strings.emplace_back(name, handleText(v->text));
    for (const auto& c : f.children) view.folders.push_back(contentsOf(*c));
    return view;
}

void setNote(WaveRef w, std::string_view text) {
    Handle h = NewHandle(text.size());
    ASSERT_NE(h, nullptr);
    std::memcpy(hostHandleData(h), text.data(), text.size());
    ASSERT_EQ(hostSetWaveNote(w, h), 0);
}

TEST_F(SaveCommand, SavesWhatTheHostCallsMadeInBothSpellings) {
    WaveRef a = nullptr, b = nullptr;
    ASSERT_EQ(hostMakeWave(&a, "Pulse_1_1_1_1", 300, NT_FP32, 0), 0);
    for (int i = 0; i < 300; ++i) static_cast<float*>(hostWaveData(a))[i] = float(i) * -1e-12f;
    ASSERT_EQ(hostSetWaveScaling(a, 1e-3, 2e-5), 0);
    ASSERT_EQ(hostSetWaveUnits(a, "s", "A"), 0);
    setNote(a, "Sweep: 1;\r\xB5V;\r");
    ASSERT_EQ(hostSetStrVar("S_HekaStimString", "ramp;\xB5step;"), 0);
    ASSERT_EQ(hostSetNumVar("tkrLastPulseWave", 1), 0);
    ASSERT_EQ(hostSetStrVar("S_empty", ""), 0);
    FolderRef root = nullptr, series = nullptr;
    ASSERT_EQ(hostRootFolder(&root), 0);
    ASSERT_EQ(hostNewFolder(root, "grp1srs2", &series), 0);
    ASSERT_EQ(hostSetCurrentFolder(series), 0);
    ASSERT_EQ(hostMakeWave(&b, "stim 1", 40, NT_FP64, 0), 0);  // liberal name
    for (int i = 0; i < 40; ++i) static_cast<double*>(hostWaveData(b))[i] = 1.0 / (i + 1);
    ASSERT_EQ(hostSetWaveUnits(b, "seconds", "Volt"), 0);
    ASSERT_EQ(hostSetNumVar("V_count", 40), 0);
    ASSERT_EQ(hostSetCurrentFolder(root), 0);
    ASSERT_EQ(hostHistory("vlm_LoadPM \"e1.dat\"\r"), 0);

    // The same experiment, written out by hand.
    std::string note = "Sweep: 1;\r\xB5V;\r", history = "vlm_LoadPM \"e1.dat\"\r";
    FolderToSave expected;
    expected.name = "root";
    expected.waves = {{"Pulse_1_1_1_1", NT_FP32, 300, hostWaveData(a), 1e-3, 2e-5, "s", "A", note}};
    expected.variables.strings = {{"S_HekaStimString", "ramp;\xB5step;"}, {"S_empty", ""}};
    expected.variables.numbers = {{"tkrLastPulseWave", 1}};
    FolderToSave s;
    s.name = "grp1srs2";
    s.waves = {{"stim 1", NT_FP64, 40, hostWaveData(b), 0, 1, "seconds", "Volt", ""}};
    s.variables.numbers = {{"V_count", 40}};
    expected.folders = {s};

    std::string pxp = dir / "e1.pxp", folder = dir / "e1";
    std::string message;
    ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(pxp), &message), 0) << message;
    ASSERT_EQ(hostRunCommandLine("String S_path = " + quoted(folder) + "; SaveExperiment as S_path",
                                 &message), 0) << message;
    // The command line above declared S_path after the first save; the folder has it too.
    expected.variables.strings.emplace_back("S_path", folder);
    ReaderResult r = readWithPythonIgor(folder);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(expected, history, true)));
    expected.variables.strings.pop_back();
    r = readWithPythonIgor(pxp);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(expected, history, false)));
}

TEST_F(SaveCommand, ARealXChartLoadReadsBackExactly) {
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    std::string stem = dir / "demo";
    ASSERT_TRUE(WriteXcRecording(stem, XcDemoRecording()));
    std::string message;
    ASSERT_EQ(hostRunCommandLine("vlm_LoadXChart/G=1 " + quoted(stem + ".tree"), &message), 0) << message;
    ASSERT_EQ(hostRunCommandLine("NewDataFolder/S root:second; vlm_LoadXChart/G=2 " + quoted(stem + ".tree"),
                                 &message), 0) << message;
    ASSERT_EQ(hostRunCommandLine("SetDataFolder root:", &message), 0) << message;
    const Experiment& e = hostExperiment();
    ASSERT_FALSE(e.root->waves.empty());
    ASSERT_NE(e.root->numVar("tkrXChartTime"), nullptr);
    ASSERT_NE(e.root->strVar("tkrXChartTimeStr"), nullptr);
    FolderToSave expected = contentsOf(*e.root);
    ASSERT_EQ(expected.folders.size(), 1u);
    ASSERT_FALSE(expected.folders[0].waves.empty());

    for (const char* name : {"demo.pxp", "demo_waves"}) {
        std::string target = dir / name;
        ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(target), &message), 0) << message;
        ReaderResult r = readWithPythonIgor(target);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(sameLines(r.out, expectedLines(expected, e.history, name[4] == '_'))) << name;
    }
}

TEST_F(SaveCommand, APatchMasterLoadIntoSeriesFoldersReadsBackExactly) {
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    ASSERT_EQ(pmwriter::writeDemo(dir.path), 0);
    std::string message;
    // All series of group 1 in folders of their own, double precision, templates and lock-in.
    ASSERT_EQ(hostRunCommandLine("vlm_LoadPM/I/Y/X/G/A=1 " + quoted(dir / "demo.dat"), &message), 0)
        << message;
    const Experiment& e = hostExperiment();
    FolderToSave expected = contentsOf(*e.root);
    ASSERT_GE(expected.folders.size(), 2u);
    ASSERT_FALSE(expected.folders[0].waves.empty());
    EXPECT_EQ(expected.folders[0].waves[0].type, NT_FP64);
    ASSERT_FALSE(expected.variables.strings.empty());  // S_HekaStimString

    for (const char* name : {"pm.pxp", "pm_waves"}) {
        std::string target = dir / name;
        ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(target), &message), 0) << message;
        ReaderResult r = readWithPythonIgor(target);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(sameLines(r.out, expectedLines(expected, e.history, name[2] == '_'))) << name;
    }
}

// Graphs made by Display, changed by ModifyGraph and closed by KillWindow: what is open when
// the experiment is saved comes back as its macro. A displayed wave cannot be killed, so a
// macro never names a wave the save lacks.
TEST_F(SaveCommand, OpenGraphsAreSavedAsTheirMacros) {
    std::string message;
    for (const char* line : {"Make/N=4 wave0", "NewDataFolder/S grp1srs1", "Make/N=3 'my wave'",
                             "SetDataFolder root:",
                             "Display/W=(10,20.5,300,200)/K=1 wave0, :grp1srs1:'my wave' as \"Sweep 1\"",
                             "ModifyGraph zero(left)=2, lblPos(left)=50",
                             "Display/N=Temp :grp1srs1:'my wave'", "Make/N=2 scratch", "Display scratch"})
        ASSERT_EQ(hostRunCommandLine(line, &message), 0) << line << ": " << message;
    EXPECT_EQ(hostRunCommandLine("KillWaves scratch", &message), kHostWaveInUse) << message;
    for (const char* line : {"KillWindow Graph1", "KillWaves scratch", "ModifyGraph/W=Temp mode=3"})
        ASSERT_EQ(hostRunCommandLine(line, &message), 0) << line << ": " << message;

    std::string graph0 =
        "Window Graph0() : Graph\r"
        "\tPauseUpdate; Silent 1\t\t// building window...\r"
        "\tDisplay /W=(10,20.5,300,200)/K=1 wave0,:grp1srs1:'my wave' as \"Sweep 1\"\r"
        "\tModifyGraph rgb('my wave')=(0,0,65535)\r"  // the second trace's colour of the palette
        "\tModifyGraph zero(left)=2\r"
        "\tModifyGraph lblPos(left)=50\r"
        "EndMacro\r";
    std::string temp =
        "Window Temp() : Graph\r"
        "\tPauseUpdate; Silent 1\t\t// building window...\r"
        "\tString fldrSav0= GetDataFolder(1)\r"
        "\tSetDataFolder root:grp1srs1:\r"
        "\tDisplay 'my wave'\r"
        "\tSetDataFolder fldrSav0\r"
        "\tModifyGraph mode=3\r"
        "EndMacro\r";
    const Experiment& e = hostExperiment();
    FolderToSave expected = contentsOf(*e.root);
    ASSERT_EQ(expected.waves.size(), 1u);  // scratch is gone
    std::string pxp = dir / "graphs.pxp", folder = dir / "graphs";
    ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(pxp), &message), 0) << message;
    ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(folder), &message), 0) << message;
    ReaderResult r = readWithPythonIgor(pxp);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(expected, e.history, false,
                                               "Silent 101 // | is or, not a comment\rGraph0()\rTemp()\r\r" +
                                                   graph0 + "\r" + temp)));
    r = readWithPythonIgor(folder);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameLines(r.out, expectedLines(expected, e.history, true, expectedProcedureFile({graph0, temp}))));
}

// Display/N= of a name of 31 characters twice made a 32-character window that stopped every
// save; now the host's names stay within Igor's 31, and what a macro cannot hold is a warning of
// SaveExperiment, never the loss of the save.
TEST_F(SaveCommand, LongNamesAndTitlesNeverStopTheSave) {
    const std::string name31(31, 'P');
    std::string message;
    for (const std::string& line : {std::string("Make/N=3 w = p"), "Display/N=" + name31 + " w", "Display/N=" + name31 + " w",
                                    "Display w as \"" + std::string(500, 'T') + "\""})
        ASSERT_EQ(hostRunCommandLine(line, &message), 0) << line << ": " << message;
    ASSERT_EQ(hostExperiment().windows.size(), 3u);
    EXPECT_EQ(hostExperiment().windows[1].name, std::string(30, 'P') + "0");
    for (const char* target : {"long.pxp", "long"}) {
        std::string path = dir / target;
        ASSERT_EQ(hostRunCommandLine("SaveExperiment " + quoted(path), &message), 0) << message;
        // The warning says which graph lost what.
        EXPECT_NE(message.find("the graph Graph0: its title was cut"), std::string::npos) << message;
        ReaderResult r = readWithPythonIgor(path);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("wave root:w "), std::string::npos) << r.out.substr(0, 300);
    }
    std::string procedures = readFile(dir / "long.pxp");
    for (const std::string& macro : {"Window " + name31 + "() : Graph\r", "Window " + std::string(30, 'P') + "0() : Graph\r",
                                     std::string("Window Graph0() : Graph\r")})
        EXPECT_NE(procedures.find(macro), std::string::npos) << macro;
}

TEST_F(SaveCommand, BadUsesAndUnwritablePathsFailWithTheReason) {
    struct Case {
        std::string command;
        int code;
        const char* inMessage;
    } cases[] = {
        {"SaveExperiment", kHostExpectedString, "needs a path"},
        {"SaveExperiment 12", kHostExpectedString, ""},
        {"SaveExperiment \"a.pxp\" junk", kHostExpectedEnd, ""},
        {"SaveExperiment " + quoted(dir / "missing/e.pxp"), kHostFileError, "the folder does not exist"},
        {"SaveExperiment as " + quoted(dir.path), kHostFileError, "not a saved experiment"},
    };
    writeFile(dir / "keep.txt", "mine");
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(hostRunCommandLine(c.command, &message), c.code) << c.command;
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << c.command << ": " << message;
    }
    EXPECT_EQ(listFolder(dir.path), std::vector<std::string>{"keep.txt"});
}

// Every way of saving (the command, --save, the window's File > Save) goes through
// hostSaveExperiment; only a save that succeeded stops the prompt asking about unsaved waves.
TEST_F(SaveCommand, ASaveThatSucceededMarksTheExperimentSaved) {
    Experiment& e = hostExperiment();
    ASSERT_EQ(hostRunCommandLine("Make/N=3 w"), 0);
    EXPECT_NE(e.changes, e.savedChanges);
    std::string why;
    EXPECT_NE(hostSaveExperiment(e, dir / "missing/e.pxp", &why), 0);
    EXPECT_NE(e.changes, e.savedChanges) << "a failed save saved nothing";
    ASSERT_EQ(hostSaveExperiment(e, dir / "e.pxp", &why), 0) << why;
    EXPECT_EQ(e.changes, e.savedChanges);
    ASSERT_EQ(hostRunCommandLine("Make/N=3 v"), 0);
    EXPECT_NE(e.changes, e.savedChanges);
}

}  // namespace
