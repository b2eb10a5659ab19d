// vlm_LoadXChart end to end through the host's command line: flags, names, units, gaps, notes,
// variables, the history, and files that lie.
#include <cmath>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "src/heka/xchart/recording.h"
#include "tests/xchart/xchart_fixture.h"

namespace {

using LoadXChart = XChartTest;

TEST_F(LoadXChart, WritesTheHistoryLineByLine) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "I-mon", "pA", 1), XcTrace(2, "Vmon", "mV", 0),
                                     XcTrace(0, "off", "", 0), XcTrace(3, "t", "s", 0)});
    recording.groups[0].traces[0].autoZeroOn = true;
    recording.groups[0].traces[0].autoZero = 0.25f;
    recording.groups[0].traces[2].dataFlag = 1;  // no samples: the trace does not exist
    std::string stem = write(recording);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    std::string expected = "FileName: " + stem + ".tree\r"
                           "Group-Offset: 1756\r"
                           "First comment: first comment\r"
                           "Second comment: second comment\r"
                           "First Parameter: Imon\r"
                           "Number of Points: 4\r"
                           "Starting Position: 16\r"
                           "Trace-Offset: 2894\r"
                           "Wave XC_Imon loaded from \"I-mon\", AutoZero: 0.25\r"
                           " 0: source =  1, Param = I-mon       , Unit = pA          \r"
                           "No Wave loaded from \"Vmon\"\r"
                           " 1: source =  2, Param = Vmon        , Unit = mV          \r"
                           " 2: source =  0, Param = off         , Unit =             \r"
                           "Wave XC_t loaded from \"t\"\r"
                           " 3: source =  3, Param = t           , Unit = s           \r";
    for (int i = 4; i < 17; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%2d: source =  0, Param =             , Unit =             \r", i);
        expected += line;
    }
    expected += "Total Number of Waves loaded: 2\r";
    EXPECT_EQ(history(), expected);
}

TEST_F(LoadXChart, QuietKeepsTheSummaryAndTheSourceLinesOnly) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(2, "Vmon", "mV", 0)});
    recording.groups[0].traces[0].autoZeroOn = true;
    std::string stem = write(recording);
    ASSERT_EQ(load("/Q", stem + ".grp"), 0);
    EXPECT_EQ(history().find("Wave XC_Imon"), std::string::npos);
    EXPECT_EQ(history().find("AutoZero"), std::string::npos);
    EXPECT_EQ(history().find("Total Number"), std::string::npos);
    EXPECT_NE(history().find("Number of Points: 4\r"), std::string::npos);
    EXPECT_NE(history().find("No Wave loaded from \"Vmon\"\r"), std::string::npos);
    EXPECT_NE(history().find("16: source =  0"), std::string::npos);
    EXPECT_NE(wave("XC_Imon"), nullptr);
}

// A hidden trace is skipped without /A, loaded with it, and its samples are consumed either way:
// the trace after it gets its own samples.
TEST_F(LoadXChart, HiddenTracesNeedLoadAllAndTheirSamplesAreConsumed) {
    XcRecordingPlan recording = oneGroup({XcTrace(2, "Vmon", "mV", 0), XcTrace(1, "Imon", "pA", 1)});
    std::string stem = write(recording);
    for (bool all : {false, true}) {
        hostResetExperiment();
        ASSERT_EQ(load(all ? "/A" : "", stem + ".tree"), 0);
        HostWave* vmon = wave("XC_Vmon");
        HostWave* imon = wave("XC_Imon");
        ASSERT_NE(imon, nullptr);
        EXPECT_EQ(samples(imon)[0], 200.0f);
        EXPECT_EQ(samples(imon)[3], 203.0f);
        EXPECT_EQ(vmon != nullptr, all);
        if (vmon) {
            EXPECT_EQ(samples(vmon)[1], 101.0f);
        }
        EXPECT_EQ(history().find("No Wave loaded from \"Vmon\"") != std::string::npos, !all);
    }
}

// Samples follow a flag byte only for a trace that exists: a zero flag or a source of 0 or
// below (a signed byte) has none, and the next trace still gets its own samples.
TEST_F(LoadXChart, OnlyExistingFlaggedTracesHaveSamples) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Flag0", "V", 1), XcTrace(-1, "Neg", "V", 1),
                                          XcTrace(1, "Imon", "pA", 1)});
    recording.groups[0].traces[0].dataFlag = 0;
    std::string stem = write(recording);
    ASSERT_EQ(load("/A", stem + ".tree"), 0);
    EXPECT_EQ(wave("XC_Flag0"), nullptr);
    EXPECT_EQ(wave("XC_Neg"), nullptr);
    ASSERT_NE(wave("XC_Imon"), nullptr);
    EXPECT_EQ(samples(wave("XC_Imon"))[0], 300.0f);
    EXPECT_EQ(samples(wave("XC_Imon"))[3], 303.0f);
    EXPECT_NE(history().find(" 1: source = -1, Param = Neg         , Unit = V           \r"),
              std::string::npos)
        << history();
    EXPECT_NE(history().find("Total Number of Waves loaded: 1\r"), std::string::npos);
}

TEST_F(LoadXChart, SettingsDoNotCarryOverToTheNextCall) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(2, "Vmon", "mV", 0)});
    std::string stem = write(recording);
    ASSERT_EQ(load("/A/Q/B=Cell/S=x", stem + ".tree"), 0);
    EXPECT_NE(wave("Cell_Vmon_x"), nullptr);
    hostResetExperiment();
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(wave("XC_Imon"), nullptr);
    EXPECT_EQ(wave("XC_Vmon"), nullptr);
    EXPECT_NE(history().find("Total Number of Waves loaded: 1\r"), std::string::npos);
    // Without /O the second load of the same group cannot make its waves.
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(history().find("Error: unable to create wave XC_Imon (Number of Points 4)\r"),
              std::string::npos);
    ASSERT_EQ(load("/O", stem + ".tree"), 0);
    EXPECT_NE(history().find("Total Number of Waves loaded: 1\r"), std::string::npos);
}

TEST_F(LoadXChart, NamesFromBaseNameTraceNameAndSuffix) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon-1", "pA", 1), XcTrace(1, "t", "s", 0)});
    std::string stem = write(recording);
    ASSERT_EQ(load("/B=Cell /S=a", stem + ".tree"), 0);
    EXPECT_NE(wave("Cell_Imon1_a"), nullptr);
    EXPECT_NE(wave("Cell_t_a"), nullptr);  // "t" is loaded although it is not shown
    ASSERT_EQ(load("/B Other/S b", stem + ".tree"), 0);  // the "=" is optional
    EXPECT_NE(wave("Other_Imon1_b"), nullptr);
}

TEST_F(LoadXChart, ANameLongerThanIgorAllowsStopsTheTraces) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(1, "LongName1234", "V", 1),
                                     XcTrace(1, "Vmon", "V", 1)});
    recording.groups[0].traces[0].autoZeroOn = true;
    std::string stem = write(recording);
    // 17 + "_" + 12 + "_" = 31 characters before the suffix.
    ASSERT_EQ(load("/B=abcdefghijklmnopq /S=s", stem + ".tree"), 0);
    EXPECT_NE(wave("abcdefghijklmnopq_Imon_s"), nullptr);
    EXPECT_NE(history().find("Error: unable to create wave abcdefghijklmnopq_LongName1234_s "
                             "(Number of Points 4)\r"),
              std::string::npos);
    EXPECT_EQ(wave("abcdefghijklmnopq_Vmon_s"), nullptr);
    EXPECT_EQ(history().find(" 1: source"), std::string::npos);
    // The time note of trace 0 and the total are still written.
    EXPECT_NE(note(wave("abcdefghijklmnopq_Imon_s")).find("SEC_TIME:"), std::string::npos);
    EXPECT_NE(history().find("Total Number of Waves loaded: 1\r"), std::string::npos);
}

TEST_F(LoadXChart, UnitsLoseTheirPrefixAndSamplesAreNotRescaled) {
    struct Case {
        const char* unit;
        const char* dataUnit;
    } cases[] = {{"mV", "V"}, {"\xB5" "A", "A"}, {"degC", "degC"}, {"V", "V"}, {"", ""}};
    std::vector<XcTracePlan> traces;
    for (size_t i = 0; i < std::size(cases); ++i)
        traces.push_back(XcTrace(1, "T" + std::to_string(i), cases[i].unit, 1));
    std::string stem = write(oneGroup(traces));
    ASSERT_EQ(load("", stem + ".tree"), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        HostWave* w = wave("XC_T" + std::to_string(i));
        ASSERT_NE(w, nullptr) << i;
        EXPECT_EQ(w->dataUnits, cases[i].dataUnit) << cases[i].unit;
        EXPECT_EQ(w->xUnits, "");
        EXPECT_EQ(samples(w)[2], float(100 * (i + 1) + 2));
        EXPECT_EQ(w->type, NT_FP32);
        EXPECT_EQ(w->xStart, 0);
        EXPECT_EQ(w->xStep, 1);
    }
}

// Gaps become NaN in both sample orders and in both tree byte orders; nothing else changes.
TEST_F(LoadXChart, GapsBecomeNaNInEveryByteOrder) {
    for (bool bigTree : {false, true}) {
        for (bool bigSamples : {false, true}) {
            XcTracePlan t = XcTrace(1, "Imon", "pA", 1);
            t.samples = {1.5f, gapSample(), -2.25f, 1e-12f};
            XcRecordingPlan recording = oneGroup({t, XcTrace(1, "Vmon", "V", 1)});
            recording.bigEndian = bigTree;
            recording.groups[0].bigEndianSamples = bigSamples;
            std::string stem = write(recording);
            hostResetExperiment();
            ASSERT_EQ(load("", stem + ".tree"), 0);
            HostWave* w = wave("XC_Imon");
            ASSERT_NE(w, nullptr);
            const float* s = samples(w);
            EXPECT_EQ(s[0], 1.5f);
            EXPECT_TRUE(std::isnan(s[1]));
            EXPECT_EQ(s[2], -2.25f);
            EXPECT_EQ(s[3], 1e-12f);
            EXPECT_EQ(samples(wave("XC_Vmon"))[3], 203.0f);
        }
    }
}

TEST_F(LoadXChart, TimeVariablesTimeNoteAndAutoZero) {
    XcTracePlan first = XcTrace(1, "Imon", "pA", 1);
    first.autoZeroOn = true;
    first.autoZero = -0.5f;
    XcTracePlan second = XcTrace(1, "Vmon", "mV", 1);
    second.autoZeroOn = true;
    second.autoZero = 0.001f;
    XcTracePlan third = XcTrace(1, "Temp", "degC", 1);
    third.autoZero = 7;  // not on: no variable, no note
    XcRecordingPlan recording = oneGroup({first, second, third});
    recording.groups[0].startTime = 86400.0 * 31 + 3723.125;  // Thu Feb  1 01:02:03.125 1990 UTC
    std::string stem = write(recording);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    ASSERT_NE(numVar("tkrXChartTime"), nullptr);
    EXPECT_EQ(*numVar("tkrXChartTime"), 86400.0 * 31 + 3723.125);
    EXPECT_EQ(strVar("tkrXChartTimeStr"), "Thu Feb 01 1990 01:02:03");
    EXPECT_EQ(note(wave("XC_Imon")),
              "AUTOZERO:-0.5;SEC_TIME:2682123.125;ASC_TIME:Thu Feb  1 01:02:03 1990;");
    EXPECT_EQ(note(wave("XC_Vmon")), "AUTOZERO:0.001;");
    EXPECT_EQ(note(wave("XC_Temp")), "");
    ASSERT_NE(numVar("tkrAutoZero00"), nullptr);
    EXPECT_EQ(*numVar("tkrAutoZero00"), -0.5);
    ASSERT_NE(numVar("tkrAutoZero01"), nullptr);
    EXPECT_EQ(*numVar("tkrAutoZero01"), double(0.001f));
    EXPECT_EQ(numVar("tkrAutoZero02"), nullptr);
    EXPECT_NE(history().find("Wave XC_Vmon loaded from \"Vmon\", AutoZero: 0.001\r"),
              std::string::npos);

    // Reloading over the waves leaves one note, not the old one and the new one.
    ASSERT_EQ(load("/O", stem + ".tree"), 0);
    EXPECT_EQ(note(wave("XC_Vmon")), "AUTOZERO:0.001;");
}

TEST_F(LoadXChart, TimeNoteOnlyWhenTraceZeroIsKept) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Vmon", "mV", 0), XcTrace(1, "Imon", "pA", 1)});
    std::string stem = write(recording);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_EQ(note(wave("XC_Imon")), "");
    // A later trace of the same name overwrites trace 0's wave: the note would not be its own.
    XcRecordingPlan same = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(1, "Imon", "pA", 1)});
    std::string other = write(same, "same");
    hostResetExperiment();
    ASSERT_EQ(load("/O", other + ".tree"), 0);
    EXPECT_EQ(samples(wave("XC_Imon"))[0], 200.0f);
    EXPECT_EQ(note(wave("XC_Imon")), "");
}

TEST_F(LoadXChart, TracesWithoutANameAreDroppedSilently) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "", "pA", 1), XcTrace(1, "Vmon", "mV", 1)});
    std::string stem = write(recording);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_EQ(wave("XC_"), nullptr);
    EXPECT_EQ(samples(wave("XC_Vmon"))[0], 200.0f);
    EXPECT_NE(history().find("Trace-Offset: 2894\r 0: source =  1, Param =             , "
                             "Unit = pA          \rWave XC_Vmon"),
              std::string::npos);
    EXPECT_NE(history().find("Total Number of Waves loaded: 1\r"), std::string::npos);
}

TEST_F(LoadXChart, GroupNumberSelectsTheGroup) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    recording.groups.push_back(recording.groups[0]);
    recording.groups[1].points = 3;
    recording.groups[1].traces[0].samples = {7, 8, 9};
    recording.groups[1].comments = {"group two"};
    std::string stem = write(recording);
    ASSERT_EQ(load("/G=2", stem + ".tree"), 0);
    EXPECT_NE(history().find("Group-Offset: 4458\rFirst comment: group two\r"), std::string::npos);
    EXPECT_NE(history().find("Trace-Offset: 5596\r"), std::string::npos);
    ASSERT_NE(wave("XC_Imon"), nullptr);
    EXPECT_EQ(wave("XC_Imon")->points, 3);
    EXPECT_EQ(samples(wave("XC_Imon"))[2], 9.0f);
    for (const char* flags : {"/G=0", "/G=-3", "/G=1.9"}) {
        ASSERT_EQ(load(flags, stem + ".tree"), 0) << flags;
        EXPECT_NE(history().find("Group-Offset: 1756\r"), std::string::npos) << flags;
    }
    ASSERT_EQ(load("/G=3", stem + ".tree"), 0);  // beyond the file
    EXPECT_NE(history().find("Cannot read X-Chart Group\r"), std::string::npos);
    EXPECT_EQ(history().find("Trace-Offset"), std::string::npos);
}

TEST_F(LoadXChart, FlagAndFileNameErrors) {
    std::string stem = write(oneGroup({XcTrace(1, "Imon", "pA", 1)}));
    EXPECT_EQ(load("/G 2", stem + ".tree"), kHostExpectedEqual);
    EXPECT_EQ(load("/X", stem + ".tree"), kHostUnknownFlag);
    for (const char* flags : {"/B=1x", "/S 'open", "/B=Cell/S=-"})
        EXPECT_EQ(load(flags, stem + ".tree"), -1) << flags;
    EXPECT_EQ(wave("XC_Imon"), nullptr);

    hostExperiment().history.clear();
    EXPECT_NE(hostExecute("vlm_LoadXChart/A"), 0);
    EXPECT_EQ(history(), "Error, no filename specified\r");
    EXPECT_NE(hostExecute(("vlm_LoadXChart \"" + stem + ".tree\" junk").c_str()), 0);
    EXPECT_EQ(wave("XC_Imon"), nullptr);
}

TEST_F(LoadXChart, MissingFilesAreReportedAndTheCallSucceeds) {
    std::string stem = write(oneGroup({XcTrace(1, "Imon", "pA", 1)}));
    EXPECT_EQ(load("", (dir_ / "none.tree").string()), 0);
    EXPECT_EQ(history(), "Cannot read X-Chart Tree\r");
    EXPECT_EQ(load("", (dir_ / "nodot").string()), 0);
    EXPECT_EQ(history(), "Cannot read X-Chart Tree\r");

    // A data file given as the tree: its bytes are not a tree.
    std::filesystem::copy_file(stem + ".grp", dir_ / "fake.tree");
    EXPECT_EQ(load("", (dir_ / "fake.grp").string()), 0);
    EXPECT_EQ(history(), "FileName: " + (dir_ / "fake.tree").string() +
                             "\rCannot read X-Chart Tree\r");

    std::filesystem::remove(stem + ".grp");
    std::filesystem::create_directory(stem + ".grp");  // a folder is not a data file
    EXPECT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(history().find("Starting Position: 16\rError: cannot read the file: " + stem +
                             ".grp, make sure it is in the same path as the .tree file.\r"),
              std::string::npos);
    EXPECT_EQ(wave("XC_Imon"), nullptr);
}

// A path typed with one leading backslash (a network path whose first backslash was eaten)
// gets its second one back. Here the "share" is a file in the working directory whose name
// holds the backslashes.
TEST_F(LoadXChart, OneLeadingBackslashBecomesTwo) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    bool written = WriteXcRecording("\\\\server\\share\\rec", recording);
    int result = load("", "\\server\\share\\rec.tree");
    std::string seen = history();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.rfind("FileName: \\\\server\\share\\rec.tree\r", 0), 0u) << seen;
    EXPECT_NE(wave("XC_Imon"), nullptr);
}

// ---- files that lie ---------------------------------------------------------------------------

TEST_F(LoadXChart, PointCountsTheDataFileCannotHoldMakeNoWave) {
    for (int32_t points : {1 << 20, 1 << 30, INT32_MAX, -1}) {
        XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(1, "Vmon", "V", 1)});
        recording.groups[0].pointsInTree = points;  // 4 points each were written
        std::string stem = write(recording);
        hostResetExperiment();
        ASSERT_EQ(load("", stem + ".tree"), 0);
        EXPECT_EQ(wave("XC_Imon"), nullptr) << points;
        char line[200];
        std::snprintf(line, sizeof line, "Error: %s.grp ends before the %ld samples of trace 0\r",
                      stem.c_str(), long(points));
        EXPECT_NE(history().find(line), std::string::npos) << history();
        EXPECT_EQ(history().find(" 0: source"), std::string::npos);
        EXPECT_NE(history().find("Total Number of Waves loaded: 0\r"), std::string::npos);
    }
}

TEST_F(LoadXChart, DataStartAndFlagBytesBeyondTheDataFile) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    recording.groups[0].dataStart = 1 << 20;
    std::string stem = write(recording);
    std::filesystem::resize_file(stem + ".grp", 64);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(history().find("Error: the data of the group lie beyond the end of " + stem +
                             ".grp\r"),
              std::string::npos);
    EXPECT_EQ(wave("XC_Imon"), nullptr);

    XcRecordingPlan negative = recording;
    negative.groups[0].dataStart = -8;
    stem = write(negative, "negative");
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(history().find("lie beyond the end"), std::string::npos);

    // The data file ends among the flag bytes after the first trace's samples.
    XcRecordingPlan cut = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    stem = write(cut, "cut");
    std::filesystem::resize_file(stem + ".grp", 16 + 1 + 16 + 3);
    ASSERT_EQ(load("", stem + ".tree"), 0);
    EXPECT_NE(wave("XC_Imon"), nullptr);
    EXPECT_NE(history().find(" 3: source"), std::string::npos);
    EXPECT_NE(history().find("Error: " + stem + ".grp ends before the data of trace 4\r"),
              std::string::npos);
    EXPECT_EQ(history().find(" 4: source"), std::string::npos);
}

TEST_F(LoadXChart, AGroupRecordCutShortPublishesNothingStale) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    recording.groups[0].startTime = 5000;
    std::string good = write(recording, "good");
    ASSERT_EQ(load("", good + ".tree"), 0);
    ASSERT_NE(numVar("tkrXChartTime"), nullptr);
    EXPECT_EQ(*numVar("tkrXChartTime"), 5000);

    recording.groups[0].startTime = 9000;
    std::string cut = write(recording, "cut");
    std::filesystem::resize_file(cut + ".tree", 1756 + 600);
    ASSERT_EQ(load("", cut + ".tree"), 0);
    EXPECT_EQ(history(), "FileName: " + cut + ".tree\rGroup-Offset: 1756\r"
                         "Cannot read X-Chart Group\r");
    EXPECT_EQ(*numVar("tkrXChartTime"), 5000);  // not changed by a group that was not read
}

TEST_F(LoadXChart, AbsurdStartTimesStillGiveText) {
    for (double t : {-1e300, 1e300, std::nan(""), -100.0}) {
        XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
        recording.groups[0].startTime = t;
        std::string stem = write(recording);
        hostResetExperiment();
        ASSERT_EQ(load("", stem + ".tree"), 0);
        ASSERT_NE(wave("XC_Imon"), nullptr);
        EXPECT_NE(note(wave("XC_Imon")).find("ASC_TIME:"), std::string::npos);
    }
}

}  // namespace
