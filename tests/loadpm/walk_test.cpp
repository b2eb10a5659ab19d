// vlm_LoadPM end to end: selection, ranges, filters, folders, history lines and errors.
#include "tests/loadpm/loadpm_fixture.h"

namespace {

TEST_F(LoadPMTest, Smoke) {
    Node sweep = SweepNode(1, 1, 1125.5);
    sweep.add(TraceNode("Imon-1", {-1000, 0, 1000, 2000}));
    sweep.add(TraceNode("Vmon-1", {1.5, 2.5}, 2));
    std::string dat = write(OneSeries({sweep}));
    EXPECT_EQ(load("", dat), 0);
    std::printf("%s\n---\n", history().c_str());
    for (auto& n : waveNames()) std::printf("%s\n", n.c_str());
    std::printf("%s\n", note(wave("P_1_1_001_1_I1")).c_str());
}

}  // namespace
