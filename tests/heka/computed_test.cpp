// What the library computes from a recording: the wave note's fields, the stimulus templates and
// the lock-in arrays, on recordings written by our writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/heka/core/time.h"
#include "src/heka/lockin/lockin.h"
#include "src/heka/recording.h"
#include "tests/heka/fixture.h"
#include "tests/lockin/cell.h"
#include "tools/writer/pm_lockin_fixture.h"

namespace {

using heka::MetaField;
using heka::Recording;
using heka::StimulusUnits;
using hekatest::opened;
using hekatest::Scratch;

const MetaField* fieldOf(const std::vector<MetaField>& fields, const std::string& key) {
    for (const MetaField& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

std::vector<std::string> keysOf(const std::vector<MetaField>& fields) {
    std::vector<std::string> keys;
    for (const MetaField& f : fields) keys.push_back(f.key);
    return keys;
}

// ---- metadata ---------------------------------------------------------------------------------

TEST(RecordingMetadata, PatchMasterFieldsComeInNoteOrderWithTheirValues) {
    Scratch dir;
    const Recording rec =
        opened(pmwriter::writeRecording(pmwriter::demoRecording(), dir.path().string(), "demo").dat);
    heka::Result<std::vector<MetaField>> fields = rec.metadata({1, 1, 2, 1});
    ASSERT_TRUE(fields);
    const std::vector<std::string> head = {"Filename", "Version", "Sweep time", "Timer", "Group",
                                           "Series", "Sweep", "Trace", "Trace Count", "Mode",
                                           "Bandwidth", "Holding", "Comment", "Data points"};
    const std::vector<std::string> keys = keysOf(*fields);
    ASSERT_GE(keys.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + long(head.size())), head);
    struct Expected {
        const char* key;
        std::string text;
    };
    for (const Expected& e : std::vector<Expected>{{"Filename", "demo.dat"},
                                                   {"Version", "PM v2x91 velmora demo"},
                                                   {"Group", "1 of 2"},
                                                   {"Sweep", "2 of 10"},
                                                   {"Mode", "Whole Cell"},
                                                   {"Comment", "steps from -80 mV by 10 mV"},
                                                   {"int. Solution", "K-gluconate internal"},
                                                   {"ext. Solution", "Ringer bath"},
                                                   {"Stimulation", "IV"},
                                                   {"V2", "-70 mV"},
                                                   {"D2", "50.00 ms"}}) {
        const MetaField* f = fieldOf(*fields, e.key);
        ASSERT_NE(f, nullptr) << e.key;
        EXPECT_EQ(f->text, e.text) << e.key;
    }
    // The second sweep's step is 10 mV above the first's -80 mV.
    EXPECT_DOUBLE_EQ(std::get<double>(fieldOf(*fields, "V2")->value), -0.07);
    EXPECT_EQ(fieldOf(*fields, "V2")->unit, "V");
    EXPECT_EQ(std::get<int64_t>(fieldOf(*fields, "Channel")->value), 1);
    EXPECT_EQ(std::get<std::string>(fieldOf(*fields, "Comment")->value), "steps from -80 mV by 10 mV");
    const heka::RecordingTime when = heka::recordingTime(rec.sweepTime(1, 1, 2), false);
    EXPECT_EQ(fieldOf(*fields, "Sweep time")->text, when.text + ".000");
    EXPECT_EQ(rec.metadata({1, 1, 2, 3}).status().code, heka::kErrReadTrace);
}

TEST(RecordingMetadata, PulseAndXChartFields) {
    Scratch dir;
    const Recording pulse = opened(
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "p"));
    heka::Result<std::vector<MetaField>> fields = pulse.metadata({1, 1, 1, 1});
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->front().key, "Filename");
    EXPECT_EQ(fields->back().key, "Stimulation");
    for (auto [key, text] : std::vector<std::pair<const char*, const char*>>{
             {"Filename", "p.dat"}, {"Version", "Pulse v8.31"}, {"Mode", "Whole Cell"},
             {"Holding", "-70 mV"}, {"No. Leaks", "4"}, {"Leak delay", "100 ms"},
             {"Leak size", "0.25"}, {"Leak hold", "-100 mV"}, {"RSeries", "10.000 MOhm"},
             {"int. Solution", "2"}, {"Stimulation", "IV"}}) {
        const MetaField* f = fieldOf(*fields, key);
        ASSERT_NE(f, nullptr) << key;
        EXPECT_EQ(f->text, text) << key;
    }
    EXPECT_DOUBLE_EQ(std::get<double>(fieldOf(*fields, "RSeries")->value), 1e7);

    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    const Recording chart = opened(dir.file("chart.tree"));
    heka::Result<std::vector<MetaField>> vmon = chart.metadata({1, 1, 1, 2});
    ASSERT_TRUE(vmon);
    EXPECT_EQ(keysOf(*vmon), (std::vector<std::string>{"AUTOZERO", "SEC_TIME", "ASC_TIME"}));
    EXPECT_EQ((*vmon)[0].text, "-0.0125");
    EXPECT_EQ((*vmon)[1].text, "1104541200.250");
    EXPECT_EQ((*vmon)[2].text, heka::ascTime(1104541200.25, false));
    EXPECT_EQ(keysOf(*chart.metadata({1, 1, 1, 1})), (std::vector<std::string>{"SEC_TIME", "ASC_TIME"}));
}

// ---- stimulus ---------------------------------------------------------------------------------

TEST(RecordingStimulus, PatchMasterTemplatesFollowTheSweepsIncrements) {
    Scratch dir;
    const Recording rec =
        opened(pmwriter::writeRecording(pmwriter::demoRecording(), dir.path().string(), "demo").dat);
    for (int w : {1, 4}) {
        heka::Result<std::vector<heka::StimulusChannel>> stim = rec.stimulus(1, 1, w, StimulusUnits::kStored);
        ASSERT_TRUE(stim);
        ASSERT_EQ(stim->size(), 1u);
        const heka::StimulusChannel& c = stim->front();
        EXPECT_EQ(c.channel, 1);
        EXPECT_EQ(c.unit, "V");
        EXPECT_EQ(c.kind, heka::ClampMode::kVoltageClamp);
        EXPECT_DOUBLE_EQ(c.interval, 1e-4);
        ASSERT_EQ(c.values.size(), size_t(rec.trace({1, 1, w, 1})->points));
        // 10 ms at -70 mV, 50 ms at the sweep's step, 20 ms at -70 mV.
        const double step = -0.08 + 0.01 * (w - 1);
        for (size_t i : {size_t(0), size_t(99), size_t(600), size_t(799)}) EXPECT_DOUBLE_EQ(c.values[i], -0.07) << i;
        for (size_t i : {size_t(100), size_t(599)}) EXPECT_DOUBLE_EQ(c.values[i], step) << i;
    }
    EXPECT_EQ(rec.stimulus(1, 1, 11, StimulusUnits::kStored).status().code, heka::kErrReadTrace);
}

TEST(RecordingStimulus, PulseTemplateAndTheSIOfACurrentChannel) {
    Scratch dir;
    pulsewriter::Recording written = pulsewriter::sampleRecording();
    const Recording rec = opened(pulsewriter::writeRecording(written, dir.path().string(), "p"));
    heka::Result<std::vector<heka::StimulusChannel>> iv = rec.stimulus(1, 1, 2, StimulusUnits::kSI);
    ASSERT_TRUE(iv);
    ASSERT_EQ(iv->size(), 1u);
    // The IV protocol at 0.1 ms: 1 ms at -70 mV, 2 ms at -50 mV + 10 mV per sweep, 1 ms at -70 mV.
    const std::vector<double>& v = iv->front().values;
    ASSERT_EQ(v.size(), 40u);
    EXPECT_DOUBLE_EQ(v[0], -0.07);
    EXPECT_DOUBLE_EQ(v[10], -0.04);
    EXPECT_DOUBLE_EQ(v[29], -0.04);
    EXPECT_DOUBLE_EQ(v[30], -0.07);
    EXPECT_EQ(iv->front().unit, "V");
    // Group 2 records in current clamp: its levels are taken as nA in SI.
    heka::Result<std::vector<heka::StimulusChannel>> stored = rec.stimulus(2, 1, 1, StimulusUnits::kStored);
    heka::Result<std::vector<heka::StimulusChannel>> si = rec.stimulus(2, 1, 1, StimulusUnits::kSI);
    ASSERT_TRUE(stored && si);
    EXPECT_EQ(si->front().unit, "A");
    EXPECT_EQ(si->front().kind, heka::ClampMode::kCurrentClamp);
    ASSERT_EQ(si->front().values.size(), stored->front().values.size());
    for (size_t i = 0; i < si->front().values.size(); ++i)
        EXPECT_DOUBLE_EQ(si->front().values[i], stored->front().values[i] * 1e-9) << i;
}

// ---- lock-in ----------------------------------------------------------------------------------

std::vector<double> cellCurrent(const pmwriter::LockInFixture& f) {
    std::vector<double> cur;
    const ::Recording chain;  // the cell as it is, no compensation
    auto pts = [&](double d) { return static_cast<int64_t>(std::trunc(d / f.sampleInterval + 0.5)); };
    appendSegment(cur, chain, f.holding, 0, f.cycle, f.sampleInterval, pts(f.before));
    appendSegment(cur, chain, f.holding, f.amplitude, f.cycle, f.sampleInterval, pts(f.sine));
    appendSegment(cur, chain, f.holding, 0, f.cycle, f.sampleInterval, pts(f.after));
    return cur;
}

TEST(RecordingLockIn, RecoversTheCellOfAPatchMasterSineProtocol) {
    Scratch dir;
    pmwriter::LockInFixture f;
    f.dataFormat = 3;  // float64: no rounding of the current
    const Recording rec = opened(pmwriter::writeRecording(pmwriter::lockInRecording(f, cellCurrent(f)),
                                                          dir.path().string(), "cell")
                                     .dat);
    ASSERT_TRUE(rec.hasLockIn(1, 1, 1));
    heka::Result<heka::LockInResult> result = rec.lockIn({1, 1, 1, 1}, heka::LockInSettings{0, 0});
    ASSERT_TRUE(result) << result.status().detail;
    ASSERT_EQ(result->cm.size(), 30u);
    EXPECT_EQ(result->status, heka::kLockInDone);
    EXPECT_DOUBLE_EQ(result->step, 1e-3);
    for (size_t i = 0; i < 30; ++i) {
        if (i < 5 || i >= 25) {
            EXPECT_TRUE(std::isnan(result->gs[i])) << i;
            continue;
        }
        EXPECT_NEAR(result->gs[i], 1e-7, 1e-13) << i;
        EXPECT_NEAR(result->gm[i], 1e-9, 1e-15) << i;
        EXPECT_NEAR(result->cm[i], 1e-11, 1e-17) << i;
    }
    EXPECT_TRUE(result->summary.externalCalibration);
    EXPECT_EQ(result->summary.segmentCount, 1);

    f.leakCount = 1;  // this flavour refuses leak subtraction
    const Recording leaky = opened(pmwriter::writeRecording(pmwriter::lockInRecording(f, cellCurrent(f)),
                                                            dir.path().string(), "leaky")
                                       .dat);
    EXPECT_EQ(leaky.lockIn({1, 1, 1, 1}, {}).status().code, heka::kErrReadTrace);
}

TEST(RecordingLockIn, PulseSineSweepsAreAnalysedAndOthersAreNot) {
    Scratch dir;
    // The demo's group 2 holds a cell of Rs 10 MOhm, Rm 1 GOhm and Cm 10 pF under a sine.
    ASSERT_EQ(pulsewriter::writeDemo(dir.path().string()), 0);
    const Recording rec = opened(dir.file("demo_pulse.dat"));
    EXPECT_FALSE(rec.hasLockIn(1, 1, 1));
    EXPECT_EQ(rec.lockIn({1, 1, 1, 1}, {}).status().code, heka::kErrReadSweep);
    ASSERT_TRUE(rec.hasLockIn(2, 1, 1));
    heka::Result<heka::LockInResult> result = rec.lockIn({2, 1, 1, 1}, heka::LockInSettings{0, 0});
    ASSERT_TRUE(result) << result.status().detail;
    // 700 samples of 100 per 1 ms cycle: 7 entries, the first two over the holding segment.
    ASSERT_EQ(result->gs.size(), 7u);
    EXPECT_DOUBLE_EQ(result->step, 1e-3);
    EXPECT_TRUE(std::isnan(result->gs[0]) && std::isnan(result->gs[1]));
    for (size_t i = 2; i < 7; ++i) {
        EXPECT_NEAR(result->gs[i], 1e-7, 1e-13) << i;
        EXPECT_NEAR(result->gm[i], 1e-9, 1e-15) << i;
        EXPECT_NEAR(result->cm[i], 1e-11, 1e-17) << i;
    }
    EXPECT_TRUE(result->summary.externalCalibration);
}

}  // namespace
