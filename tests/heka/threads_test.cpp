// One recording value read from several threads at once gives what one thread reads: lookups
// are const and sample reads positioned. make test runs this program under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "src/heka/recording.h"
#include "tests/heka/fixture.h"

namespace {

using heka::Recording;
using hekatest::allSamples;
using hekatest::opened;

// Everything a converter asks of a recording: counts, labels, trace descriptions, metadata,
// stimuli and samples, as one value to compare.
struct Everything {
    std::vector<std::vector<float>> samples;
    std::vector<std::string> texts;
    // Bit for bit: the gaps of X-Chart read as NaN.
    bool operator==(const Everything& other) const {
        if (texts != other.texts || samples.size() != other.samples.size()) return false;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].size() != other.samples[i].size() ||
                std::memcmp(samples[i].data(), other.samples[i].data(), samples[i].size() * 4) != 0)
                return false;
        return true;
    }
};

Everything readEverything(const Recording& rec) {
    Everything e;
    e.samples = allSamples(rec);
    for (int g = 1; g <= rec.groupCount(); ++g) {
        e.texts.push_back(rec.groupLabel(g));
        for (int s = 1; s <= rec.seriesCount(g); ++s)
            for (int w = 1; w <= rec.sweepCount(g, s); ++w) {
                e.texts.push_back(rec.protocol(g, s, w));
                for (int t = 1; t <= rec.traceCount(g, s, w); ++t) {
                    e.texts.push_back(rec.trace({g, s, w, t})->label);
                    if (auto fields = rec.metadata({g, s, w, t}))
                        for (const heka::MetaField& f : *fields) e.texts.push_back(f.key + "=" + f.text);
                }
                if (auto stim = rec.stimulus(g, s, w, heka::StimulusUnits::kStored))
                    for (const heka::StimulusChannel& c : *stim)
                        e.samples.emplace_back(c.values.begin(), c.values.end());
            }
    }
    return e;
}

TEST(RecordingThreads, FourThreadsReadTwoRecordingsAsOneThreadDoes) {
    hekatest::Scratch dir;
    const Recording pm =
        opened(pmwriter::writeRecording(pmwriter::demoRecording(true), dir.path().string(), "pm").dat);
    const Recording pulse =
        opened(pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "pulse"));
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    const Recording chart = opened(dir.file("chart.tree"));
    const std::vector<const Recording*> recordings = {&pm, &pulse, &chart};

    std::vector<Everything> alone;
    for (const Recording* rec : recordings) alone.push_back(readEverything(*rec));
    ASSERT_GT(alone[0].samples.size(), 20u);

    // Each thread reads every recording, starting at a different one.
    constexpr int kThreads = 4;
    std::vector<std::vector<Everything>> seen(kThreads, std::vector<Everything>(recordings.size()));
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (size_t i = 0; i < recordings.size(); ++i) {
                const size_t which = (i + size_t(k)) % recordings.size();
                seen[size_t(k)][which] = readEverything(*recordings[which]);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k)
        for (size_t i = 0; i < recordings.size(); ++i)
            EXPECT_TRUE(seen[size_t(k)][i] == alone[i]) << "thread " << k << ", recording " << i;
}

}  // namespace
