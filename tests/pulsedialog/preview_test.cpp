// The load dialog's preview: the selected trace or sweep through the ordinary loaders, NaN for
// a selection of more than one item, the lock-in side waves removed, and the option boxes that
// wait for the next selection.
#include <cmath>

#include "tests/pulsedialog/dialog_fixture.h"

namespace dlgtest {
namespace {

class PreviewTest : public DialogTest {
protected:
    static std::vector<double> expected(double first, double scaler, int points) {
        std::vector<double> out;
        for (int i = 0; i < points; ++i) out.push_back(static_cast<float>((first + i) * scaler));
        return out;
    }
    static std::vector<double> preview() { return values(wave(kPreviewWaveName)); }
};

TEST_F(PreviewTest, ShowsTheSelectedTraceAndNaNForMoreThanOne) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1, 2, 2});  // sweep 2 starts at 20, its second trace 100 higher
        EXPECT_EQ(preview(), expected(120, 1e-12, 8));
        click(s, NEXT_SWEEP_BUTTON);
        EXPECT_EQ(preview(), expected(130, 1e-12, 8));
        // "_all_" at any level blanks it and keeps its length.
        for (int combo : {TRACE_COMBO, SWEEP_COMBO, SERIES_COMBO, GROUP_COMBO}) {
            choose(s, {1, 1, 2, 2});
            select(s, combo, 0);
            EXPECT_TRUE(allNaN(wave(kPreviewWaveName))) << combo;
            EXPECT_EQ(preview().size(), 8u) << combo;
        }
        // The graph still shows the wave.
        ASSERT_EQ(hostExperiment().windows.size(), 1u);
        EXPECT_EQ(hostExperiment().windows[0].traces[0].wave, wave(kPreviewWaveName));
    });
}

TEST_F(PreviewTest, ZeroSubtractionWaitsForTheNextSelection) {
    Recording rec = NavigationRecording();
    rec.pulse.children[0].children[0].children[0].children[0].set("zeroOffset", 5e-12);
    const std::string file = writePM(rec);
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1, 1, 1});
        EXPECT_EQ(preview(), expected(10, 1e-12, 8));
        const uint64_t revision = wave(kPreviewWaveName)->revision;
        click(s, ZERO_SUBTRACT_CHECK);
        EXPECT_EQ(wave(kPreviewWaveName)->revision, revision);
        EXPECT_NE(text(s, CMD_EDIT).find("/Z "), std::string::npos);
        choose(s, {1, 1, 1, 1});
        EXPECT_EQ(preview(), expected(5, 1e-12, 8));
    });
}

TEST_F(PreviewTest, LockInSideWavesDoNotOutliveThePreview) {
    const std::string file = writePM(pmwriter::demoRecording(false), "demo");
    openDialog([&](DialogSession& s) {
        open(s, file);
        click(s, LOCKIN_CHECK);
        choose(s, {1, 3, 1, 1});  // the sine series, whose protocol has lock-in data
        EXPECT_EQ(waveNames(), std::vector<std::string>{"PulsePMPreviewWave"});
        EXPECT_FALSE(allNaN(wave(kPreviewWaveName)));
    });
    // The same load outside the preview does make them.
    ASSERT_EQ(hostRunCommandLine("vlm_LoadPM/G/Q/A=1/B=3/C=1/D=1 \"" + file + "\""), 0);
    bool cm = false;
    for (const std::string& name : waveNames()) cm = cm || name.ends_with("_Cm");
    EXPECT_TRUE(cm);
}

TEST_F(PreviewTest, APulseSweepShowsItsSecondTraceWhenAskedAndItHasOne) {
    const std::string file = writePulse(PulseRecording(false));
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1, 2});
        EXPECT_EQ(preview(), expected(100, 1e-12, 30));
        click(s, SECOND_TRACE_CHECK);  // waits for the next selection
        EXPECT_EQ(preview(), expected(100, 1e-12, 30));
        click(s, PREV_SWEEP_BUTTON);  // sweep 1 has no second trace
        EXPECT_EQ(preview(), expected(0, 1e-12, 30));
        click(s, NEXT_SWEEP_BUTTON);
        std::vector<double> second;
        for (int i = 0; i < 30; ++i) second.push_back(static_cast<float>((-50.0 - i) * 1e-3));
        EXPECT_EQ(preview(), second);
        select(s, SWEEP_COMBO, 0);
        EXPECT_TRUE(allNaN(wave(kPreviewWaveName)));
    });
}

}  // namespace
}  // namespace dlgtest
