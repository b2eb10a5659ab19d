// The folder's wave index: exact after every make and kill, and rebuilt when code edits the
// folder's wave list directly.
#include <string>
#include <vector>

#include "tests/host/fixture.h"

using WaveIndexTest = HostTest;

TEST_F(WaveIndexTest, ManyWavesMakeKillAndFindCaseInsensitively) {
    std::vector<WaveRef> made;
    for (int i = 0; i < 3000; ++i) {
        WaveRef w = nullptr;
        ASSERT_EQ(hostMakeWave(&w, ("Wave_" + std::to_string(i)).c_str(), 1, NT_FP32, 0), 0);
        made.push_back(w);
    }
    EXPECT_EQ(hostFetchWave("WAVE_1234"), made[1234]);
    WaveRef again = nullptr;
    EXPECT_EQ(hostMakeWave(&again, "wave_17", 1, NT_FP32, 0), kHostNameInUse);
    ASSERT_EQ(hostMakeWave(&again, "wave_17", 5, NT_FP64, 1), 0);
    EXPECT_EQ(again, made[17]);  // overwrite keeps the object
    for (int i = 0; i < 3000; i += 2) ASSERT_EQ(hostKillWave(made[size_t(i)]), 0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(hostFetchWave(("wave_" + std::to_string(i)).c_str()), i % 2 ? made[size_t(i)] : nullptr)
            << i;
    // A killed name can be made again; it is found as the new wave.
    WaveRef fresh = nullptr;
    ASSERT_EQ(hostMakeWave(&fresh, "Wave_0", 1, NT_FP32, 0), 0);
    EXPECT_EQ(hostFetchWave("wave_0"), fresh);
    EXPECT_EQ(hostExperiment().current->waves.back().get(), fresh);
}

TEST_F(WaveIndexTest, DirectEditsOfTheListAreNoticed) {
    HostFolder* f = hostExperiment().current;
    WaveRef a = nullptr, b = nullptr;
    ASSERT_EQ(hostMakeWave(&a, "a", 1, NT_FP32, 0), 0);
    ASSERT_EQ(hostMakeWave(&b, "b", 1, NT_FP32, 0), 0);
    EXPECT_EQ(f->wave("A"), a);
    f->waves.clear();
    EXPECT_EQ(f->wave("a"), nullptr);
    auto w = std::make_unique<HostWave>();
    w->name = "c";
    w->folder = f;
    HostWave* c = w.get();
    f->waves.push_back(std::move(w));
    EXPECT_EQ(f->wave("C"), c);
    EXPECT_EQ(hostFetchWave("c"), c);
    WaveRef d = nullptr;
    ASSERT_EQ(hostMakeWave(&d, "d", 1, NT_FP32, 0), 0);
    EXPECT_EQ(f->wave("c"), c);
    EXPECT_EQ(f->wave("d"), d);
    // A rename behind the index's back.
    c->name = "renamed";
    EXPECT_EQ(f->wave("c"), nullptr);
    EXPECT_EQ(f->wave("RENAMED"), c);
}
