// velmora --save: the program saves after its commands ran, also after one failed, and its exit
// status still says whether the commands and the save succeeded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/save/save_support.h"
#include "tools/writer/xchart_writer.h"

namespace {

using ProgramRun = ReaderResult;

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ProgramRun velmora(const std::vector<std::string>& args) {
    std::string command = shellQuoted(VELMORA_BINARY_DIR "/app/velmora");
    for (const auto& a : args) command += " " + shellQuoted(a);
    command += " 2>&1 </dev/null";
    return runCommand(command);
}

// The reader's line for a wave, cut after its scaling (the data are checked elsewhere).
bool hasWave(const std::string& lines, const std::string& path, int points) {
    return lines.find("wave " + path + " type=2 points=" + std::to_string(points) + " ") != std::string::npos;
}

TEST(SaveOption, ALoadSavedAsPackedExperimentAndAsFolder) {
    ScratchDir dir;
    std::string stem = dir / "demo";
    ASSERT_TRUE(WriteXcRecording(stem, XcDemoRecording()));
    for (const char* target : {"demo.pxp", "demo"}) {
        std::string path = dir / target;
        ProgramRun r = velmora({"-c", "vlm_LoadXChart/G=1 \"" + stem + ".tree\"", "--save", path});
        ASSERT_EQ(r.status, 0) << r.out;
        ReaderResult read = readWithPythonIgor(path);
        ASSERT_EQ(read.status, 0) << read.out;
        EXPECT_NE(read.out.find("num root:tkrXChartTime "), std::string::npos) << target;
        EXPECT_NE(read.out.find("str root:tkrXChartTimeStr "), std::string::npos) << target;
        EXPECT_NE(read.out.find("wave root:"), std::string::npos) << target;
    }
}

TEST(SaveOption, AGraphIsSavedAsItsMacroInBothFormats) {
    ScratchDir dir;
    std::string macro = "Window Graph0() : Graph\r\tPauseUpdate; Silent 1\t\t// building window...\r"
                        "\tDisplay /K=1 w\rEndMacro\r";
    ProgramRun r = velmora({"-c", "Make/N=5 w", "-c", "Display/K=1 w", "--save", dir / "g.pxp"});
    ASSERT_EQ(r.status, 0) << r.out;
    ReaderResult read = readWithPythonIgor(dir / "g.pxp");
    ASSERT_EQ(read.status, 0) << read.out;
    std::string procedures = "Silent 101 // | is or, not a comment\rGraph0()\r\r" + macro;
    EXPECT_NE(read.out.find("\nrecreation " + hexOf(procedures) + "\n"), std::string::npos)
        << read.out.substr(0, 400);

    r = velmora({"-c", "Make/N=5 w", "-c", "Display/K=1 w", "--save", dir / "g"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir / "g/graphs.ipf"), expectedProcedureFile({macro}));
}

// What a graph's macro could not keep is a warning on standard error; the save succeeds.
TEST(SaveOption, WhatAMacroCannotKeepIsAWarning) {
    ScratchDir dir;
    ProgramRun r = velmora({"-c", "Make/N=5 w", "-c", "Display w as \"" + std::string(450, 'T') + "\"", "--save",
                            dir / "g.pxp"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("warning: the graph Graph0: its title was cut to keep Igor's line limit of 400 bytes\n"),
              std::string::npos)
        << r.out;
    ReaderResult read = readWithPythonIgor(dir / "g.pxp");
    EXPECT_EQ(read.status, 0) << read.out;
}

TEST(SaveOption, WhatWasMadeBeforeAFailureIsSavedAndTheRunStillFails) {
    ScratchDir dir;
    std::string file = dir / "partial.pxp";
    ProgramRun r = velmora({"-c", "Make/N=5 kept", "-c", "vlm_NoSuchOp", "-c", "Make/N=7 never", "--save", file});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("unknown command"), std::string::npos) << r.out;
    ReaderResult read = readWithPythonIgor(file);
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_TRUE(hasWave(read.out, "root:kept", 5)) << read.out.substr(0, 400);
    EXPECT_EQ(read.out.find("never"), std::string::npos);
}

TEST(SaveOption, ASaveThatFailsFailsTheRunWithTheReason) {
    ScratchDir dir;
    ProgramRun r = velmora({"-c", "Make/N=5 w", "--save", dir / "missing/e.pxp"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("the folder does not exist"), std::string::npos) << r.out;
    r = velmora({"-c", "Make/N=5 w", "--save"});
    EXPECT_NE(r.status, 0);
}

TEST(SaveOption, CommandFilesSaveBetweenSteps) {
    ScratchDir dir;
    std::string script = dir / "steps.txt", first = dir / "step1.pxp", second = dir / "step2.pxp";
    writeFile(script, "Make/N=3 a\nSaveExperiment \"" + first + "\"\nMake/N=4 b\nSaveExperiment as \"" +
                          second + "\"\n");
    ProgramRun r = velmora({"-f", script});
    ASSERT_EQ(r.status, 0) << r.out;
    ReaderResult one = readWithPythonIgor(first), two = readWithPythonIgor(second);
    ASSERT_EQ(one.status, 0) << one.out;
    ASSERT_EQ(two.status, 0) << two.out;
    EXPECT_TRUE(hasWave(one.out, "root:a", 3));
    EXPECT_FALSE(hasWave(one.out, "root:b", 4));
    EXPECT_TRUE(hasWave(two.out, "root:a", 3));
    EXPECT_TRUE(hasWave(two.out, "root:b", 4));
}

}  // namespace
