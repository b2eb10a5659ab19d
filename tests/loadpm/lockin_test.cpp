// The lock-in step of the trace loader, through vlm_LoadPM/G.
#include <cmath>

#include "tests/loadpm/loadpm_fixture.h"
#include "tools/writer/pm_lockin_fixture.h"

namespace {

std::vector<double> SineCurrent(const pmwriter::LockInFixture& f) {
    const int n = static_cast<int>(std::lround((f.before + f.sine + f.after) / f.sampleInterval));
    std::vector<double> current(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) current[size_t(i)] = 1e-10 * std::sin(6.2831853 * i * f.sampleInterval / f.cycle);
    return current;
}

TEST_F(LoadPMTest, LockInWavesAndTheirHistoryLine) {
    pmwriter::LockInFixture f;
    f.sweepTime = 12.0;
    std::string dat = write(pmwriter::lockInRecording(f, SineCurrent(f)));
    ASSERT_EQ(load("/G/T", dat), 0) << history();
    // 3000 samples, 100 per cycle: 30 cycles.
    const std::string trace = waveNames().front();
    EXPECT_NE(history().find("LockIn \"" + trace + "_Cm\", \"" + trace + "_Gs\", \"" + trace +
                             "_Gm\" calculated,    30 points\r"),
              std::string::npos)
        << history();
    for (const char* suffix : {"_Cm", "_Gs", "_Gm"}) {
        HostWave* w = wave(trace + suffix);
        ASSERT_NE(w, nullptr) << suffix;
        EXPECT_EQ(w->type, NT_FP64);
        EXPECT_EQ(w->points, 30);
        EXPECT_DOUBLE_EQ(w->xStart, 12.0);  // the sweep's time, without the trace's offset
        EXPECT_DOUBLE_EQ(w->xStep, f.cycle);
    }
    // Quiet: made, not reported.
    ASSERT_EQ(load("/G/Q/O", dat), 0);
    EXPECT_EQ(history().find("LockIn"), std::string::npos);
    // Without /G no lock-in waves.
    ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    ASSERT_EQ(load("", dat), 0);
    EXPECT_EQ(waveNames().size(), 1u);
}

TEST_F(LoadPMTest, NoLockInWithoutTheProtocolFlagOrForMarkedTraces) {
    pmwriter::LockInFixture f;
    Recording rec = pmwriter::lockInRecording(f, SineCurrent(f));
    rec.stim.children[0].set("lockInFlag", I(0));
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/G", dat), 0);
    EXPECT_EQ(waveNames().size(), 1u);

    Recording marked = pmwriter::lockInRecording(f, SineCurrent(f));
    marked.pulse.children[0].children[0].children[0].children[0].set(
        "dataKind", I(pm::kDataLittleEndian | pm::kDataNoStimulus));
    std::string dat2 = write(std::move(marked), "marked");
    ASSERT_EQ(load("/G/O", dat2), 0);
    EXPECT_EQ(waveNames().size(), 1u);
}

}  // namespace
