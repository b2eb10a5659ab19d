// The toolkit-free dialog: control state, automatic behaviours, notifications, and the control
// operations of host/dialog.h.
#include "host/ui/dialog_session.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "host/encoding.h"
#include "host/module_loader.h"
#include "host/runtime.h"
#include "host/ui.h"

std::vector<DialogSession*>& hostOpenDialogs() {
    static std::vector<DialogSession*> open;
    return open;
}

const char* controlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::kPushButton: return "button";
        case ControlKind::kDefaultButton: return "default-button";
        case ControlKind::kCheckBox: return "checkbox";
        case ControlKind::kAutoCheckBox: return "auto-checkbox";
        case ControlKind::kAutoRadio: return "radio";
        case ControlKind::kLabel: return "label";
        case ControlKind::kGroupBox: return "group";
        case ControlKind::kEdit: return "edit";
        case ControlKind::kDropDownList: return "dropdown";
        case ControlKind::kListBox: return "listbox";
        case ControlKind::kRichText: return "richtext";
    }
    return "control";
}

// ---- HostDialog ----------------------------------------------------------------------------
ControlState* HostDialog::control(int id) {
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

const ControlState* HostDialog::control(int id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

void HostDialog::notify(int id, DialogChange what) const {
    for (DialogObserver* o : observers) o->changed(id, what);
}

// ---- the session ---------------------------------------------------------------------------
DialogSession::DialogSession(const DialogTemplate& tpl, void* owner, DialogProc proc,
                             intptr_t createParam) {
    dialog_.tpl = &tpl;
    dialog_.owner = owner;
    dialog_.proc = proc;
    dialog_.createParam = createParam;
    dialog_.controls.reserve(tpl.controls.size());
    for (const ControlTemplate& t : tpl.controls) {
        ControlState c;
        c.id = t.id;
        c.kind = t.kind;
        c.rect = t.rect;
        c.flags = t.flags;
        c.radioGroup = t.radioGroup;
        c.text = t.caption ? t.caption : "";
        c.enabled = !(t.flags & kCtlDisabled);
        c.visible = !(t.flags & kCtlHidden);
        dialog_.controls.push_back(std::move(c));
    }
}

DialogSession::~DialogSession() {
    auto& open = hostOpenDialogs();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void DialogSession::start() {
    assert(!started_ && "a dialog starts once");
    if (started_) return;
    started_ = true;
    hostOpenDialogs().push_back(this);
    if (dialog_.proc) dialog_.proc(&dialog_, kDialogInit, 0, dialog_.createParam);
    if (dialog_.focus == 0) {
        // The system gives the focus to the first control that takes it.
        for (const auto& c : dialog_.controls) {
            if ((c.flags & kCtlTabStop) && c.enabled && c.visible) {
                dialog_.focus = c.id;
                break;
            }
        }
    }
}

void DialogSession::finish() {
    assert(!finished_ && "a dialog finishes once");
    if (!started_ || finished_) return;
    finished_ = true;
    if (dialog_.proc) dialog_.proc(&dialog_, kDialogDestroy, 0, 0);
    auto& open = hostOpenDialogs();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void DialogSession::command(int id, unsigned notification) {
    if (dialog_.ended || !dialog_.proc) return;
    dialog_.proc(&dialog_, kDialogCommand, dialogCommandParam(id, notification), 0);
    hostRefreshGraphs();  // a preview may have reloaded a displayed wave
}

namespace {

bool refuse(ActionError* why, std::string text) {
    if (why) why->text = std::move(text);
    return false;
}

// The control must exist and take user input.
ControlState* usable(HostDialog& d, int id, ActionError* why) {
    ControlState* c = d.control(id);
    if (!c) {
        refuse(why, "the dialog has no control " + std::to_string(id));
        return nullptr;
    }
    if (!c->visible) {
        refuse(why, "control " + std::to_string(id) + " is hidden");
        return nullptr;
    }
    if (!c->enabled) {
        refuse(why, "control " + std::to_string(id) + " is disabled");
        return nullptr;
    }
    return c;
}

}  // namespace

void DialogSession::userFocus(int id) {
    if (dialog_.focus == id) return;
    int old = dialog_.focus;
    dialog_.focus = id;
    dialog_.notify(id, DialogChange::kFocus);
    const ControlState* was = dialog_.control(old);
    if (was && was->isEdit()) command(old, kNotifyEditFocusLost);
}

bool DialogSession::userClick(int id, ActionError* why) {
    ControlState* c = usable(dialog_, id, why);
    if (!c) return false;
    if (!c->isButtonLike()) return refuse(why, "control " + std::to_string(id) + " is not a button");
    userFocus(id);
    c = dialog_.control(id);  // the focus change ran module code
    if (!c || dialog_.ended) return true;
    if (c->kind == ControlKind::kAutoCheckBox) {
        c->checked = !c->checked;
        dialog_.notify(id, DialogChange::kChecked);
    } else if (c->kind == ControlKind::kAutoRadio) {
        for (auto& other : dialog_.controls) {
            bool same = other.id == id ||
                        (c->radioGroup != 0 && other.kind == ControlKind::kAutoRadio &&
                         other.radioGroup == c->radioGroup);
            if (!same) continue;
            bool now = other.id == id;
            if (other.checked != now) {
                other.checked = now;
                dialog_.notify(other.id, DialogChange::kChecked);
            }
        }
    }
    command(id, kNotifyClicked);
    return true;
}

bool DialogSession::userSelect(int id, int position, ActionError* why) {
    ControlState* c = usable(dialog_, id, why);
    if (!c) return false;
    if (c->kind != ControlKind::kDropDownList)
        return refuse(why, "control " + std::to_string(id) + " is not a drop-down list");
    if (position < 0 || position >= static_cast<int>(c->items.size()))
        return refuse(why, "control " + std::to_string(id) + " has no entry " + std::to_string(position) +
                               " (it has " + std::to_string(c->items.size()) + ")");
    userFocus(id);
    if (!(c = dialog_.control(id)) || dialog_.ended) return true;
    c->current = position;
    dialog_.notify(id, DialogChange::kSelection);
    command(id, kNotifySelectionChanged);
    command(id, kNotifyCloseUp);
    return true;
}

bool DialogSession::userListSelect(int id, const std::vector<int>& positions, ActionError* why) {
    ControlState* c = usable(dialog_, id, why);
    if (!c) return false;
    if (c->kind != ControlKind::kListBox)
        return refuse(why, "control " + std::to_string(id) + " is not a list box");
    for (int p : positions)
        if (p < 0 || p >= static_cast<int>(c->items.size()))
            return refuse(why, "control " + std::to_string(id) + " has no entry " + std::to_string(p) +
                                   " (it has " + std::to_string(c->items.size()) + ")");
    if (positions.size() > 1 && !(c->flags & kCtlMultiSelect))
        return refuse(why, "control " + std::to_string(id) + " takes one selected entry");
    userFocus(id);
    if (!(c = dialog_.control(id)) || dialog_.ended) return true;
    c->selected.assign(c->items.size(), false);
    for (int p : positions) c->selected[static_cast<size_t>(p)] = true;
    dialog_.notify(id, DialogChange::kSelection);
    if (c->flags & kCtlNotify) command(id, kNotifyListSelectionChanged);
    return true;
}

bool DialogSession::userEdit(int id, const std::string& text, int caret, ActionError* why) {
    ControlState* c = usable(dialog_, id, why);
    if (!c) return false;
    if (!c->isEdit()) return refuse(why, "control " + std::to_string(id) + " is not an edit field");
    if (c->flags & kCtlReadOnly) return refuse(why, "control " + std::to_string(id) + " is read-only");
    userFocus(id);
    if (!(c = dialog_.control(id)) || dialog_.ended) return true;
    std::string typed;
    for (char ch : text) {
        if ((c->flags & kCtlDigitsOnly) && !(ch >= '0' && ch <= '9')) continue;  // refused keys
        if (c->limit > 0 && static_cast<int>(typed.size()) >= c->limit) break;
        typed += ch;
    }
    c->text = typed;
    int length = static_cast<int>(typed.size());
    c->caret = caret < 0 ? length : std::min(caret, length);
    dialog_.notify(id, DialogChange::kText);
    command(id, kNotifyEditChanged);
    return true;
}

bool DialogSession::userType(int id, const std::string& text, ActionError* why) {
    if (!userEdit(id, text, -1, why)) return false;
    // Leaving the field: the focus goes nowhere in particular.
    if (!dialog_.ended && dialog_.focus == id) {
        dialog_.focus = 0;
        command(id, kNotifyEditFocusLost);
    }
    return true;
}

struct HostDrop {
    std::vector<std::string> paths;
};

bool DialogSession::userDrop(int id, const std::vector<std::string>& paths, ActionError* why) {
    ControlState* c = usable(dialog_, id, why);
    if (!c) return false;
    if (!c->acceptsFiles)
        return refuse(why, "control " + std::to_string(id) + " does not accept dropped files");
    HostDrop drop{paths};
    ControlProc proc = c->proc;
    if (proc) proc(&dialog_, id, kControlDropFiles, reinterpret_cast<uintptr_t>(&drop), 0);
    return true;
}

void DialogSession::userClose() {
    if (dialog_.ended) return;
    command(2, kNotifyClicked);
    if (!dialog_.ended) dlgEnd(&dialog_, 2);
}

bool DialogSession::userEnter() {
    const ControlState* target = nullptr;
    for (const auto& c : dialog_.controls)
        if (c.kind == ControlKind::kDefaultButton) target = &c;
    if (!target) target = dialog_.control(1);
    if (!target || !target->enabled || !target->visible || !target->isButtonLike()) return false;
    return userClick(target->id, nullptr);
}

std::string DialogSession::stateJson() const {
    std::string out = "[";
    bool first = true;
    for (const auto& c : dialog_.controls) {
        if (!first) out += ",";
        first = false;
        out += "{\"id\":" + std::to_string(c.id) + ",\"kind\":\"" + controlKindName(c.kind) +
               "\",\"text\":" + jsonQuote(cp1252ToUtf8(c.text)) +
               ",\"enabled\":" + (c.enabled ? "true" : "false") +
               ",\"checked\":" + (c.checked ? "true" : "false");
        if (!c.visible) out += ",\"visible\":false";
        if (c.kind == ControlKind::kDropDownList || c.kind == ControlKind::kListBox) {
            out += ",\"items\":[";
            for (size_t i = 0; i < c.items.size(); ++i) {
                if (i) out += ",";
                out += jsonQuote(cp1252ToUtf8(c.items[i]));
            }
            out += "]";
            if (c.kind == ControlKind::kDropDownList) {
                out += ",\"selection\":" + std::to_string(c.current);
            } else {
                out += ",\"selection\":[";
                bool firstSel = true;
                for (size_t i = 0; i < c.selected.size(); ++i) {
                    if (!c.selected[i]) continue;
                    if (!firstSel) out += ",";
                    firstSel = false;
                    out += std::to_string(i);
                }
                out += "]";
            }
        }
        out += "}";
    }
    return out + "]";
}

// ---- the control operations ---------------------------------------------------------------
namespace {

ControlState* find(DialogRef d, int id) { return d ? d->control(id) : nullptr; }

int copyOut(const std::string& s, char* text, size_t size) {
    if (!text || size == 0) return 0;
    size_t n = std::min(s.size(), size - 1);
    std::memcpy(text, s.data(), n);
    text[n] = 0;
    return static_cast<int>(n);
}

bool isList(const ControlState* c) { return c && c->kind == ControlKind::kListBox; }
bool isCombo(const ControlState* c) { return c && c->kind == ControlKind::kDropDownList; }

}  // namespace

intptr_t dlgSendMessage(DialogRef dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (!dialog || !dialog->proc) return 0;
    return dialog->proc(dialog, message, wParam, lParam);
}

void dlgEnd(DialogRef dialog, int result) {
    if (!dialog || dialog->ended) return;
    dialog->ended = true;
    dialog->result = result;
    dialog->notify(0, DialogChange::kEnded);
}

int dlgGetText(DialogRef dialog, int id, char* text, size_t size) {
    const ControlState* c = find(dialog, id);
    if (!c) {
        if (text && size) text[0] = 0;
        return 0;
    }
    return copyOut(c->text, text, size);
}

int dlgGetTextLength(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c ? static_cast<int>(c->text.size()) : 0;
}

void dlgSetText(DialogRef dialog, int id, const char* text) {
    ControlState* c = find(dialog, id);
    if (!c) return;
    c->text = text ? text : "";
    if (c->caret > static_cast<int>(c->text.size())) c->caret = static_cast<int>(c->text.size());
    dialog->notify(id, DialogChange::kText);
}

int dlgIsChecked(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c && c->checked ? 1 : 0;
}

void dlgSetChecked(DialogRef dialog, int id, int checked) {
    ControlState* c = find(dialog, id);
    if (!c || c->checked == (checked != 0)) return;
    c->checked = checked != 0;
    dialog->notify(id, DialogChange::kChecked);
}

int dlgIsEnabled(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c && c->enabled ? 1 : 0;
}

void dlgEnable(DialogRef dialog, int id, int enabled) {
    ControlState* c = find(dialog, id);
    if (!c || c->enabled == (enabled != 0)) return;
    c->enabled = enabled != 0;
    dialog->notify(id, DialogChange::kEnabled);
}

void dlgLimitText(DialogRef dialog, int id, int characters) {
    if (ControlState* c = find(dialog, id)) c->limit = std::max(0, characters);
}

void dlgSetCaret(DialogRef dialog, int id, int position) {
    ControlState* c = find(dialog, id);
    if (!c) return;
    c->caret = std::clamp(position, 0, static_cast<int>(c->text.size()));
    dialog->notify(id, DialogChange::kText);
}

void dlgSetFocus(DialogRef dialog, int id) {
    if (!find(dialog, id)) return;
    dialog->focus = id;
    dialog->notify(id, DialogChange::kFocus);
}

void dlgSetTabStops(DialogRef dialog, int id, std::span<const int> stops) {
    ControlState* c = find(dialog, id);
    if (!c) return;
    c->tabStops.assign(stops.begin(), stops.end());
    dialog->notify(id, DialogChange::kText);
}

void dlgSetRedraw(DialogRef dialog, int id, int on) {
    ControlState* c = find(dialog, id);
    if (!c) return;
    bool was = c->redraw;
    c->redraw = on != 0;
    if (c->redraw && !was) {
        ++c->repaints;
        dialog->notify(id, DialogChange::kItems);
    }
    dialog->notify(id, DialogChange::kRedraw);
}

int dlgComboAdd(DialogRef dialog, int id, const char* text) {
    ControlState* c = find(dialog, id);
    if (!isCombo(c)) return -1;
    c->items.emplace_back(text ? text : "");
    if (c->redraw) dialog->notify(id, DialogChange::kItems);
    return static_cast<int>(c->items.size()) - 1;
}

int dlgComboDelete(DialogRef dialog, int id, int position) {
    ControlState* c = find(dialog, id);
    if (!isCombo(c) || position < 0 || position >= static_cast<int>(c->items.size())) return -1;
    c->items.erase(c->items.begin() + position);
    if (c->current == position) c->current = -1;
    else if (c->current > position) --c->current;
    if (c->redraw) dialog->notify(id, DialogChange::kItems);
    return static_cast<int>(c->items.size());
}

int dlgComboCount(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return isCombo(c) ? static_cast<int>(c->items.size()) : -1;
}

int dlgComboSelect(DialogRef dialog, int id, int position) {
    ControlState* c = find(dialog, id);
    if (!isCombo(c)) return -1;
    // A position that is not an entry leaves the list without a selection.
    bool valid = position >= 0 && position < static_cast<int>(c->items.size());
    c->current = valid ? position : -1;
    if (c->redraw) dialog->notify(id, DialogChange::kSelection);
    return c->current;
}

int dlgComboCurrent(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return isCombo(c) ? c->current : -1;
}

int dlgComboText(DialogRef dialog, int id, int position, char* text, size_t size) {
    const ControlState* c = find(dialog, id);
    if (!isCombo(c) || position < 0 || position >= static_cast<int>(c->items.size())) return -1;
    return copyOut(c->items[static_cast<size_t>(position)], text, size);
}

int dlgListAdd(DialogRef dialog, int id, const char* text) {
    ControlState* c = find(dialog, id);
    if (!isList(c)) return -1;
    c->items.emplace_back(text ? text : "");
    c->selected.push_back(false);
    if (c->redraw) dialog->notify(id, DialogChange::kItems);
    return static_cast<int>(c->items.size()) - 1;
}

void dlgListClear(DialogRef dialog, int id) {
    ControlState* c = find(dialog, id);
    if (!isList(c)) return;
    c->items.clear();
    c->selected.clear();
    if (c->redraw) dialog->notify(id, DialogChange::kItems);
}

int dlgListCount(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    return isList(c) ? static_cast<int>(c->items.size()) : -1;
}

int dlgListSetSelected(DialogRef dialog, int id, int position, int selected) {
    ControlState* c = find(dialog, id);
    if (!isList(c)) return -1;
    if (position == -1) {
        c->selected.assign(c->items.size(), selected != 0);
    } else {
        if (position < 0 || position >= static_cast<int>(c->items.size())) return -1;
        if (selected && !(c->flags & kCtlMultiSelect)) c->selected.assign(c->items.size(), false);
        c->selected[static_cast<size_t>(position)] = selected != 0;
    }
    if (c->redraw) dialog->notify(id, DialogChange::kSelection);
    return 0;
}

int dlgListSelectedCount(DialogRef dialog, int id) {
    const ControlState* c = find(dialog, id);
    if (!isList(c)) return -1;
    return static_cast<int>(std::count(c->selected.begin(), c->selected.end(), true));
}

int dlgListSelectedItems(DialogRef dialog, int id, int* positions, int max) {
    const ControlState* c = find(dialog, id);
    if (!isList(c) || !positions || max <= 0) return isList(c) ? 0 : -1;
    int n = 0;
    for (size_t i = 0; i < c->selected.size() && n < max; ++i)
        if (c->selected[i]) positions[n++] = static_cast<int>(i);
    return n;
}

int dlgListTextLength(DialogRef dialog, int id, int position) {
    const ControlState* c = find(dialog, id);
    if (!isList(c) || position < 0 || position >= static_cast<int>(c->items.size())) return -1;
    return static_cast<int>(c->items[static_cast<size_t>(position)].size());
}

int dlgListText(DialogRef dialog, int id, int position, char* text, size_t size) {
    const ControlState* c = find(dialog, id);
    if (!isList(c) || position < 0 || position >= static_cast<int>(c->items.size())) return -1;
    return copyOut(c->items[static_cast<size_t>(position)], text, size);
}

FontRef hostCreateFont(const char* face, int height, int weight, int symbolCharset) {
    try {
        auto* f = new HostFont;
        f->face = face ? face : "";
        f->height = height;
        f->weight = weight;
        f->symbol = symbolCharset != 0;
        return f;
    } catch (...) {
        return nullptr;
    }
}

void hostDeleteFont(FontRef font) { delete font; }

int hostLogPixelsY(void*) { return hostUi().logPixelsY(); }

void dlgSetFont(DialogRef dialog, int id, FontRef font) {
    ControlState* c = find(dialog, id);
    if (!c) return;
    c->font = font;
    dialog->notify(id, DialogChange::kFont);
}

int dlgCreateTooltips(DialogRef dialog) {
    if (!dialog) return 0;
    dialog->tooltips = true;
    return 1;
}

int dlgAddTooltip(DialogRef dialog, int id, const char* text) {
    ControlState* c = find(dialog, id);
    if (!c || !dialog->tooltips) return 0;
    c->tooltip = text ? text : "";
    dialog->notify(id, DialogChange::kTooltip);
    return 1;
}

void dlgAcceptFiles(DialogRef dialog, int id, int accept) {
    if (ControlState* c = find(dialog, id)) c->acceptsFiles = accept != 0;
}

namespace {
// What a control does with messages nobody else handles: nothing.
intptr_t defaultControlProc(DialogRef, int, unsigned, uintptr_t, intptr_t) { return 0; }
}  // namespace

ControlProc dlgSubclassControl(DialogRef dialog, int id, ControlProc proc) {
    ControlState* c = find(dialog, id);
    if (!c) return nullptr;
    ControlProc previous = c->proc ? c->proc : defaultControlProc;
    c->proc = proc;
    return previous;
}

intptr_t dlgCallControlProc(ControlProc proc, DialogRef dialog, int id, unsigned message,
                            uintptr_t wParam, intptr_t lParam) {
    return proc ? proc(dialog, id, message, wParam, lParam) : 0;
}

int dlgDropCount(DropRef drop) { return drop ? static_cast<int>(drop->paths.size()) : 0; }

int dlgDropPath(DropRef drop, int index, char* text, size_t size) {
    if (!drop || index < 0 || index >= static_cast<int>(drop->paths.size())) return 0;
    const std::string& p = drop->paths[static_cast<size_t>(index)];
    if (text) copyOut(p, text, size);
    return static_cast<int>(p.size());
}

int dlgSetSmallIcon(DialogRef dialog, int iconResourceId) {
    if (!dialog || !hostModuleIcon(iconResourceId)) return 0;
    dialog->iconId = iconResourceId;
    dialog->notify(0, DialogChange::kIcon);
    return 1;
}

void dlgPositionOverMainWindow(DialogRef dialog, int topOffset) {
    if (!dialog || !dialog->tpl) return;
    ScreenRect main = hostUi().mainWindowRect();
    ScreenRect screen = hostUi().screenRect();
    int width = dialog->pixelsX(dialog->tpl->width);
    int height = dialog->pixelsY(dialog->tpl->height);
    int left = main.left + (main.width - width) / 2;
    int top = main.top + topOffset;
    left = std::max(screen.left, std::min(left, screen.left + screen.width - width));
    top = std::max(screen.top, std::min(top, screen.top + screen.height - height));
    dialog->left = left;
    dialog->top = top;
    dialog->notify(0, DialogChange::kPosition);
}
