// The load dialog's frame: the launcher and its preview graph, the four endings and the result,
// what the initialisation prepares, the tooltips and arrow glyphs, the base-name and range
// rules, the lock-in / double exclusivity, and drops on the file field.
#include <sstream>

#include "host/ui/script.h"
#include "tests/pulsedialog/dialog_fixture.h"

namespace dlgtest {
namespace {

class FrameTest : public DialogTest {};

TEST_F(FrameTest, ThePreviewGraphLivesExactlyAsLongAsTheDialog) {
    bool seen = false;
    ui.dialogDrivers.push_back([&](DialogSession&) {
        const auto& windows = hostExperiment().windows;
        ASSERT_EQ(windows.size(), 1u);
        const HostWindow& g = windows[0];
        EXPECT_EQ(g.name.size(), 31u);
        EXPECT_EQ(g.name[0], 'G');
        EXPECT_EQ(g.name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 1), std::string::npos);
        EXPECT_EQ(g.title, "Pulse/Patchmaster Preview");
        EXPECT_EQ(g.killMode, 1);
        EXPECT_EQ((std::vector<double>{g.left, g.top, g.right, g.bottom}), (std::vector<double>{2, 2, 350, 250}));
        ASSERT_EQ(g.traces.size(), 1u);
        EXPECT_EQ(g.traces[0].wave, wave("PulsePMPreviewWave"));
        EXPECT_EQ(axisOf(g.axes, AxisSide::kLeft).style.zero, 2);
        EXPECT_TRUE(allNaN(wave("PulsePMPreviewWave")));
        seen = true;
    });
    EXPECT_EQ(RunPulseDialog(), -1);  // closed by its close box
    EXPECT_TRUE(seen);
    EXPECT_TRUE(hostExperiment().windows.empty());
    EXPECT_EQ(wave("PulsePMPreviewWave"), nullptr);
}

TEST_F(FrameTest, EachEndingGivesItsResult) {
    const std::string file = writePM(NavigationRecording());
    struct Case {
        int button;  // 0: the close box
        int result;
    };
    for (const Case& c : {Case{DO_IT_BUTTON, 0}, Case{TO_CMD_BUTTON, 0}, Case{TO_CLIP_BUTTON, 0},
                          Case{CANCEL_BUTTON, -1}, Case{0, -1}}) {
        ui.dialogDrivers.push_back([&](DialogSession& s) {
            open(s, file);
            if (c.button) click(s, c.button);
            else s.userClose();
            EXPECT_TRUE(s.ended());
        });
        EXPECT_EQ(RunPulseDialog(), c.result) << "button " << c.button;
        EXPECT_TRUE(hostExperiment().windows.empty());
        EXPECT_EQ(wave("PulsePMPreviewWave"), nullptr);
        EXPECT_FALSE(moduleState().dialog.has_value()) << "recording closed";
    }
}

// A failure to show the dialog is no success: it ends like Cancel.
TEST_F(FrameTest, ADialogThatCannotBeShownEndsLikeCancel) {
    struct NoDisplay : TestUi {
        bool runDialog(DialogSession&) override { return false; }
    } none;
    hostSetUi(&none);
    EXPECT_EQ(RunPulseDialog(), -1);
    EXPECT_TRUE(hostExperiment().windows.empty());
    EXPECT_EQ(wave("PulsePMPreviewWave"), nullptr);
    // From the menu the host says why.
    std::string why;
    EXPECT_EQ(hostRunCommandLine("MenuItem 4, 1", &why), kHostNoDisplay);
    EXPECT_NE(why.find("needs a display; set DISPLAY, or use --ui-script"), std::string::npos) << why;
    hostSetUi(&ui);
}

TEST_F(FrameTest, TheEndingsNeedAnOpenFile) {
    openDialog([&](DialogSession& s) {
        for (int id : {DO_IT_BUTTON, TO_CMD_BUTTON, TO_CLIP_BUTTON}) EXPECT_FALSE(enabled(s, id)) << id;
        EXPECT_EQ(text(s, CMD_EDIT), "");
        EXPECT_FALSE(s.userEnter());
        EXPECT_FALSE(s.ended());
    });
    EXPECT_TRUE(hostExperiment().clipboard.empty());
}

TEST_F(FrameTest, InitialisationPreparesTheControls) {
    openDialog([&](DialogSession& s) {
        const HostDialog& d = s.dialog();
        EXPECT_EQ(d.iconId, 115);
        // Centred over the main window (1280 wide), 20 pixels below its top.
        EXPECT_EQ(d.left, (1280 - d.pixelsX(455)) / 2);
        EXPECT_EQ(d.top, 20);
        for (int combo : {GROUP_COMBO, SERIES_COMBO, SWEEP_COMBO, TRACE_COMBO}) {
            EXPECT_EQ(items(s, combo), std::vector<std::string>{"_all_"}) << combo;
            EXPECT_EQ(selection(s, combo), 0) << combo;
        }
        for (int pane : {INFO_TEXT, DETAIL_TEXT})
            EXPECT_EQ(control(s, pane).tabStops, (std::vector<int>{70, 140, 210}));
        EXPECT_TRUE(control(s, FILE_NAME_EDIT).acceptsFiles);
        type(s, BASE_NAME_EDIT, "abcdefghijklmnopqrst");
        EXPECT_EQ(text(s, BASE_NAME_EDIT), "abcdefghijklmno");
        type(s, RANGE_EDIT, "123456");
        EXPECT_EQ(text(s, RANGE_EDIT), "1234");
        // First use: no radio button checked, the list enabled.
        for (int radio : {STIM_OFF_RADIO, STIM_INCLUDE_RADIO, STIM_EXCLUDE_RADIO}) EXPECT_FALSE(checked(s, radio));
        EXPECT_TRUE(enabled(s, STIM_LIST));
        // The remembered-nothing state of the trace row.
        EXPECT_FALSE(enabled(s, TRACE_COMBO));
        EXPECT_FALSE(enabled(s, TRACE_LABEL));
    });
}

TEST_F(FrameTest, ArrowGlyphsComeInA10PointSymbolFont) {
    struct Dpi : TestUi {
        int dpi = 96;
        int logPixelsY() override { return dpi; }
    };
    for (int dpi : {96, 120, 144}) {
        Dpi screen;
        screen.dpi = dpi;
        hostSetUi(&screen);
        screen.dialogDrivers.push_back([&](DialogSession& s) {
            const struct {
                int id;
                const char* glyph;
            } buttons[] = {{PREV_SERIES_BUTTON, "3"}, {PREV_SWEEP_BUTTON, "3"}, {PREV_TRACE_BUTTON, "3"},
                           {NEXT_SERIES_BUTTON, "4"}, {NEXT_SWEEP_BUTTON, "4"}, {NEXT_TRACE_BUTTON, "4"},
                           {IDC_SERIES_1ST, "9"},     {IDC_SWEEP_1ST, "9"},     {IDC_TRACE_1ST, "9"}};
            for (const auto& b : buttons) {
                EXPECT_EQ(text(s, b.id), b.glyph) << b.id;
                const HostFont* font = control(s, b.id).font;
                ASSERT_NE(font, nullptr) << b.id;
                EXPECT_EQ(font->face, "Webdings");
                EXPECT_TRUE(font->symbol);
                EXPECT_EQ(font->weight, 400);
                // 10 points: 13.3, 16.7 and 20 pixels, rounded to the nearest.
                EXPECT_EQ(font->height, dpi == 96 ? -13 : dpi == 120 ? -17 : -20) << dpi;
            }
            EXPECT_EQ(control(s, OPEN_FILE_BUTTON).font, nullptr);
        });
        EXPECT_EQ(RunPulseDialog(), -1);
    }
    hostSetUi(&ui);
}

TEST_F(FrameTest, TheTwentyFiveTooltipsInTheirOrder) {
    std::ostringstream log;
    ScriptedUi script({"close"}, log);
    hostSetUi(&script);
    EXPECT_EQ(RunPulseDialog(), -1);
    hostSetUi(&ui);
    const std::pair<int, std::string> want[] = {
        {43, "Select a single group to load or choose '_all_' to load all groups."},
        {44, "Select a single series to load or choose '_all_' to load all series."},
        {45, "Select a single sweep to load or choose '_all_' to load all sweeps."},
        {57, "Select a single trace to load or choose '_all_' to load all traces."},
        {7, "Select a new Pulse or Patchmaster data file to load."},
        {8, "Drag and drop a single Pulse or Patchmaster file here to load it."},
        {14, "Do not list descriptive series and trace names."},
        {24, "Existing waves will be overwritten without warning."},
        {25, "Create double precision rather than single precision waves."},
        {60, "Do not print status messages to command history window."},
        {28, "Also load lock-in data if available."},
        {63, "Load data regardless of the stimulus name."},
        {64, "Load ONLY data from series that are found in the list of selected stimulus names."},
        {65, "DO NOT load data from series that are found in list of selected stimulus names."},
        {1147, "Go to 1st series."},
        {52, "Go to previous series."},
        {53, "Go to next series."},
        {1148, "Go to 1st sweep."},
        {12, "Go to previous sweep."},
        {13, "Go to next sweep."},
        {1149, "Go to 1st trace."},
        {58, "Go to previous trace."},
        {59, "Go to next trace."},
        {18, "A string that prefixes all wave names. Must start with a letter."},
        {20, "Load a range of items. Valid numbers are 1...9999."},
    };
    std::string expected;
    for (const auto& [id, text] : want)
        expected += "{\"kind\":\"tooltip\",\"line\":null,\"id\":" + std::to_string(id) + ",\"text\":\"" + text + "\"}\n";
    std::string got;
    std::istringstream lines(log.str());
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"kind\":\"tooltip\"") != std::string::npos) got += line + "\n";
    EXPECT_EQ(got, expected);
}

TEST_F(FrameTest, TheBaseNameKeepsToAnIgorNamePrefix) {
    const std::string file = writePM(NavigationRecording());
    struct Case {
        std::string typed, kept;
        int caret;
    };
    const Case cases[] = {
        {"1abc", "P", 1},       {"_name", "P", 1},  {"ab-c", "ab", 2},  {"Cell", "Cell", 4},
        {"a b", "a", 1},        {"x\xA7y", "x", 1}, {"q'r", "q", 1},    {"q\"r", "q", 1},
        {"a;b", "a", 1},        {"ok_9", "ok_9", 4}, {"", "", 0},
    };
    openDialog([&](DialogSession& s) {
        open(s, file);
        for (const Case& c : cases) {
            type(s, BASE_NAME_EDIT, c.typed);
            EXPECT_EQ(text(s, BASE_NAME_EDIT), c.kept) << c.typed;
            EXPECT_EQ(control(s, BASE_NAME_EDIT).caret, c.caret) << c.typed;
            const std::string command = text(s, CMD_EDIT);
            if (c.kept.empty()) EXPECT_EQ(command.find("/N="), std::string::npos) << command;
            else EXPECT_NE(command.find("/N='" + c.kept + "' "), std::string::npos) << command;
        }
    });
}

TEST_F(FrameTest, ARangeOfZeroIsNoRange) {
    const std::string file = writePM(NavigationRecording());
    openDialog([&](DialogSession& s) {
        open(s, file);
        for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
                 {"0", ""}, {"00", ""}, {"12", "12"}, {"1x2", "12"}, {"0007", "0007"}}) {
            type(s, RANGE_EDIT, typed);
            EXPECT_EQ(text(s, RANGE_EDIT), kept) << typed;
            EXPECT_EQ(text(s, CMD_EDIT).find("/R="), kept.empty() ? std::string::npos : 10u) << typed;
        }
    });
}

TEST_F(FrameTest, LockInAndDoublePrecisionExcludeEachOther) {
    openDialog([&](DialogSession& s) {
        click(s, DOUBLE_CHECK);
        click(s, LOCKIN_CHECK);
        EXPECT_TRUE(checked(s, LOCKIN_CHECK));
        EXPECT_FALSE(checked(s, DOUBLE_CHECK));
        for (int id : {PHASE_LABEL, VREV_LABEL, PHASE_EDIT, VREV_EDIT}) EXPECT_TRUE(enabled(s, id)) << id;
        click(s, DOUBLE_CHECK);
        EXPECT_TRUE(checked(s, DOUBLE_CHECK));
        EXPECT_FALSE(checked(s, LOCKIN_CHECK));
        click(s, LOCKIN_CHECK);  // on again, then off
        click(s, LOCKIN_CHECK);
        EXPECT_FALSE(checked(s, DOUBLE_CHECK));
        for (int id : {PHASE_LABEL, VREV_LABEL, PHASE_EDIT, VREV_EDIT}) EXPECT_FALSE(enabled(s, id)) << id;
    });
}

TEST_F(FrameTest, DropsOnTheFileField) {
    const std::string file = writePM(NavigationRecording(), "exp1");
    const std::string other = writePM(NavigationRecording(), "other");
    openDialog([&](DialogSession& s) {
        drop(s, {file});
        EXPECT_EQ(text(s, FILE_NAME_EDIT), file);
        EXPECT_EQ(items(s, GROUP_COMBO).size(), 3u);
        EXPECT_TRUE(ui.messageBoxes.empty());

        // Not a data file: the message on two lines, and the open file stays.
        const std::string notes = path("notes.txt");
        drop(s, {notes});
        ASSERT_EQ(ui.messageBoxes.size(), 1u);
        EXPECT_EQ(ui.messageBoxes[0].text, "Error: '" + notes + "' is not a valid file name.\r\nExpecting '*.dat' file.");
        EXPECT_EQ(ui.messageBoxes[0].caption, "Load Pulse/PatchMaster File");
        EXPECT_EQ(ui.messageBoxes[0].style, kMbOk | kMbIconStop);
        EXPECT_EQ(text(s, FILE_NAME_EDIT), file);

        // Two files at once, or a name without a ".": ignored without a word.
        drop(s, {other, other});
        drop(s, {path("README")});
        EXPECT_EQ(ui.messageBoxes.size(), 1u);
        EXPECT_EQ(text(s, FILE_NAME_EDIT), file);

        // An extension that only begins with DAT, in any letter case, names the .dat file.
        const std::string upper = path("other.DAT");
        drop(s, {upper});
        EXPECT_EQ(text(s, FILE_NAME_EDIT), upper);
        EXPECT_NE(text(s, CMD_EDIT).find("other.DAT\""), std::string::npos) << text(s, CMD_EDIT);
        EXPECT_EQ(ui.messageBoxes.size(), 1u);
    });
}

// A recording copied from Windows media, upper-case on disk only: a drop of EXP2.DAT opens it,
// its .PGF and .PUL found beside it though the dialog asks for .dat, .pgf and .pul.
TEST_F(FrameTest, ADropOfAnUpperCaseRecordingOpensIt) {
    pmwriter::Recording rec = NavigationRecording();
    rec.bundle = false;
    const std::string lower = writePM(std::move(rec), "exp2");
    for (const char* ext : {".dat", ".pgf", ".pul", ".amp"}) {
        std::filesystem::path from = path(std::string("exp2") + ext);
        std::string up = std::string("EXP2") + ext;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::filesystem::exists(from)) std::filesystem::rename(from, path(up));
    }
    ASSERT_FALSE(std::filesystem::exists(lower));
    openDialog([&](DialogSession& s) {
        const std::string upper = path("EXP2.DAT");
        drop(s, {upper});
        EXPECT_TRUE(ui.messageBoxes.empty()) << (ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text);
        EXPECT_EQ(text(s, FILE_NAME_EDIT), upper);
        EXPECT_EQ(items(s, GROUP_COMBO).size(), 3u);
    });
}

TEST_F(FrameTest, APathThatDoesNotFitIsRefusedNeverCut) {
    const std::string file = writePM(NavigationRecording());
    const std::string longer = path(std::string(300, 'x') + ".dat");
    openDialog([&](DialogSession& s) {
        open(s, file);
        drop(s, {longer});
        EXPECT_EQ(messages(), std::vector<std::string>{"Error: '" + longer + "' is not a valid *.dat file."});
        EXPECT_EQ(text(s, FILE_NAME_EDIT), "");
        EXPECT_FALSE(enabled(s, DO_IT_BUTTON));

        // From the file dialog the file open before stays open.
        open(s, file);
        open(s, longer);
        EXPECT_EQ(messages().size(), 2u);
        EXPECT_EQ(messages().back(), "Error: '" + longer + "' is not a valid *.dat file.");
        EXPECT_EQ(text(s, FILE_NAME_EDIT), file);
    });
}

}  // namespace
}  // namespace dlgtest
