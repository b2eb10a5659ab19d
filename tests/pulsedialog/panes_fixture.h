// The info panes driven headless: a dialog of the four selectors and the four pane controls
// with a procedure that does nothing, so that a test sets the selection, calls one pane
// function and reads what the panes hold afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "host/ui.h"
#include "host/ui/dialog_session.h"
#include "src/frame/state.h"
#include "src/heka/recording.h"
#include "src/pulsedialog/family.h"
#include "src/pulsedialog/pulsedialog.h"

namespace panes {

using namespace pulsedialog;

inline const ControlTemplate kControls[] = {
    {GROUP_COMBO, ControlKind::kDropDownList, "", {5, 5, 60, 80}, kCtlTabStop},
    {SERIES_COMBO, ControlKind::kDropDownList, "", {5, 20, 60, 80}, kCtlTabStop},
    {SWEEP_COMBO, ControlKind::kDropDownList, "", {5, 35, 60, 80}, kCtlTabStop},
    {TRACE_COMBO, ControlKind::kDropDownList, "", {5, 50, 60, 80}, kCtlTabStop},
    {INFO_TITLE_EDIT, ControlKind::kEdit, "", {70, 5, 200, 12}, kCtlReadOnly},
    {INFO_TEXT, ControlKind::kRichText, "", {70, 20, 200, 80}, kCtlReadOnly | kCtlVScroll},
    {DETAIL_TITLE_EDIT, ControlKind::kEdit, "", {70, 105, 200, 12}, kCtlReadOnly},
    {DETAIL_TEXT, ControlKind::kRichText, "", {70, 120, 200, 80}, kCtlReadOnly | kCtlVScroll},
};
inline const DialogTemplate kTemplate{kPulseDialogTemplateId, "Panes", "MS Shell Dlg", 8,
                                      280, 205, kControls};

inline intptr_t idleProc(DialogRef, unsigned, uintptr_t, intptr_t) { return 0; }

// Selector positions: 0 is "_all_", n item n, -1 no selection.
struct Sel {
    int g = -1, s = -1, w = -1, t = -1;
};

struct Panes {
    std::string infoTitle, info, detailTitle, detail;
    bool operator==(const Panes&) const = default;
};
inline void PrintTo(const Panes& p, std::ostream* os) {
    *os << "{" << testing::PrintToString(p.infoTitle) << ", " << testing::PrintToString(p.info)
        << ", " << testing::PrintToString(p.detailTitle) << ", "
        << testing::PrintToString(p.detail) << "}";
}

// What the panes hold before each call, so that a test sees what the call left alone.
inline const Panes kBefore{"old title", "old info", "old detail title", "old detail"};

using PaneFunction = void (*)(PulseDialogState*);

// Which file the panes are shown for: none, or the recording the test opened (of that family).
enum FileKind { kNoFile, kPMFile, kPulseFile };

// Opens the recording the panes show.
inline void openForPanes(const std::string& path, const heka::OpenOptions& options = {}) {
    heka::Result<heka::Recording> opened = heka::open(path, options);
    ASSERT_TRUE(opened) << opened.status().detail;
    moduleState().dialog = std::move(*opened);
}
inline void closePanesFile() { moduleState().dialog.reset(); }

inline std::string paneText(DialogRef dialog, int id) {
    std::string text(size_t(dlgGetTextLength(dialog, id)) + 1, '\0');
    text.resize(size_t(dlgGetText(dialog, id, text.data(), text.size())));
    return text;
}

// Runs the dialog: the panes get `before`, the selectors 20 entries after "_all_" and the
// positions `at`; then `show` runs for the open file of `kind` (or none). Returns the panes after it.
inline Panes showPanes(PaneFunction show, FileKind kind, Sel at, const Panes& before = kBefore) {
    HeadlessUi ui;
    hostSetUi(&ui);
    Panes after;
    ui.dialogDrivers.push_back([&](DialogSession& session) {
        DialogRef dialog = &session.dialog();
        const int combos[] = {GROUP_COMBO, SERIES_COMBO, SWEEP_COMBO, TRACE_COMBO};
        const int positions[] = {at.g, at.s, at.w, at.t};
        for (int k = 0; k < 4; ++k) {
            dlgComboAdd(dialog, combos[k], "_all_");
            for (int n = 1; n <= 20; ++n) dlgComboAdd(dialog, combos[k], std::to_string(n).c_str());
            dlgComboSelect(dialog, combos[k], positions[k]);
            ASSERT_EQ(dlgComboCurrent(dialog, combos[k]), positions[k]);
        }
        dlgSetText(dialog, INFO_TITLE_EDIT, before.infoTitle.c_str());
        dlgSetText(dialog, INFO_TEXT, before.info.c_str());
        dlgSetText(dialog, DETAIL_TITLE_EDIT, before.detailTitle.c_str());
        dlgSetText(dialog, DETAIL_TEXT, before.detail.c_str());
        PulseDialogState state{};
        state.hwndDialog = dialog;
        if (kind != kNoFile) {
            ASSERT_TRUE(moduleState().dialog.has_value()) << "no recording open";
            ASSERT_EQ(moduleState().dialog->family(),
                      kind == kPMFile ? heka::Family::kPatchMaster : heka::Family::kPulse);
            state.openFamily = familyOf(*moduleState().dialog);
        }
        show(&state);
        after = {paneText(dialog, INFO_TITLE_EDIT), paneText(dialog, INFO_TEXT),
                 paneText(dialog, DETAIL_TITLE_EDIT), paneText(dialog, DETAIL_TEXT)};
    });
    EXPECT_EQ(hostDialogBox(kTemplate, nullptr, idleProc, 0), CANCEL_BUTTON);
    EXPECT_EQ(ui.dialogsRun.size(), 1u);
    hostSetUi(nullptr);
    return after;
}

// A call that meets a missing record: the titles it set before it stopped (null: none); every
// other pane keeps its text.
struct StopCase {
    const char* what;
    PaneFunction show;
    Sel at;
    const char* infoTitle;
    const char* detailTitle;
};
inline void expectStops(FileKind kind, std::span<const StopCase> cases) {
    for (const StopCase& c : cases) {
        Panes expected = kBefore;
        if (c.infoTitle) expected.infoTitle = c.infoTitle;
        if (c.detailTitle) expected.detailTitle = c.detailTitle;
        EXPECT_EQ(showPanes(c.show, kind, c.at), expected) << c.what;
    }
}

// A folder of this test's own under the build tree, emptied first.
inline std::filesystem::path scratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir =
        std::filesystem::path(VELMORA_BINARY_DIR) / "scratch" / "pulsedialog" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace panes
