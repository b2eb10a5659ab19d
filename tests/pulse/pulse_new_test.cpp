// vlm_LoadPulseNew through its registered template.
#include "src/frame/errors.h"
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::sampleRecording;

namespace {

using LoadPulseNew = PulseHostTest;

TEST_F(LoadPulseNew, IsRegisteredAtStartAndLoadsLikeTheOldOperation) {
    std::string dat = write(sampleRecording());
    ASSERT_EQ(loadPulseNew("/A=1/B=1/C=2/L/S/N=\"Q\"", dat), 0) << history();
    EXPECT_NE(wave("Q_1_1_002"), nullptr);
    EXPECT_NE(wave("Q_1_1_002_leak"), nullptr);
    EXPECT_EQ(wave("Q_1_1_001"), nullptr);
    EXPECT_EQ(history(), "Raw Data Q_1_1_002 loaded,    40 samples\rLeak Data Q_1_1_002_leak loaded\r");
    EXPECT_EQ(strVar("S_HekaStimString"), "IV");
    // The old operation's result for the same call is the same wave.
    std::vector<double> fromNew = values(wave("Q_1_1_002"));
    ASSERT_EQ(loadPulse("/A=1/B=1/C=2/N=Q/O", dat), 0);
    EXPECT_EQ(values(wave("Q_1_1_002")), fromNew);
}

TEST_F(LoadPulseNew, FlagsMapToTheOptions) {
    std::string dat = write(sampleRecording());
    ASSERT_EQ(loadPulseNew("/A=1.9/B=2/F/T/X/Q/O", dat), 0);
    HostWave* w = wave("P_1_2_001");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, NT_FP64);
    EXPECT_DOUBLE_EQ(w->xStart, 12.25);
    EXPECT_NE(wave("P_1_2_001_F3"), nullptr);
    EXPECT_EQ(history(), "");
    ASSERT_EQ(loadPulseNew("/A=2/R=1.5", dat), 0);
    EXPECT_NE(wave("P_2_2_001"), nullptr);
    hostResetExperiment();
    ASSERT_EQ(loadPulseNew("/A=1/B=1/R=2/C=0", dat), 0);  // sweep 0: all sweeps of series 1 and 2
    EXPECT_NE(wave("P_1_1_003"), nullptr);
    EXPECT_NE(wave("P_1_2_001"), nullptr);
}

TEST_F(LoadPulseNew, IncludeAndExcludeTakeCommaSeparatedLists) {
    std::string dat = write(sampleRecording());
    ASSERT_EQ(loadPulseNew("/J=\"IV,Ramp\"", dat), 0);
    EXPECT_NE(wave("P_1_1_001"), nullptr);
    EXPECT_NE(wave("P_1_2_001"), nullptr);
    EXPECT_EQ(wave("P_2_1_001"), nullptr);
    hostResetExperiment();
    ASSERT_EQ(loadPulseNew("/K=\"IV\"", dat), 0);
    EXPECT_EQ(wave("P_1_1_001"), nullptr);
    EXPECT_NE(wave("P_1_2_001"), nullptr);
    EXPECT_NE(wave("P_2_2_001"), nullptr);
    hostResetExperiment();
    ASSERT_EQ(loadPulseNew("/J=\"\"", dat), 0);  // an empty list matches nothing
    EXPECT_EQ(wave("P_1_1_001"), nullptr);
}

TEST_F(LoadPulseNew, BadBaseAndFileNames) {
    std::string dat = write(sampleRecording());
    const std::string long260(260, 'x');
    struct Case {
        std::string command;
        int result;
        const char* line;
    } cases[] = {
        {"vlm_LoadPulseNew/N=\"\" " + quoted(dat), kErrBadBaseName, "Error: invalid base name.\r"},
        {"vlm_LoadPulseNew/N=\"" + long260 + "\" " + quoted(dat), kErrBadBaseName,
         "Error: invalid base name.\r"},
        {"vlm_LoadPulseNew \"\"", kErrBadFileName, "Error: invalid file name.\r"},
        {"vlm_LoadPulseNew \"" + long260 + "\"", kErrBadFileName, "Error: invalid file name.\r"},
        {"vlm_LoadPulseNew/A=1", kErrNoFileName, "Error: no Pulse/Patchmaster filename specified.\r"},
        {"vlm_LoadPulseNew " + quoted((dir / "none.dat").string()), kErrOpenPgf, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        hostExperiment().history.clear();
        EXPECT_EQ(hostRunCommandLine(c.command), c.result);
        EXPECT_EQ(history(), c.line);
        EXPECT_TRUE(!moduleState().loading);
    }
    EXPECT_EQ(hostExperiment().root->waves.size(), 0u);
}

}  // namespace
