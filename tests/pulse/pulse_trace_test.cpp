// LoadPulseTrace called directly, as the dialog's preview does.
#include "src/heka/core/samples.h"
#include "src/heka/recording.h"
#include "src/ops/pulse_sweep.h"
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::sampleRecording;
using namespace pulse;

namespace {

class PulseTrace : public PulseHostTest {
protected:
    // Writes the recording and opens it as the dialog does.
    std::string loadTrees(const Recording& rec) {
        std::string dat = write(rec);
        heka::Result<heka::Recording> opened = heka::open(dat);
        EXPECT_TRUE(opened) << opened.status().detail;
        if (opened) recording = std::move(*opened);
        hostExperiment().history.clear();
        return dat;
    }
    WaveRef trace(const std::string& dataPath, const char* name, int g, int s, int w, int32_t flags) {
        return LoadPulseTrace(*recording, dataPath.c_str(), name, g, s, w, flags, heka::LockInSettings{});
    }
    const pulse::Trees& trees() const { return *recording->pulse(); }

    std::optional<heka::Recording> recording;
};

TEST_F(PulseTrace, PreviewMakesExactlyTheGivenNameAndPrintsNothing) {
    std::string dat = loadTrees(sampleRecording());
    WaveRef w = trace(dat, "PulsePMPreviewWave", 1, 2, 1,
                               kLoadData | kPreview | kOverwrite | kLoadLeak);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wave("PulsePMPreviewWave")->points, 30);
    EXPECT_EQ(note(wave("PulsePMPreviewWave")), "");
    EXPECT_EQ(history(), "");
    EXPECT_EQ(strVar("tkrLastPulseWave"), "<none>");
    EXPECT_EQ(hostExperiment().root->waves.size(), 1u);
    // The second trace replaces the first under the same name.
    w = trace(dat, "PulsePMPreviewWave", 1, 2, 1,
                       kLoadData | kPreview | kOverwrite | kLoadSecond);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(values(wave("PulsePMPreviewWave"))[0], double(float(-2 * 1e-3)));
    EXPECT_EQ(note(wave("PulsePMPreviewWave")), "FILENAME:" + dat + ";");
    EXPECT_EQ(hostExperiment().root->waves.size(), 1u);
}

// The dialog opens the recording once and previews sweep after sweep from it.
TEST_F(PulseTrace, TheTreesStayLoadedAcrossPreviews) {
    std::string dat = loadTrees(sampleRecording());
    const GroupElement* first = trees().group(1);
    const int32_t flags = kLoadData | kPreview | kOverwrite;
    int previews = 0;
    for (int g = 1; g <= trees().root()->groupTotal; ++g)
        for (int s = 1; s <= trees().group(g)->childCount; ++s)
            for (int w = 1; w <= trees().series(g, s)->childCount; ++w) {
                ASSERT_NE(trace(dat, "PulsePMPreviewWave", g, s, w, flags), nullptr);
                ++previews;
            }
    EXPECT_EQ(previews, 6);
    EXPECT_EQ(trees().group(1), first) << "nothing was read again";
    EXPECT_NE(trees().stimulation(3), nullptr);
}

TEST_F(PulseTrace, ASweepWithoutItsStimulationShowsAMessageBox) {
    Recording rec = sampleRecording();
    rec.groups[0].series[0].sweeps[0].stimulusIndex = 9;
    std::string dat = loadTrees(rec);
    EXPECT_EQ(trace(dat, "W", 1, 1, 1, kLoadData), nullptr);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, "no stimulation specified in sweep record");
    EXPECT_EQ(ui.messageBoxes[0].caption, "TKR Error");
    EXPECT_EQ(wave("W"), nullptr);
    // Through the walk the sweep ends the load; a filter skips it instead.
    EXPECT_EQ(loadPulse("/A=1/B=1", dat), 10011);
    EXPECT_EQ(loadPulse("/A=1/B=1/K=Ramp", dat), 0);
    EXPECT_EQ(wave("P_1_1_001"), nullptr);
    EXPECT_NE(wave("P_1_1_002"), nullptr);
}

TEST_F(PulseTrace, MissingRecordsOrDataFile) {
    std::string dat = loadTrees(sampleRecording());
    EXPECT_EQ(trace(dat, "W", 1, 1, 4, kLoadData), nullptr);
    EXPECT_EQ(trace(dat, "W", 3, 1, 1, kLoadData), nullptr);
    // A recording whose data file went before vlm_LoadPulse opened it: its trees, no samples.
    std::string gone = pulsewriter::writeRecording(sampleRecording(), dir.string(), "gone");
    std::filesystem::remove(gone);
    heka::Result<heka::Recording> withoutData = heka::open(gone, heka::OpenOptions{.pulseBeside = true});
    ASSERT_TRUE(withoutData) << withoutData.status().detail;
    EXPECT_EQ(LoadPulseTrace(*withoutData, gone.c_str(), "W", 1, 1, 1, kLoadData, heka::LockInSettings{}),
              nullptr);
    EXPECT_EQ(hostExperiment().root->waves.size(), 0u);
    EXPECT_NE(trace(dat, "W", 1, 1, 1, kLoadData), nullptr);
}

TEST_F(PulseTrace, ASecondTraceNameThatDoesNotFitEndsTheSweep) {
    std::string dat = loadTrees(sampleRecording());
    const std::string name(28, 'n');  // + "_2nd" = 32
    EXPECT_EQ(trace(dat, name.c_str(), 1, 2, 1, kLoadData | kLoadSecond | kFura),
              nullptr);
    EXPECT_NE(wave(name), nullptr) << "the first trace stays";
    EXPECT_EQ(wave(name + "_F1"), nullptr) << "nothing after the second trace is made";
}

TEST_F(PulseTrace, MakePulseWaveRefusesOtherNumberTypes) {
    const int16_t raw[2] = {1, 2};
    const FillWave fill = [&](std::span<float> f, std::span<double> d) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
        if (!f.empty()) heka::convertSamples(heka::SampleFormat::kInt16, false, bytes, f.size(), f.data(), 0.5, 0);
        if (!d.empty()) heka::convertSamples(heka::SampleFormat::kInt16, false, bytes, d.size(), d.data(), 0.5, 0);
        return true;
    };
    EXPECT_EQ(MakePulseWave("W", 2, 3, 0, fill, 0, 1, "A"), nullptr);
    EXPECT_EQ(wave("W"), nullptr);
    WaveRef w = MakePulseWave("W", 2, NT_FP64, 0, fill, 2, 0.25, "mVx");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(values(wave("W")), (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(wave("W")->dataUnits, "mV") << "units are at most two characters";
    EXPECT_EQ(wave("W")->xStart, 2.0);
}

}  // namespace
