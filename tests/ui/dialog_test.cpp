// The toolkit-free dialog layer driven headless: notifications, automatic controls, lists,
// edits, drops, the close box and the control operations the module uses.
#include <gtest/gtest.h>

#include "host/ui/dialog_session.h"
#include "sampler.h"

namespace {

using sampler::Seen;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        sampler::seen().clear();
        hostSetUi(&ui_);
    }
    void TearDown() override { hostSetUi(nullptr); }

    // Runs the sampler with a driver; returns the dialog's result.
    int run(std::function<void(DialogSession&)> driver, intptr_t param = 7) {
        ui_.dialogDrivers.push_back(std::move(driver));
        return hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, param);
    }
    static std::vector<Seen> commands() {
        std::vector<Seen> out;
        for (const Seen& s : sampler::seen())
            if (s.message == kDialogCommand) out.push_back(s);
        return out;
    }
    HeadlessUi ui_;
};

TEST_F(DialogTest, InitGetsTheCreationParameterAndDestroyComesLast) {
    EXPECT_EQ(run([](DialogSession& s) { EXPECT_TRUE(s.userClick(sampler::kOk, nullptr)); }, 42), 1);
    const auto& seen = sampler::seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), (Seen{kDialogInit, 0, 0, "42"}));
    EXPECT_EQ(seen.back(), (Seen{kDialogDestroy, 0, 0, ""}));
    EXPECT_EQ(ui_.dialogsRun, std::vector<std::string>{"Sampler"});
}

// The module gets one init and one destroy message a dialog, whatever the backend did; a
// backend that starts or finishes a session twice is a fault caught at once (with assertions).
TEST_F(DialogTest, ASessionStartsAndFinishesOnce) {
    run([](DialogSession& s) { s.userClick(sampler::kOk, nullptr); });
    int inits = 0, destroys = 0;
    for (const Seen& seen : sampler::seen()) {
        inits += seen.message == kDialogInit;
        destroys += seen.message == kDialogDestroy;
    }
    EXPECT_EQ(std::pair(inits, destroys), std::pair(1, 1));
#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DialogSession s(sampler::kTemplate, nullptr, sampler::proc, 0);
            s.start();
            s.start();
        },
        "starts once");
    EXPECT_DEATH(
        {
            DialogSession s(sampler::kTemplate, nullptr, sampler::proc, 0);
            s.start();
            s.finish();
            s.finish();
        },
        "finishes once");
#endif
}

TEST_F(DialogTest, CheckBoxesAndRadioGroupsBehaveByKind) {
    run([](DialogSession& s) {
        HostDialog& d = s.dialog();
        ASSERT_TRUE(s.userClick(sampler::kAuto, nullptr));
        EXPECT_TRUE(dlgIsChecked(&d, sampler::kAuto));  // flipped before the notification
        ASSERT_TRUE(s.userClick(sampler::kAuto, nullptr));
        EXPECT_FALSE(dlgIsChecked(&d, sampler::kAuto));
        ASSERT_TRUE(s.userClick(sampler::kPlain, nullptr));
        EXPECT_TRUE(dlgIsChecked(&d, sampler::kPlain));  // the dialog toggled it itself

        ASSERT_TRUE(s.userClick(sampler::kRadioX, nullptr));
        ASSERT_TRUE(s.userClick(sampler::kRadioA, nullptr));
        ASSERT_TRUE(s.userClick(sampler::kRadioC, nullptr));
        EXPECT_FALSE(dlgIsChecked(&d, sampler::kRadioA));
        EXPECT_FALSE(dlgIsChecked(&d, sampler::kRadioB));
        EXPECT_TRUE(dlgIsChecked(&d, sampler::kRadioC));
        EXPECT_TRUE(dlgIsChecked(&d, sampler::kRadioX));  // another group keeps its choice
    });
    std::vector<Seen> expected;
    for (int id : {sampler::kAuto, sampler::kAuto, sampler::kPlain, sampler::kRadioX, sampler::kRadioA,
                   sampler::kRadioC, sampler::kCancel})
        expected.push_back({kDialogCommand, id, kNotifyClicked, ""});
    EXPECT_EQ(commands(), expected);
}

TEST_F(DialogTest, ListSelectionsReplaceTheOldOneAndNotify) {
    run([](DialogSession& s) {
        HostDialog& d = s.dialog();
        ASSERT_TRUE(s.userListSelect(sampler::kList, {0, 2}, nullptr));
        int pos[4] = {};
        ASSERT_EQ(dlgListSelectedItems(&d, sampler::kList, pos, 4), 2);
        EXPECT_EQ(pos[0], 0);
        EXPECT_EQ(pos[1], 2);
        ASSERT_TRUE(s.userListSelect(sampler::kList, {1}, nullptr));
        EXPECT_EQ(dlgListSelectedCount(&d, sampler::kList), 1);
        ASSERT_TRUE(s.userListSelect(sampler::kList, {}, nullptr));
        EXPECT_EQ(dlgListSelectedCount(&d, sampler::kList), 0);

        ActionError why;
        EXPECT_FALSE(s.userListSelect(sampler::kSingleList, {0, 1}, &why));
        EXPECT_NE(why.text.find("one selected entry"), std::string::npos);
        EXPECT_FALSE(s.userListSelect(sampler::kList, {3}, &why));
        EXPECT_NE(why.text.find("no entry 3"), std::string::npos);
        // Selecting one entry of a single-choice list from the module clears the other.
        dlgListSetSelected(&d, sampler::kSingleList, 0, 1);
        dlgListSetSelected(&d, sampler::kSingleList, 2, 1);
        EXPECT_EQ(dlgListSelectedCount(&d, sampler::kSingleList), 1);
    });
    auto c = commands();
    ASSERT_EQ(c.size(), 4u);  // three selections and the close box
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c[i], (Seen{kDialogCommand, sampler::kList, kNotifyListSelectionChanged, ""}));
}

TEST_F(DialogTest, TypingKeepsToTheFieldsRulesAndReportsChangeThenFocusLost) {
    run([](DialogSession& s) {
        HostDialog& d = s.dialog();
        char text[16];
        ASSERT_TRUE(s.userType(sampler::kDigits, "1a2b34567", nullptr));
        dlgGetText(&d, sampler::kDigits, text, sizeof text);
        EXPECT_STREQ(text, "1234");  // digits only, at most 4
        ActionError why;
        EXPECT_FALSE(s.userType(sampler::kReadOnly, "x", &why));
        EXPECT_NE(why.text.find("read-only"), std::string::npos);
        dlgGetText(&d, sampler::kReadOnly, text, sizeof text);
        EXPECT_STREQ(text, "fixed");
        // A short buffer is cut and terminated.
        EXPECT_EQ(dlgGetText(&d, sampler::kReadOnly, text, 3), 2);
        EXPECT_STREQ(text, "fi");
    });
    auto c = commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], (Seen{kDialogCommand, sampler::kDigits, kNotifyEditChanged, ""}));
    EXPECT_EQ(c[1], (Seen{kDialogCommand, sampler::kDigits, kNotifyEditFocusLost, ""}));
}

TEST_F(DialogTest, AnEditAtAWindowKeepsTheFocusAndPutsTheCaretWhereThePersonTyped) {
    run([](DialogSession& s) {
        HostDialog& d = s.dialog();
        ASSERT_TRUE(s.userEdit(sampler::kDigits, "12", 2, nullptr));
        ASSERT_TRUE(s.userEdit(sampler::kDigits, "1x72", 2, nullptr));  // a key in the middle
        EXPECT_EQ(d.control(sampler::kDigits)->text, "172");
        EXPECT_EQ(d.control(sampler::kDigits)->caret, 2);
        EXPECT_EQ(d.focus, sampler::kDigits);
        ASSERT_TRUE(s.userEdit(sampler::kDigits, "123456", 6, nullptr));
        EXPECT_EQ(d.control(sampler::kDigits)->caret, 4);  // no further than the kept text
        ActionError why;
        EXPECT_FALSE(s.userEdit(sampler::kReadOnly, "x", 1, &why));
        // Leaving the field is what reports it.
        s.userFocus(sampler::kCombo);
    });
    std::vector<Seen> expected(3, Seen{kDialogCommand, sampler::kDigits, kNotifyEditChanged, ""});
    expected.push_back({kDialogCommand, sampler::kDigits, kNotifyEditFocusLost, ""});
    auto c = commands();
    c.resize(std::min(c.size(), expected.size()));
    EXPECT_EQ(c, expected);
}

TEST_F(DialogTest, ActionsOnMissingHiddenOrDisabledControlsChangeNothing) {
    run([](DialogSession& s) {
        ActionError why;
        EXPECT_FALSE(s.userClick(sampler::kDisabled, &why));
        EXPECT_NE(why.text.find("disabled"), std::string::npos);
        EXPECT_FALSE(s.userClick(99, &why));
        EXPECT_NE(why.text.find("no control 99"), std::string::npos);
        EXPECT_FALSE(s.userClick(sampler::kLabel, &why));
        EXPECT_FALSE(s.userSelect(sampler::kCombo, 5, &why));
        EXPECT_FALSE(s.userSelect(sampler::kList, 0, &why));
        dlgEnable(&s.dialog(), sampler::kAuto, 0);
        EXPECT_FALSE(s.userClick(sampler::kAuto, &why));
        EXPECT_FALSE(dlgIsChecked(&s.dialog(), sampler::kAuto));
    });
    EXPECT_EQ(commands().size(), 1u);  // only the close box
}

TEST_F(DialogTest, TheCloseBoxEndsAsCancelWhatEverTheProcedureDoes) {
    EXPECT_EQ(run([](DialogSession& s) { s.userClose(); }), 2);
    EXPECT_EQ(commands(), (std::vector<Seen>{{kDialogCommand, sampler::kCancel, kNotifyClicked, ""}}));
    // No driver at all: closed the same way, never left waiting.
    sampler::seen().clear();
    EXPECT_EQ(hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0), 2);
    // A procedure that ignores Cancel still sees the dialog end as Cancel.
    static const DialogTemplate deaf{1, "Deaf", "MS Shell Dlg", 8, 50, 50, {}};
    auto ignore = [](DialogRef, unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; };
    EXPECT_EQ(hostDialogBox(deaf, nullptr, ignore, 0), 2);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOnlyWhileItIsEnabled) {
    EXPECT_EQ(run([](DialogSession& s) {
                  dlgEnable(&s.dialog(), sampler::kOk, 0);
                  EXPECT_FALSE(s.userEnter());
                  EXPECT_FALSE(s.ended());
                  dlgEnable(&s.dialog(), sampler::kOk, 1);
                  EXPECT_TRUE(s.userEnter());
              }),
              1);
}

TEST_F(DialogTest, ADropReachesTheControlsOwnProcedureWhichTellsTheDialog) {
    run([](DialogSession& s) {
        ASSERT_TRUE(s.userDrop(sampler::kDropField, {"/data/exp1.DAT"}, nullptr));
        ASSERT_TRUE(s.userDrop(sampler::kDropField, {"/a.dat", "/b.dat"}, nullptr));  // ignored by the field
        char text[64];
        dlgGetText(&s.dialog(), sampler::kDropField, text, sizeof text);
        EXPECT_STREQ(text, "/data/exp1.DAT");
        ActionError why;
        EXPECT_FALSE(s.userDrop(sampler::kDigits, {"/x.dat"}, &why));
        EXPECT_NE(why.text.find("does not accept"), std::string::npos);
    });
    int dropped = 0;
    for (const Seen& s : sampler::seen())
        if (s.message == sampler::kDroppedMessage) {
            ++dropped;
            EXPECT_EQ(s.text, "/data/exp1.DAT");
        }
    EXPECT_EQ(dropped, 1);
}

TEST_F(DialogTest, DropDownOperationsKeepPositionsAndAnEntryOutOfRangeSelectsNothing) {
    run([](DialogSession& s) {
        HostDialog& d = s.dialog();
        int id = sampler::kCombo;
        EXPECT_EQ(dlgComboCount(&d, id), 2);
        EXPECT_EQ(dlgComboAdd(&d, id, "2: two"), 2);
        EXPECT_EQ(dlgComboSelect(&d, id, 2), 2);
        EXPECT_EQ(dlgComboDelete(&d, id, 1), 2);
        EXPECT_EQ(dlgComboCurrent(&d, id), 1);  // the selected entry moved up with its neighbours
        char text[16];
        EXPECT_EQ(dlgComboText(&d, id, 1, text, sizeof text), 6);
        EXPECT_STREQ(text, "2: two");
        EXPECT_EQ(dlgComboSelect(&d, id, 7), -1);
        EXPECT_EQ(dlgComboCurrent(&d, id), -1);
        EXPECT_EQ(dlgComboDelete(&d, id, 9), -1);
        ASSERT_TRUE(s.userSelect(id, 0, nullptr));
        EXPECT_EQ(dlgComboCurrent(&d, id), 0);
    });
    auto c = commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], (Seen{kDialogCommand, sampler::kCombo, kNotifySelectionChanged, ""}));
    EXPECT_EQ(c[1], (Seen{kDialogCommand, sampler::kCombo, kNotifyCloseUp, ""}));
}

TEST_F(DialogTest, RedrawOffHoldsBackTheWindowUntilItIsSwitchedOn) {
    struct Counter : DialogObserver {
        int items = 0;
        void changed(int, DialogChange what) override { items += what == DialogChange::kItems; }
    };
    run([](DialogSession& s) {
        Counter counter;
        s.dialog().observers.push_back(&counter);
        dlgSetRedraw(&s.dialog(), sampler::kList, 0);
        for (int i = 0; i < 50; ++i) dlgListAdd(&s.dialog(), sampler::kList, "x");
        EXPECT_EQ(counter.items, 0);
        dlgSetRedraw(&s.dialog(), sampler::kList, 1);
        EXPECT_EQ(counter.items, 1);
        EXPECT_EQ(s.dialog().control(sampler::kList)->repaints, 1);
        s.dialog().observers.clear();
    });
}

TEST_F(DialogTest, PlacementCentresOverTheMainWindowAndStaysOnTheScreen) {
    struct Screen : HeadlessUi {
        ScreenRect main{1000, 100, 400, 300};
        ScreenRect mainWindowRect() override { return main; }
        ScreenRect screenRect() override { return {0, 0, 1280, 800}; }
    } screen;
    hostSetUi(&screen);
    screen.dialogDrivers.push_back([](DialogSession& s) {
        HostDialog& d = s.dialog();
        dlgPositionOverMainWindow(&d, 20);
        int width = d.pixelsX(200);  // 300 pixels
        EXPECT_EQ(width, 300);
        EXPECT_EQ(d.left, 1280 - width);  // centred would stick out on the right
        EXPECT_EQ(d.top, 120);
    });
    hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0);
    screen.main = {100, 100, 800, 600};
    screen.dialogDrivers.push_back([](DialogSession& s) {
        dlgPositionOverMainWindow(&s.dialog(), 20);
        EXPECT_EQ(s.dialog().left, 100 + (800 - 300) / 2);
    });
    hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0);
}

TEST_F(DialogTest, WithoutAnyWayToShowItADialogIsRefusedAndSaysWhich) {
    struct NoDisplay : UiServices {
        int messageBox(void*, const std::string&, const std::string&, int) override { return kIdOk; }
        void beep() override {}
        OpenFileAnswer openFile(const OpenFileRequest&) override { return {}; }
    } none;
    hostSetUi(&none);
    hostTakeDialogRefusal();
    EXPECT_EQ(hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0), -1);
    EXPECT_TRUE(sampler::seen().empty());  // the procedure never ran
    EXPECT_EQ(hostTakeDialogRefusal(), "Sampler");
    EXPECT_EQ(hostTakeDialogRefusal(), "");
}

TEST_F(DialogTest, StateListsEveryControlWithItsEntriesAndSelection) {
    run([](DialogSession& s) {
        s.userListSelect(sampler::kList, {1}, nullptr);
        dlgSetText(&s.dialog(), sampler::kPane, "caf\xE9\tok\r");
        std::string json = s.stateJson();
        EXPECT_NE(json.find(R"({"id":40,"kind":"dropdown","text":"","enabled":true,"checked":false,"items":["_all_","1: one"],"selection":0})"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find(R"("items":["alpha","beta","gamma"],"selection":[1])"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("text":"café\tok\r")"), std::string::npos) << json;
        EXPECT_NE(json.find(R"({"id":80,"kind":"button","text":"Never","enabled":false)"), std::string::npos);
    });
}

}  // namespace
