// The load dialog's remembered settings: the record's bytes after an ending, updated in place
// or replaced, what each version restores, stimulus positions, and Cancel remembering nothing.
#include <cstring>
#include <fstream>
#include <iterator>

#include "src/ops/loadoptions.h"
#include "src/prefs/prefs.h"
#include "tests/pulsedialog/dialog_fixture.h"

namespace dlgtest {
namespace {

class PrefsTest : public DialogTest {
protected:
    std::string prefsFile() const { return hostPrefsFile(); }
    std::vector<unsigned char> record() const {
        std::ifstream in(prefsFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void store(const std::vector<unsigned char>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(prefsFile()).parent_path());
        std::ofstream(prefsFile(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    }
    static int32_t get32(const std::vector<unsigned char>& r, size_t at) {
        return int32_t(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (uint32_t(r[at + 3]) << 24));
    }
    static int16_t get16(const std::vector<unsigned char>& r, size_t at) { return int16_t(r[at] | (r[at + 1] << 8)); }
    static void put32(std::vector<unsigned char>& r, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) r[at + size_t(i)] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
    }
    static std::string textAt(const std::vector<unsigned char>& r, size_t at) {
        return std::string(reinterpret_cast<const char*>(r.data() + at));
    }
    static bool zero(const std::vector<unsigned char>& r, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (r[i]) return false;
        return true;
    }
    // A record as a valid ending leaves it, with the X-Chart part and the bits the dialog does
    // not use filled in.
    static std::vector<unsigned char> foreignRecord(int16_t version, int16_t revision) {
        std::vector<unsigned char> r(prefs::kRecordSize, 0);
        r[0] = static_cast<unsigned char>(version);
        r[1] = static_cast<unsigned char>(version >> 8);
        r[2] = static_cast<unsigned char>(revision);
        r[3] = static_cast<unsigned char>(revision >> 8);
        for (size_t i = prefs::kXcPrefsVersion; i < prefs::kRecordSize; ++i) r[i] = static_cast<unsigned char>(i * 7);
        put32(r, prefs::kOptionBits, int32_t(0x0001 | 0x2000 | 0x10000 | kOverwrite));
        return r;
    }
};

TEST_F(PrefsTest, AnEndingWritesTheWholeRecord) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 3, 2});
        click(s, FAST_POPUPS_CHECK);
        type(s, RANGE_EDIT, "12");
        type(s, BASE_NAME_EDIT, "Cell");
        for (int id : {OVERWRITE_CHECK, QUIET_CHECK, LOCKIN_CHECK, FOLDERS_CHECK, PRETTY_NOTE_CHECK, STIM_EXCLUDE_RADIO})
            click(s, id);
        listSelect(s, {1, 3});
        click(s, DO_IT_BUTTON);
    });
    const std::vector<unsigned char> r = record();
    ASSERT_EQ(r.size(), 2416u);
    EXPECT_EQ(get16(r, 0), 101);
    EXPECT_EQ(get16(r, 2), 101);
    EXPECT_EQ(get32(r, 4), 1);
    EXPECT_TRUE(zero(r, 8, 16));
    EXPECT_EQ((std::vector<int32_t>{get32(r, 16), get32(r, 20), get32(r, 24), get32(r, 28)}),
              (std::vector<int32_t>{1, 3, 2, 0}));
    EXPECT_EQ(get32(r, 32), 12);
    EXPECT_EQ(uint32_t(get32(r, 36)), uint32_t(kOverwrite | kQuiet | kLockIn | kDataFolders | kFlagW | kExcludeStim));
    EXPECT_EQ(textAt(r, 40), "Cell");
    EXPECT_TRUE(zero(r, 40 + 5, 300));
    EXPECT_EQ(textAt(r, 300), file);
    EXPECT_TRUE(zero(r, 300 + file.size(), 828));
    EXPECT_EQ(get32(r, 828), 2);
    EXPECT_EQ(get32(r, 832), 4);
    EXPECT_TRUE(zero(r, 836, 2416));  // the rest of the list, the reserved bytes, the X-Chart part
}

TEST_F(PrefsTest, AValidRecordIsUpdatedInPlaceAnotherVersionReplaced) {
    const std::string file = writePM(NavigationRecording());
    struct Case {
        int16_t version;
        bool kept;
    };
    for (const Case c : {Case{101, true}, Case{100, false}}) {
        const std::vector<unsigned char> before = foreignRecord(c.version, 101);
        store(before);
        openDialog([&](DialogSession& s) {
            open(s, file);
            click(s, TO_CLIP_BUTTON);
        });
        const std::vector<unsigned char> r = record();
        ASSERT_EQ(r.size(), 2416u);
        EXPECT_EQ(get16(r, 0), 101);
        // The X-Chart dialog's part and the bits this dialog has no control for; the valid
        // record's "Overwrite" came back at the opening and stays.
        EXPECT_EQ(std::equal(r.begin() + 1852, r.end(), before.begin() + 1852), c.kept) << c.version;
        EXPECT_EQ(uint32_t(get32(r, 36)), c.kept ? 0x0001u | 0x2000u | 0x10000u | kOverwrite : 0u) << c.version;
    }
}

TEST_F(PrefsTest, TheNextOpeningComesBackToTheSameSettings) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1, 2, 2});
        type(s, RANGE_EDIT, "12");
        type(s, BASE_NAME_EDIT, "Cell");
        click(s, LOCKIN_CHECK);
        type(s, PHASE_EDIT, "7");
        click(s, STIM_INCLUDE_RADIO);
        listSelect(s, {0, 2});
        click(s, TO_CMD_BUTTON);
    });
    openDialog([&](DialogSession& s) {
        EXPECT_EQ(text(s, FILE_NAME_EDIT), file);
        EXPECT_EQ((std::vector<int>{selection(s, GROUP_COMBO), selection(s, SERIES_COMBO), selection(s, SWEEP_COMBO),
                                    selection(s, TRACE_COMBO)}),
                  (std::vector<int>{1, 1, 2, 2}));
        EXPECT_EQ(text(s, RANGE_EDIT), "12");
        EXPECT_EQ(text(s, BASE_NAME_EDIT), "Cell");
        EXPECT_TRUE(checked(s, LOCKIN_CHECK));
        // The fields come back enabled but empty; their labels follow the box when it is clicked.
        EXPECT_TRUE(enabled(s, PHASE_EDIT));
        EXPECT_TRUE(enabled(s, VREV_EDIT));
        EXPECT_EQ(text(s, PHASE_EDIT), "");
        EXPECT_FALSE(enabled(s, PHASE_LABEL));
        EXPECT_TRUE(checked(s, STIM_INCLUDE_RADIO));
        EXPECT_FALSE(checked(s, STIM_OFF_RADIO));
        EXPECT_EQ(listSelection(s), (std::vector<int>{0, 2}));
        EXPECT_EQ(text(s, CMD_EDIT),
                  "vlm_LoadPM/G/A=1/B=1/C=2/D=2/R=12/N='Cell'/J=$S_HekaStimSelection \"" + file + "\"");
        EXPECT_TRUE(enabled(s, NEXT_SWEEP_BUTTON));
        type(s, RANGE_EDIT, "0");
        click(s, TO_CLIP_BUTTON);
    });
    EXPECT_EQ(get32(record(), 32), 0);
    openDialog([&](DialogSession& s) { EXPECT_EQ(text(s, RANGE_EDIT), ""); });
}

// Positions, not names: the second file's entries 2 and 4 come back selected, and a position
// beyond its list selects nothing.
TEST_F(PrefsTest, StimulusSelectionsAreRememberedAsPositions) {
    const std::string pm = writePM(NavigationRecording());
    const std::string pulse = writePulse(PulseRecording(true));
    openDialog([&](DialogSession& s) {
        open(s, pm);
        click(s, STIM_EXCLUDE_RADIO);
        listSelect(s, {1, 3});
        click(s, TO_CLIP_BUTTON);
    });
    openDialog([&](DialogSession& s) {
        EXPECT_EQ(listSelection(s), (std::vector<int>{1, 3}));
        open(s, pulse);  // a new opening clears the list's selection
        EXPECT_EQ(listSelection(s), std::vector<int>{});
        click(s, TO_CLIP_BUTTON);
    });
    EXPECT_EQ(get32(record(), 828), 0);

    std::vector<unsigned char> r = record();
    put32(r, 828, 2);
    put32(r, 832, 4);  // the PULSE file lists three names
    store(r);
    openDialog([&](DialogSession& s) { EXPECT_EQ(listSelection(s), std::vector<int>{1}); });
}

TEST_F(PrefsTest, ARevisionOfAnotherKindOpensNoFileAndRestoresNothing) {
    const std::string file = writePM(NavigationRecording());
    std::vector<unsigned char> r = foreignRecord(101, 100);
    std::memcpy(r.data() + 300, file.c_str(), file.size() + 1);
    put32(r, 36, kOverwrite | kIncludeStim);
    store(r);
    openDialog([&](DialogSession& s) {
        EXPECT_EQ(text(s, FILE_NAME_EDIT), "");
        EXPECT_FALSE(checked(s, OVERWRITE_CHECK));
        for (int radio : {STIM_OFF_RADIO, STIM_INCLUDE_RADIO, STIM_EXCLUDE_RADIO}) EXPECT_FALSE(checked(s, radio));
    });
    // Another version restores nothing either, but keeps the file out too.
    store(foreignRecord(7, 101));
    openDialog([&](DialogSession& s) { EXPECT_FALSE(checked(s, OVERWRITE_CHECK)); });
}

// A remembered position beyond the reopened file's entries leaves its selector without a
// selection, which the command and the preview treat like "_all_".
TEST_F(PrefsTest, APositionBeyondTheEntriesSelectsNothing) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1, 1, 1});
        click(s, TO_CLIP_BUTTON);
    });
    std::vector<unsigned char> r = record();
    put32(r, prefs::kSeriesIndex, 9);
    store(r);
    openDialog([&](DialogSession& s) {
        EXPECT_EQ(selection(s, GROUP_COMBO), 1);
        EXPECT_EQ(selection(s, SERIES_COMBO), -1);
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadPM/A=1 \"" + file + "\"");
        EXPECT_TRUE(allNaN(wave(kPreviewWaveName)));
    });
}

// The record is input like any file: a base name no person could have typed is kept to a name.
TEST_F(PrefsTest, ARememberedBaseNameKeepsToTheBaseNameRule) {
    const std::string file = writePM(NavigationRecording());
    std::vector<unsigned char> r = foreignRecord(101, 101);
    std::memcpy(r.data() + 300, file.c_str(), file.size() + 1);
    const char name[] = "Cell';KillWaves/A;'";
    std::memcpy(r.data() + 40, name, sizeof name);
    store(r);
    openDialog([&](DialogSession& s) {
        EXPECT_EQ(text(s, BASE_NAME_EDIT), "Cell");
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadPM/N='Cell'/O \"" + file + "\"");
    });
}

TEST_F(PrefsTest, CancelLeavesTheRecordAndTheExperimentAsTheyWere) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        choose(s, {1, 1});
        click(s, TO_CLIP_BUTTON);
    });
    const std::vector<unsigned char> before = record();
    ASSERT_EQ(hostRunCommandLine("Make/O kept = 1"), 0);
    const std::vector<std::string> waves = waveNames();
    for (const bool closeBox : {false, true}) {
        openDialog([&](DialogSession& s) {
            choose(s, {2, 1, 1});
            click(s, OVERWRITE_CHECK);
            click(s, STIM_INCLUDE_RADIO);
            listSelect(s, {0});
            if (closeBox) s.userClose();
            else click(s, CANCEL_BUTTON);
        });
        EXPECT_EQ(record(), before);
        EXPECT_EQ(waveNames(), waves);
        EXPECT_TRUE(hostExperiment().windows.empty());
    }
}

}  // namespace
}  // namespace dlgtest
