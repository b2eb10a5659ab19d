// The X-Chart dialog driven headless from its menu item: the group list, the file information,
// "File...", the command with its names and quoted path, the endings and the settings record.
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "host/ui.h"
#include "host/ui/dialog_session.h"
#include "src/frame/helpers.h"
#include "src/prefs/prefs.h"
#include "src/resources/xchart_dialog_template.h"
#include "src/xchart/xchart_dialog.h"
#include "tests/xchart/xchart_fixture.h"

namespace {

using namespace xchart;

// A headless user that also writes down what the host was handed.
struct RecordingUi : HeadlessUi {
    std::vector<std::string> executed, clipboard, inserted;
    void commandExecuted(const std::string& line, int) override { executed.push_back(line); }
    void clipboardSet(const std::string& text) override { clipboard.push_back(text); }
    void commandLineInserted(const std::string& text) override { inserted.push_back(text); }
};

XcRecordingPlan groups(int count) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(2, "Vmon", "mV", 0)});
    recording.groups.resize(static_cast<size_t>(count), recording.groups[0]);
    for (int g = 0; g < count; ++g)
        recording.groups[size_t(g)].comments = {"cell " + std::to_string(g + 1)};
    return recording;
}

class XChartDialog : public XChartTest {
protected:
    void SetUp() override {
        XChartTest::SetUp();
        hostExperiment().prefsPath = (dir_ / "prefs").string();
        hostSetUi(&ui_);
    }
    void TearDown() override {
        hostSetUi(nullptr);
        XChartTest::TearDown();
    }

    // Chooses the menu item; the driver acts while the dialog is up.
    // A driver that never ran fails the test: the checks inside it would otherwise pass unseen.
    void open(std::function<void(DialogSession&)> driver) {
        auto ran = std::make_shared<bool>(false);
        ui_.dialogDrivers.push_back([ran, driver = std::move(driver)](DialogSession& s) {
            *ran = true;
            driver(s);
        });
        ASSERT_EQ(hostExecute("MenuItem \"Import X-Chart File\""), 0);
        EXPECT_TRUE(*ran) << "the dialog never reached its driver";
    }
    // The answer of the next open-file dialog.
    void pick(const std::string& path) { ui_.openAnswers.push_back({0, path, 1}); }

    static const ControlState& control(DialogSession& s, int id) { return *s.dialog().control(id); }
    static const std::string& text(DialogSession& s, int id) { return control(s, id).text; }
    static void click(DialogSession& s, int id) {
        ActionError why;
        EXPECT_TRUE(s.userClick(id, &why)) << why.text;
    }
    static void type(DialogSession& s, int id, const std::string& typed) {
        ActionError why;
        EXPECT_TRUE(s.userType(id, typed, &why)) << why.text;
    }
    static void select(DialogSession& s, int position) {
        ActionError why;
        EXPECT_TRUE(s.userSelect(GROUP_COMBO, position, &why)) << why.text;
    }

    std::filesystem::path prefsFile() const { return dir_ / "prefs" / "Velmora.prefs"; }
    std::vector<unsigned char> storedRecord() const {
        std::ifstream in(prefsFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void storeRecord(const std::vector<unsigned char>& record) const {
        std::filesystem::create_directories(prefsFile().parent_path());
        std::ofstream(prefsFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    }

    RecordingUi ui_;
};

int16_t get16(const std::vector<unsigned char>& record, size_t at) {
    int16_t v;
    std::memcpy(&v, record.data() + at, 2);
    return v;
}
void put16(std::vector<unsigned char>& record, size_t at, int16_t v) {
    std::memcpy(record.data() + at, &v, 2);
}
std::string field(const std::vector<unsigned char>& record, size_t at, size_t width) {
    const char* p = reinterpret_cast<const char*>(record.data() + at);
    return std::string(p, strnlen(p, width));
}
void putField(std::vector<unsigned char>& record, size_t at, const std::string& text) {
    std::memcpy(record.data() + at, text.c_str(), text.size() + 1);
}

TEST_F(XChartDialog, GroupListFollowsTheFileAndThePartsExampleGivesItsCommand) {
    std::string three = write(groups(3), "day1") + ".tree";
    std::string one = write(groups(1), "single") + ".tree";
    pick(three);
    pick(one);
    open([&](DialogSession& s) {
        EXPECT_EQ(control(s, GROUP_COMBO).items, std::vector<std::string>{"1"});
        EXPECT_EQ(s.dialog().focus, BASE_NAME_EDIT);
        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(control(s, GROUP_COMBO).items, (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(control(s, GROUP_COMBO).current, 0);
        EXPECT_EQ(text(s, FILE_NAME_EDIT), three);
        select(s, 1);
        click(s, LOAD_ALL_CHECK);
        click(s, QUIET_CHECK);
        type(s, BASE_NAME_EDIT, "Cell");
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=2/A/Q/B='Cell' \"" + three + "\"");
        EXPECT_NE(text(s, INFO_TEXT).find("cell 2\r"), std::string::npos) << text(s, INFO_TEXT);
        // The plain check boxes are the dialog's own: a second click clears.
        click(s, QUIET_CHECK);
        click(s, OVERWRITE_CHECK);
        type(s, SUFFIX_EDIT, "x");
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=2/A/O/B='Cell'/S='x' \"" + three + "\"");

        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(control(s, GROUP_COMBO).items, std::vector<std::string>{"1"});
        EXPECT_EQ(control(s, GROUP_COMBO).current, 0);
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=1/A/O/B='Cell'/S='x' \"" + one + "\"");
    });
    EXPECT_EQ(ui_.openRequests.size(), 2u);
    EXPECT_EQ(ui_.openRequests[0].title, "Find X-Chart Tree Data File");
    EXPECT_EQ(ui_.openRequests[0].filter, "Pulse Data Files (*.tree)|*.tree|All Files (*.*)|*.*|");
    EXPECT_EQ(ui_.openRequests[0].filterIndex, 1);
    // The second search starts where the first file was found.
    EXPECT_EQ(ui_.openRequests[1].initialDir, dir_.string() + "/");
    EXPECT_EQ(ui_.openRequests[1].fileName, "day1.tree");
}

// The base name and suffix as typed against the names in the command: "$" takes the file's
// name, and no name may carry what would end it or the command.
TEST_F(XChartDialog, NamesInTheCommandHoldOnlyWhatAWaveNameMay) {
    struct Case {
        std::string stem, baseName, suffix, flags;
    } cases[] = {
        {"day1", "exp$", "", "/B='expday1'"},
        {"day1", "a$b", "", "/B='aday1'"},
        {"day1", "$", "", "/B='day1'"},
        {"day1", "it's;x", "a\"b:c", "/B='it_s_x'/S='a_b_c'"},
        {"we'ird;1.x", "c$", "", "/B='cwe_ird_1.x'"},  // only the last extension goes
        {"day1", "", "s", "/S='s'"},
    };
    for (const Case& c : cases) {
        std::string path = write(groups(1), c.stem) + ".tree";
        pick(path);
        open([&](DialogSession& s) {
            click(s, OPEN_FILE_BUTTON);
            type(s, BASE_NAME_EDIT, c.baseName);
            type(s, SUFFIX_EDIT, c.suffix);
            EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=1" + c.flags + " " + quotedString(path))
                << c.baseName << " " << c.suffix;
        });
    }
}

TEST_F(XChartDialog, APickThatIsNoTreeFileIsReportedAndKeepsTheList) {
    std::string stem = write(groups(3), "day1");
    pick(stem + ".tree");
    pick(stem + ".grp");
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        select(s, 2);
        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(control(s, GROUP_COMBO).items, (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(control(s, GROUP_COMBO).current, 2);
        EXPECT_EQ(text(s, FILE_NAME_EDIT), stem + ".grp");
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=3 \"" + stem + ".grp\"");
    });
    ASSERT_EQ(ui_.messageBoxes.size(), 1u);
    EXPECT_EQ(ui_.messageBoxes[0].text,
              "Error: '" + stem + ".grp' is not a valid file name. Expecting '*.tree' file.\r");
    EXPECT_EQ(ui_.messageBoxes[0].caption, "Load X-Chart File");
}

// The description of the file before would describe another recording than the one named.
TEST_F(XChartDialog, ATreeFileThatCannotBeReadClearsTheDescription) {
    std::string good = write(groups(2), "day1") + ".tree";
    std::string bad = (dir_ / "broken.tree").string();
    std::ofstream(bad) << "not a tree";
    pick(good);
    pick(bad);
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        EXPECT_NE(text(s, INFO_TEXT), "");
        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(text(s, INFO_TEXT), "");
        EXPECT_EQ(control(s, GROUP_COMBO).items, std::vector<std::string>{"1"});
        EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=1 \"" + bad + "\"");
    });
    EXPECT_TRUE(ui_.messageBoxes.empty());
}

TEST_F(XChartDialog, WithoutAFileTheCommandIsEmptyAndNoEndingHandsAnythingOver) {
    for (int ending : {DO_IT_BUTTON, TO_CMD_BUTTON, TO_CLIP_BUTTON}) {
        open([&](DialogSession& s) {
            click(s, LOAD_ALL_CHECK);
            type(s, BASE_NAME_EDIT, "Cell");
            EXPECT_EQ(text(s, CMD_EDIT), "");
            EXPECT_EQ(text(s, INFO_TEXT), "");
            click(s, ending);
        });
    }
    EXPECT_EQ(ui_.executed, std::vector<std::string>(3, "MenuItem \"Import X-Chart File\""));
    EXPECT_TRUE(ui_.inserted.empty());
    EXPECT_TRUE(ui_.clipboard.empty());
}

TEST_F(XChartDialog, TheInformationTextOfOneGroup) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(2, "Vmon", "mV", 0),
                                          XcTrace(0, "off", "", 3), XcTrace(3, "t", "s", 12)});
    recording.groups[0].comments = {"first comment", "", "third"};
    recording.groups[0].startTime = 31 * 86400 + 3661;  // 1 February 1990, 01:01:01
    std::string path = write(recording) + ".tree";
    pick(path);
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(text(s, INFO_TEXT),
                  "X-Chart v2.0.1\r"
                  "Thu Feb  1 01:01:01 1990\n\r"
                  "Number of points 4\r"
                  "first comment\r"
                  "third\r"
                  " 1: Imon [pA]\r"
                  " 0: Vmon [mV]\r"
                  "12: t [s]\r"
                  "3 of 3 traces shown\r");
    });
}

// 15 + 45 + 8 x 81 = 708 characters before the traces leave 315 of the 1023: nine long lines
// of 32, then only lines of 10 fit, the long ones among them are skipped.
TEST_F(XChartDialog, ADescriptionLongerThanTheRoomShowsThePiecesThatFit) {
    std::vector<XcTracePlan> traces;
    for (int i = 0; i < 14; ++i) {
        bool longLine = i < 10 || i == 11;
        traces.push_back(longLine ? XcTrace(1, "Name" + std::string(8, char('A' + i)),
                                            "Unit" + std::string(8, char('a' + i)), 1)
                                  : XcTrace(1, "t", "s", 2));
    }
    XcRecordingPlan recording = oneGroup(traces);
    recording.groups[0].comments.clear();
    for (int k = 0; k < 8; ++k) recording.groups[0].comments.push_back(std::string(80, char('0' + k)));
    recording.groups[0].startTime = 31 * 86400 + 3661;
    std::string path = write(recording) + ".tree";
    std::string expected = "X-Chart v2.0.1\rThu Feb  1 01:01:01 1990\n\rNumber of points 4\r";
    for (int k = 0; k < 8; ++k) expected += std::string(80, char('0' + k)) + "\r";
    for (int i = 0; i < 9; ++i)
        expected += " 1: Name" + std::string(8, char('A' + i)) + " [Unit" + std::string(8, char('a' + i)) + "]\r";
    expected += " 2: t [s]\r 2: t [s]\r";  // traces 10 and 12; 13 and the total no longer fit
    ASSERT_EQ(expected.size(), 1016u);
    pick(path);
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        EXPECT_EQ(text(s, INFO_TEXT), expected);
    });
}

TEST_F(XChartDialog, EveryEndingHandsOverTheCommandShown) {
    std::string path = write(groups(2), "day1") + ".tree";
    for (int ending : {DO_IT_BUTTON, TO_CMD_BUTTON, TO_CLIP_BUTTON}) {
        hostResetExperiment();
        ui_.executed.clear();
        pick(path);
        std::string shown;
        open([&](DialogSession& s) {
            click(s, OPEN_FILE_BUTTON);
            select(s, 1);
            type(s, BASE_NAME_EDIT, "Cell");
            shown = text(s, CMD_EDIT);
            click(s, ending);
        });
        EXPECT_EQ(shown, "vlm_LoadXChart/G=2/B='Cell' " + quotedString(path));
        const Experiment& e = hostExperiment();
        if (ending == DO_IT_BUTTON) {
            ASSERT_EQ(ui_.executed.size(), 2u);
            EXPECT_EQ(ui_.executed[0], shown);  // after the dialog closed, before the menu item ended
            EXPECT_NE(wave("Cell_Imon"), nullptr);
        } else {
            EXPECT_EQ(ending == TO_CMD_BUTTON ? e.commandLine : e.clipboard, shown);
            EXPECT_EQ(wave("Cell_Imon"), nullptr);
        }
    }
    EXPECT_EQ(ui_.inserted.size(), 1u);
    EXPECT_EQ(ui_.clipboard.size(), 1u);
}

TEST_F(XChartDialog, DoItLoadsTheWavesThatTypingTheCommandLoads) {
    XcRecordingPlan recording = XcDemoRecording();
    std::string path = write(recording, "demo") + ".tree";
    pick(path);
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        select(s, 1);
        click(s, LOAD_ALL_CHECK);
        click(s, QUIET_CHECK);
        type(s, BASE_NAME_EDIT, "Cell");
        click(s, DO_IT_BUTTON);
    });
    auto snapshot = [] {
        std::vector<std::string> out;
        for (const auto& w : hostExperiment().root->waves) {
            const auto* f = static_cast<const float*>(w->storage.data());
            std::string samples(reinterpret_cast<const char*>(f), size_t(w->points) * 4);
            out.push_back(w->name + "|" + w->dataUnits + "|" + note(w.get()) + "|" + samples);
        }
        return out;
    };
    std::vector<std::string> fromDialog = snapshot();
    ASSERT_EQ(fromDialog.size(), 3u);
    hostResetExperiment();
    ASSERT_EQ(hostExecute(("vlm_LoadXChart/G=2/A/Q/B='Cell' \"" + path + "\"").c_str()), 0);
    EXPECT_EQ(snapshot(), fromDialog);
}

// The path reaches the operation byte for byte, whatever it holds: nothing in it ends the
// string or the command, and no escape in it is read as one.
TEST_F(XChartDialog, APathWithQuotesSemicolonsAndBackslashesLoadsThatFileOnly) {
    std::string stem = write(groups(1), "q\"x;KillWaves \\new\t1");
    pick(stem + ".tree");
    open([&](DialogSession& s) {
        click(s, OPEN_FILE_BUTTON);
        click(s, DO_IT_BUTTON);
    });
    ASSERT_EQ(ui_.executed.size(), 2u);
    EXPECT_EQ(ui_.executed[0], "vlm_LoadXChart/G=1 " + quotedString(stem + ".tree"));
    EXPECT_NE(history().find("FileName: " + stem + ".tree\r"), std::string::npos) << history();
    ASSERT_NE(wave("XC_Imon"), nullptr);
    EXPECT_EQ(samples(wave("XC_Imon"))[3], 103.0f);
}

TEST_F(XChartDialog, QuotedStringsReadBackByteForByte) {
    for (std::string text : {std::string("plain"), std::string("a\"b"), std::string("c:\\x\\new\\t"),
                             std::string("line\rbreak\nand\ttab"), std::string("\x01\x7f\xe9;//'"),
                             std::string("end\\")}) {
        ASSERT_EQ(hostExecute(("String/G s = " + quotedString(text)).c_str()), 0) << text;
        EXPECT_EQ(strVar("s"), text);
    }
}

TEST_F(XChartDialog, SettingsGoIntoTheXChartPartOnlyOnACommandEnding) {
    std::string path = write(groups(1), "day1") + ".tree";
    auto setUp = [&](int ending) {
        pick(path);
        open([&](DialogSession& s) {
            click(s, OPEN_FILE_BUTTON);
            click(s, OVERWRITE_CHECK);
            click(s, QUIET_CHECK);
            type(s, BASE_NAME_EDIT, "exp$");
            type(s, SUFFIX_EDIT, "a");
            click(s, ending);
        });
    };
    setUp(CANCEL_BUTTON);
    EXPECT_FALSE(std::filesystem::exists(prefsFile()));

    // A first record: the load dialog's part is the one of its first opening.
    setUp(TO_CLIP_BUTTON);
    std::vector<unsigned char> record = storedRecord();
    ASSERT_EQ(record.size(), prefs::kRecordSize);
    EXPECT_EQ(get16(record, prefs::kPrefsVersion), 101);
    EXPECT_EQ(get16(record, prefs::kPrefsRevision), 101);
    for (size_t at = 4; at < prefs::kXcPrefsVersion; ++at) ASSERT_EQ(record[at], 0) << at;
    EXPECT_EQ(get16(record, prefs::kXcPrefsVersion), 101);
    EXPECT_EQ(record[prefs::kXcOverwrite], 1);
    EXPECT_EQ(record[prefs::kXcLoadAll], 0);
    EXPECT_EQ(record[prefs::kXcQuiet], 1);
    EXPECT_EQ(field(record, prefs::kXcBaseName, 260), "exp$");  // as typed, not as used
    EXPECT_EQ(field(record, prefs::kXcSuffix, 32), "a");
    EXPECT_EQ(field(record, prefs::kXcPath, 260), path);

    // The load dialog's part of a stored record is kept byte for byte; Cancel changes nothing.
    std::vector<unsigned char> loadDialogs(prefs::kRecordSize, 0);
    put16(loadDialogs, prefs::kPrefsVersion, 101);
    put16(loadDialogs, prefs::kPrefsRevision, 101);
    for (size_t at = 4; at < prefs::kXcPrefsVersion; ++at) loadDialogs[at] = static_cast<unsigned char>(at * 7);
    putField(loadDialogs, prefs::kFileName, "/data/exp1.dat");
    storeRecord(loadDialogs);
    setUp(CANCEL_BUTTON);
    EXPECT_EQ(storedRecord(), loadDialogs);
    setUp(DO_IT_BUTTON);
    record = storedRecord();
    ASSERT_EQ(record.size(), prefs::kRecordSize);
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + prefs::kXcPrefsVersion, loadDialogs.begin()));
    EXPECT_EQ(field(record, prefs::kXcPath, 260), path);

    // A record the load dialog would not read is replaced by a first one.
    std::vector<unsigned char> foreign(100, 0x55);
    storeRecord(foreign);
    setUp(TO_CMD_BUTTON);
    record = storedRecord();
    ASSERT_EQ(record.size(), prefs::kRecordSize);
    EXPECT_EQ(get16(record, prefs::kPrefsVersion), 101);
    EXPECT_EQ(record[prefs::kFileName], 0);
    EXPECT_EQ(field(record, prefs::kXcBaseName, 260), "exp$");
}

TEST_F(XChartDialog, SettingsComeBackOnlyFromAValidXChartPart) {
    std::string path = write(groups(2), "day1") + ".tree";
    struct Case {
        int16_t version, xcVersion;
        bool restored;
    } cases[] = {{101, 101, true}, {101, 100, false}, {100, 101, false}};
    for (const Case& c : cases) {
        std::vector<unsigned char> record(prefs::kRecordSize, 0);
        put16(record, prefs::kPrefsVersion, c.version);
        put16(record, prefs::kXcPrefsVersion, c.xcVersion);
        record[prefs::kXcLoadAll] = 1;
        record[prefs::kXcQuiet] = 1;
        putField(record, prefs::kXcBaseName, "Cell");
        putField(record, prefs::kXcSuffix, "s");
        putField(record, prefs::kXcPath, path);
        storeRecord(record);
        open([&](DialogSession& s) {
            if (!c.restored) {
                EXPECT_EQ(text(s, FILE_NAME_EDIT), "");
                EXPECT_EQ(text(s, BASE_NAME_EDIT), "");
                EXPECT_FALSE(control(s, LOAD_ALL_CHECK).checked);
                EXPECT_EQ(text(s, CMD_EDIT), "");
                return;
            }
            EXPECT_EQ(text(s, FILE_NAME_EDIT), path);
            EXPECT_EQ(control(s, GROUP_COMBO).items, (std::vector<std::string>{"1", "2"}));
            EXPECT_FALSE(control(s, OVERWRITE_CHECK).checked);
            EXPECT_NE(text(s, INFO_TEXT).find("cell 1\r"), std::string::npos);
            EXPECT_EQ(text(s, CMD_EDIT), "vlm_LoadXChart/G=1/A/Q/B='Cell'/S='s' " + quotedString(path));
        });
    }
}

TEST_F(XChartDialog, CancelAndTheCloseBoxAnswerMinusOneTheEndingsZero) {
    struct Case {
        std::function<void(DialogSession&)> act;
        int result;
    } cases[] = {
        {[](DialogSession& s) { click(s, CANCEL_BUTTON); }, -1},
        {[](DialogSession& s) { s.userClose(); }, -1},
        {[](DialogSession& s) { click(s, TO_CLIP_BUTTON); }, 0},
    };
    for (const Case& c : cases) {
        ui_.dialogDrivers.push_back(c.act);
        EXPECT_EQ(RunXChartDialog(), c.result);
    }
}

}  // namespace
