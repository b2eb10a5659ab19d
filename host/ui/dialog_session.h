// One running modal dialog, without a toolkit: the state of every control, the automatic
// behaviours of check boxes, radio groups and edits, and the notifications they send to the
// module's dialog procedure. The control operations of host/dialog.h change this state; user
// actions (from a person at a window, a script or a test) come in through the user* calls.
// A window backend mirrors the state through an observer and never keeps state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dialog.h"

struct HostFont {
    std::string face;
    int height = 0;   // negative: character height in pixels, as Windows fonts are given
    int weight = 400;
    bool symbol = false;
};

struct ControlState {
    int id = 0;
    ControlKind kind = ControlKind::kLabel;
    DialogUnits rect;
    uint32_t flags = 0;
    int radioGroup = 0;
    std::string text;              // caption or content
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    std::vector<std::string> items;  // drop-down and list entries
    std::vector<bool> selected;      // list box: one flag per entry
    int current = -1;                // drop-down: the selected entry
    int limit = 0;                   // edit: most characters; 0 = no limit
    int caret = 0;
    std::vector<int> tabStops;       // dialog units
    const HostFont* font = nullptr;
    std::string tooltip;
    bool acceptsFiles = false;
    ControlProc proc = nullptr;      // a procedure the module put in place; null = the default
    bool redraw = true;
    int repaints = 0;                // redraws after redrawing was switched on again

    bool isEdit() const { return kind == ControlKind::kEdit; }
    bool isButtonLike() const {
        return kind == ControlKind::kPushButton || kind == ControlKind::kDefaultButton ||
               kind == ControlKind::kCheckBox || kind == ControlKind::kAutoCheckBox ||
               kind == ControlKind::kAutoRadio;
    }
};

// What changed, for a window that mirrors the dialog.
enum class DialogChange { kText, kChecked, kEnabled, kItems, kSelection, kFont, kTooltip,
                          kFocus, kPosition, kRedraw, kIcon, kEnded };

class DialogObserver {
public:
    virtual ~DialogObserver() = default;
    virtual void changed(int controlId, DialogChange what) = 0;  // id 0: the dialog itself
};

// Why a user action could not be done.
struct ActionError {
    std::string text;
};

struct HostDialog {
    const DialogTemplate* tpl = nullptr;
    DialogProc proc = nullptr;
    intptr_t createParam = 0;
    void* owner = nullptr;
    std::vector<ControlState> controls;
    bool ended = false;
    int result = 0;
    bool tooltips = false;
    int focus = 0;                   // control id with the keyboard focus; 0 = none yet
    int left = 0, top = 0;           // pixels, screen coordinates
    int iconId = 0;                  // small icon resource; 0 = none
    std::vector<DialogObserver*> observers;  // windows and logs that follow the dialog

    ControlState* control(int id);
    const ControlState* control(int id) const;
    void notify(int id, DialogChange what) const;
    // Pixel size from dialog units with the dialog font's base units (x: average character
    // width, y: character height).
    int pixelsX(int units) const { return (units * baseX + 2) / 4; }
    int pixelsY(int units) const { return (units * baseY + 4) / 8; }
    int baseX = 6, baseY = 13;      // MS Shell Dlg 8 at 96 pixels per inch
};

// The dialog as a backend drives it: creation, the user's actions and the end.
class DialogSession {
public:
    DialogSession(const DialogTemplate& tpl, void* owner, DialogProc proc, intptr_t createParam);
    ~DialogSession();
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    HostDialog& dialog() { return dialog_; }
    const HostDialog& dialog() const { return dialog_; }
    const DialogTemplate& templ() const { return *dialog_.tpl; }
    bool ended() const { return dialog_.ended; }
    int result() const { return dialog_.result; }

    // Sends the initialisation message; call once, before any user action.
    void start();
    // Sends the destroy message; call once, after the dialog ended.
    void finish();
    bool finished() const { return finished_; }

    // A person's actions. Each checks that the control exists, is visible and enabled and is of
    // a kind that takes the action, applies the automatic behaviour and sends the
    // notification. False with *why when the action is impossible; the state is then unchanged.
    bool userClick(int id, ActionError* why);           // buttons, check boxes, radio buttons
    bool userSelect(int id, int position, ActionError* why);     // drop-down list
    bool userListSelect(int id, const std::vector<int>& positions, ActionError* why);
    // An edit's new text as a person changed it at a window (a key, a paste): kept to the
    // field's rules, with the change notification; the caret goes to caret (-1: the end) and the
    // focus stays in the field.
    bool userEdit(int id, const std::string& text, int caret, ActionError* why);
    // userEdit, then leaving the field (its focus-lost notification): what a script's text does.
    bool userType(int id, const std::string& text, ActionError* why);
    bool userDrop(int id, const std::vector<std::string>& paths, ActionError* why);
    void userClose();                                    // the window's close box
    // Enter: the default button, when there is one and it is enabled.
    bool userEnter();
    // A person moved the focus away from an edit (a window tells this; scripts use userType).
    void userFocus(int id);

    // The dialog's text as one JSON object of every control (for logs and tests).
    std::string stateJson() const;

private:
    HostDialog dialog_;
    bool started_ = false, finished_ = false;
    void command(int id, unsigned notification);
};

// The running dialogs, innermost last (a dialog may show a message box, not another dialog,
// but nothing here relies on that).
std::vector<DialogSession*>& hostOpenDialogs();

const char* controlKindName(ControlKind kind);
