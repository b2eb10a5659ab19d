// vlm_LoadPM on PULSE recordings: the PULSE branch, its names, and its own /H and /V.
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::sampleRecording;

namespace {

using LoadPMPulse = PulseHostTest;

TEST_F(LoadPMPulse, LoadsPulseRecordingsInBothOrdersFromAnyOfTheirFiles) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        hostResetExperiment();
        std::string dat = write(sampleRecording(big));
        std::string pul = dat.substr(0, dat.size() - 4) + ".pul";
        ASSERT_EQ(run("vlm_LoadPM", "/A=1/B=2/S", pul), 0) << history();
        EXPECT_NE(wave("P_1_2_001"), nullptr);
        EXPECT_NE(wave("P_1_2_001_2nd"), nullptr);
        EXPECT_EQ(strVar("S_HekaStimString"), "Ramp");
        EXPECT_EQ(note(wave("P_1_2_001")).substr(0, 19), "Filename: rec.dat;\r");
        EXPECT_TRUE(!moduleState().loading) << "trees released";
    }
}

// The /V of an earlier vlm_LoadPulse must not leak into a later vlm_LoadPM of a PULSE file.
TEST_F(LoadPMPulse, TheLockInUsesTheCallsOwnReversalPotential) {
    Recording rec = sampleRecording(true);
    auto& w = rec.groups[1].series[0].sweeps[0];
    w.dataKind = 0x19;
    w.dataFormat = pulsewriter::kFloat64;
    w.dataScaler = 1;
    for (size_t i = 0; i < w.trace.size(); ++i) w.trace[i] = 1e-10 * double(i % 100);
    rec.groups[1].series[0].extCalValid = 1;
    rec.groups[1].series[0].extCalAttenuation = 1;
    rec.stimulations[2].lockInReversal = 0.5;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=2/B=1/G/V=-0.06/Q", dat), 0);
    std::vector<double> given = values(wave("P_2_1_001_Gm"));
    ASSERT_EQ(run("vlm_LoadPM", "/A=2/B=1/G/O/Q", dat), 0);
    std::vector<double> stored = values(wave("P_2_1_001_Gm"));
    ASSERT_EQ(run("vlm_LoadPM", "/A=2/B=1/G/O/Q/V=-0.06", dat), 0);
    std::vector<double> givenAgain = values(wave("P_2_1_001_Gm"));
    ASSERT_EQ(given.size(), 7u);
    EXPECT_NE(stored[3], given[3]);
    EXPECT_EQ(givenAgain[3], given[3]);
}

}  // namespace
