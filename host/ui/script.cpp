// The scripted user: script lines, queued answers, the JSON log.
#include "host/ui/script.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <ostream>
#include <string_view>

#include "host/encoding.h"
#include "host/runtime.h"
#include "host/small_file.h"
#include "host/ui/dialog_session.h"

// The numbers (ids, positions, a button) and the texts (paths, a typed text, a picture's file
// and graph) of a line, in the order the line gives them.
struct ScriptAction {
    enum class Kind {
        kFile, kFileCancel, kAnswer, kClick, kCheck, kSelect, kListSelect, kText, kDrop,
        kEnter, kClose, kState, kShot,
    };
    Kind kind = Kind::kState;
    int line = 0;
    std::vector<int> numbers;
    std::vector<std::string> texts;
    bool graph = false;  // shot ... graph
};

namespace {

using Kind = ScriptAction::Kind;

// Follows a dialog for the log: tooltip registrations.
class TooltipLog : public DialogObserver {
public:
    explicit TooltipLog(std::function<void(int)> onTooltip) : onTooltip_(std::move(onTooltip)) {}
    void changed(int id, DialogChange what) override {
        if (what == DialogChange::kTooltip) onTooltip_(id);
    }

private:
    std::function<void(int)> onTooltip_;
};

bool readInt(const std::string& word, int* value) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && ptr == end && !word.empty();
}

std::string utf8(const std::string& cp1252) { return jsonQuote(cp1252ToUtf8(cp1252)); }

bool isQueueAction(const std::string& word) {
    return word == "file" || word == "file-cancel" || word == "answer";
}

// What each action's line holds after the action's word. One letter an argument: i an id or
// position (a number, unquoted), n a button (a number above 0), t a quoted text, g the word
// graph, w any word; a letter followed by * stands for any number of them, and | separates the
// forms an action may take.
struct Form {
    std::string_view word;
    Kind kind;
    std::string_view arguments;
    std::string_view usage;  // for the error of a malformed line
};
constexpr Form kForms[] = {
    {"file", Kind::kFile, "t", "file \"PATH\""},
    {"file-cancel", Kind::kFileCancel, "", "file-cancel"},
    {"answer", Kind::kAnswer, "n", "answer N"},
    {"click", Kind::kClick, "i", "click ID"},
    {"check", Kind::kCheck, "i", "check ID"},
    {"select", Kind::kSelect, "ii", "select ID POS"},
    {"listselect", Kind::kListSelect, "ii*", "listselect ID POS..."},
    {"text", Kind::kText, "it", "text ID \"TEXT\""},
    {"drop", Kind::kDrop, "itt*", "drop ID \"PATH\"..."},
    {"enter", Kind::kEnter, "", "enter"},
    {"close", Kind::kClose, "", "close"},
    {"state", Kind::kState, "", "state"},
    {"shot", Kind::kShot, "t|tg|tgw", "shot \"FILE.png\" [graph [NAME]]"},
};

// Whether word k of a line (quoted or not) is what `letter` asks for.
bool fits(char letter, const std::string& word, bool quoted) {
    int n = 0;
    switch (letter) {
        case 'i': return !quoted && readInt(word, &n);
        case 'n': return readInt(word, &n) && n > 0;
        case 't': return quoted;
        case 'g': return !quoted && word == "graph";
        default: return true;  // w
    }
}

// The letter each of words 1.. of the line takes in the first of the form's shapes they fit;
// false when they fit none.
bool fitsForm(std::string_view arguments, const std::vector<std::string>& words, const std::vector<bool>& quoted,
              std::string* letters) {
    size_t start = 0;
    for (;;) {
        size_t bar = arguments.find('|', start);
        std::string_view shape = arguments.substr(start, bar == std::string_view::npos ? bar : bar - start);
        letters->clear();
        size_t k = 1;
        bool ok = true;
        for (size_t at = 0; ok && at < shape.size(); ++at) {
            if (at + 1 < shape.size() && shape[at + 1] == '*') {
                for (; k < words.size() && fits(shape[at], words[k], quoted[k]); ++k) *letters += shape[at];
                ++at;
                continue;
            }
            ok = k < words.size() && fits(shape[at], words[k], quoted[k]);
            *letters += shape[at];
            ++k;
        }
        if (ok && k == words.size()) return true;
        if (bar == std::string_view::npos) return false;
        start = bar + 1;
    }
}

// "Pulse/PM Data Files (*.dat)|*.dat|All Files (*.*)|*.*|" as a JSON list.
std::string filtersJson(const std::string& filter) {
    std::string out = "[";
    size_t at = 0;
    bool first = true;
    while (at < filter.size()) {
        size_t bar = filter.find('|', at);
        if (bar == std::string::npos) break;
        size_t bar2 = filter.find('|', bar + 1);
        std::string name = filter.substr(at, bar - at);
        std::string pattern = filter.substr(bar + 1, (bar2 == std::string::npos ? filter.size() : bar2) - bar - 1);
        if (!first) out += ",";
        first = false;
        out += "{\"name\":" + utf8(name) + ",\"pattern\":" + utf8(pattern) + "}";
        if (bar2 == std::string::npos) break;
        at = bar2 + 1;
    }
    return out + "]";
}

}  // namespace

ScriptedUi::ScriptedUi(std::vector<std::string> lines, std::ostream& log, UiServices* display)
    : lines_(std::move(lines)), log_(log), display_(display) {
    hostAddListener(this);
}

ScriptedUi::~ScriptedUi() { hostRemoveListener(this); }

bool ScriptedUi::readScript(const std::string& path, std::vector<std::string>* lines, std::string* why) {
    SmallFile file;
    std::string bytes;
    if (!file.open(path, true, why) || !file.readAll(kScriptLimit, &bytes, why)) {
        if (why->starts_with("larger than")) *why += ", more than any script of a dialog holds";
        return false;
    }
    lines->clear();
    size_t at = 0;
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos) nl = bytes.size();
        lines->push_back(bytes.substr(at, nl - at));
        at = nl + 1;
    }
    return true;
}

// ---- lines ---------------------------------------------------------------------------------
bool ScriptedUi::parse(int number, const std::string& text, Line* line, std::string* why) {
    line->number = number;
    line->words.clear();
    line->quoted.clear();
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        if (ch == '#') break;
        if (ch == '"') {
            std::string word;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word += c;
                    continue;
                }
                if (i >= text.size()) break;
                char e = text[i++];
                switch (e) {
                    case '"': word += '"'; break;
                    case '\\': word += '\\'; break;
                    case 't': word += '\t'; break;
                    case 'r': word += '\r'; break;
                    case 'n': word += '\n'; break;
                    default:
                        *why = std::string("unknown escape \\") + e + " in a text";
                        return false;
                }
            }
            if (!closed) {
                *why = "a text that does not end with \"";
                return false;
            }
            std::string bytes, bad;
            if (!utf8ToCp1252(word, &bytes, &bad)) {
                *why = "the text holds " + bad + ", which Windows-1252 cannot hold";
                return false;
            }
            line->words.push_back(std::move(bytes));
            line->quoted.push_back(true);
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
        line->words.push_back(text.substr(start, i - start));
        line->quoted.push_back(false);
    }
    return true;
}

bool ScriptedUi::nextLine(Line* line) {
    while (next_ < lines_.size()) {
        int number = static_cast<int>(next_) + 1;
        std::string why;
        if (!parse(number, lines_[next_++], line, &why)) {
            fail(number, why);
            return false;
        }
        if (!line->words.empty()) return true;
    }
    return false;
}

bool ScriptedUi::takeQueued() {
    bool took = false;
    while (failure_.empty() && next_ < lines_.size()) {
        size_t keep = next_;
        Line line;
        if (!nextLine(&line)) return took;
        if (!isQueueAction(line.words[0])) {
            next_ = keep;  // not ours: the next dialog performs it
            return took;
        }
        took = true;
        int saved = currentLine_;
        currentLine_ = line.number;
        Action action;
        if (readAction(line, &action)) applyQueued(action);
        currentLine_ = saved;
    }
    return took;
}

bool ScriptedUi::applyQueued(const Action& action) {
    OpenFileAnswer a;
    switch (action.kind) {
        case Kind::kFileCancel:
            a.status = -1;
            files_.push_back(a);
            return true;
        case Kind::kFile:
            a.path = action.texts[0];
            files_.push_back(a);
            return true;
        case Kind::kAnswer:
            answers_.push_back(action.numbers[0]);
            return true;
        default:
            assert(!"only the queue's actions are queued");
            return false;
    }
}

bool ScriptedUi::readAction(const Line& line, Action* action) {
    const auto& w = line.words;
    const Form* form = nullptr;
    for (const Form& f : kForms)
        if (w[0] == f.word) form = &f;
    if (!form) {
        fail(line.number, "unknown action \"" + cp1252ToUtf8(w[0]) + "\"");
        return false;
    }
    std::string letters;
    if (!fitsForm(form->arguments, w, line.quoted, &letters)) {
        fail(line.number, "malformed line; expected: " + std::string(form->usage));
        return false;
    }
    *action = Action{};
    action->kind = form->kind;
    action->line = line.number;
    for (size_t k = 1; k < w.size(); ++k) {
        int n = 0;
        char letter = letters[k - 1];
        if (letter == 'g') action->graph = true;
        else if ((letter == 'i' || letter == 'n') && readInt(w[k], &n)) action->numbers.push_back(n);
        else action->texts.push_back(w[k]);
    }
    return true;
}

void ScriptedUi::fail(int lineNumber, const std::string& text) {
    if (!failure_.empty()) return;
    failure_ = text;
    failureLine_ = lineNumber;
    int saved = currentLine_;
    currentLine_ = lineNumber;
    log("error", ",\"text\":" + jsonQuote(text));
    currentLine_ = saved;
}

std::string ScriptedUi::lineField() const {
    return currentLine_ > 0 ? std::to_string(currentLine_) : "null";
}

void ScriptedUi::log(const std::string& kind, const std::string& fields) {
    log_ << "{\"kind\":\"" << kind << "\",\"line\":" << lineField() << fields << "}\n";
    log_.flush();
}

void ScriptedUi::finishScript() {
    assert(!finished_ && "finishScript is called once, when the commands ran");
    finished_ = true;
    size_t keep = next_;
    Line line;
    Action action;
    int unused = 0, first = 0;
    // A line that no dialog could have performed is the script's error, dialog or none.
    while (failure_.empty() && nextLine(&line) && readAction(line, &action)) {
        if (!first) first = line.number;
        ++unused;
    }
    next_ = keep;
    if (unused) {
        int saved = currentLine_;
        currentLine_ = first;
        log("script-unused", ",\"lines\":" + std::to_string(unused));
        currentLine_ = saved;
    }
}

// ---- what the module asks for ----------------------------------------------------------------
int ScriptedUi::messageBox(void*, const std::string& text, const std::string& caption, int style) {
    if (answers_.empty()) takeQueued();
    bool queued = !answers_.empty();
    int answer = (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
    if (queued) {
        answer = answers_.front();
        answers_.pop_front();
    }
    log("message-box", ",\"text\":" + utf8(text) + ",\"caption\":" + utf8(caption) +
                           ",\"style\":" + std::to_string(style) + ",\"answer\":" + std::to_string(answer) +
                           ",\"queued\":" + (queued ? "true" : "false"));
    return answer;
}

void ScriptedUi::beep() { log("beep", ""); }

OpenFileAnswer ScriptedUi::openFile(const OpenFileRequest& request) {
    if (files_.empty()) takeQueued();
    OpenFileAnswer answer;
    answer.status = -1;
    bool queued = !files_.empty();
    if (queued) {
        answer = files_.front();
        files_.pop_front();
    }
    answer.filterIndex = request.filterIndex;
    log("open-file", ",\"title\":" + utf8(request.title) + ",\"filters\":" + filtersJson(request.filter) +
                         ",\"initial\":" + utf8(request.initialDir) + ",\"file\":" + utf8(request.fileName) +
                         ",\"answer\":" + (answer.status == 0 ? utf8(answer.path) : std::string("null")) +
                         ",\"queued\":" + (queued ? "true" : "false"));
    return answer;
}

bool ScriptedUi::runDialog(DialogSession& session) {
    const std::string title = session.templ().title;
    log("dialog-opened", ",\"title\":" + utf8(title));
    TooltipLog tooltips([&](int id) {
        const ControlState* c = session.dialog().control(id);
        log("tooltip", ",\"id\":" + std::to_string(id) + ",\"text\":" + utf8(c ? c->tooltip : ""));
    });
    session.dialog().observers.push_back(&tooltips);
    takeQueued();
    // The window comes first: it measures the dialog font, which sets the dialog units that
    // the module's initialisation may already use (placement).
    std::unique_ptr<DialogWindow> window;
    if (display_ && failure_.empty()) window = display_->openDialogWindow(session);
    session.start();
    if (window) window->sync();
    driveDialog(session, window.get());
    session.finish();
    auto& obs = session.dialog().observers;
    obs.erase(std::remove(obs.begin(), obs.end(), static_cast<DialogObserver*>(&tooltips)), obs.end());
    log("dialog-ended", ",\"title\":" + utf8(title) + ",\"result\":" + std::to_string(session.result()));
    window.reset();
    // What the module does after the dialog closed (its command, removing its graph) was caused
    // by the line that ended it; commandLineStarting() ends that.
    return true;
}

void ScriptedUi::driveDialog(DialogSession& session, DialogWindow* window) {
    while (!session.ended()) {
        if (!failure_.empty()) {
            session.userClose();
            return;
        }
        Line line;
        if (!nextLine(&line)) {
            if (failure_.empty()) {
                currentLine_ = static_cast<int>(lines_.size());
                log("script-ended", ",\"text\":\"the script ended while the dialog was open; it is cancelled\"");
            }
            session.userClose();
            return;
        }
        currentLine_ = line.number;
        Action action;
        if (!readAction(line, &action) || !perform(session, window, action)) {
            session.userClose();
            return;
        }
        if (window) window->sync();
    }
}

bool ScriptedUi::perform(DialogSession& session, DialogWindow* window, const Action& action) {
    assert(action.line > 0 && "an action is performed once readAction checked its form");
    const std::vector<int>& n = action.numbers;
    ActionError why;
    auto done = [&](bool ok) {
        if (!ok) fail(action.line, why.text);
        return ok;
    };
    switch (action.kind) {
        case Kind::kFile:
        case Kind::kFileCancel:
        case Kind::kAnswer:
            return applyQueued(action);  // taken by the next request
        case Kind::kClick:
            return done(session.userClick(n[0], &why));
        case Kind::kCheck: {
            const ControlState* c = session.dialog().control(n[0]);
            if (c && c->kind != ControlKind::kCheckBox && c->kind != ControlKind::kAutoCheckBox &&
                c->kind != ControlKind::kAutoRadio) {
                fail(action.line, "control " + std::to_string(n[0]) + " is not a check box or radio button");
                return false;
            }
            return done(session.userClick(n[0], &why));
        }
        case Kind::kSelect:
            return done(session.userSelect(n[0], n[1], &why));
        case Kind::kListSelect:
            return done(session.userListSelect(n[0], std::vector<int>(n.begin() + 1, n.end()), &why));
        case Kind::kText:
            return done(session.userType(n[0], action.texts[0], &why));
        case Kind::kDrop:
            return done(session.userDrop(n[0], action.texts, &why));
        case Kind::kEnter:
            if (!session.userEnter()) log("key", ",\"key\":\"enter\",\"handled\":false");
            return true;
        case Kind::kClose:
            session.userClose();
            return true;
        case Kind::kState: {
            const HostDialog& d = session.dialog();
            log("state", ",\"title\":" + utf8(d.tpl->title) + ",\"focus\":" + std::to_string(d.focus) +
                             ",\"controls\":" + session.stateJson());
            return true;
        }
        case Kind::kShot:
            return performShot(window, action);
    }
    return false;
}

// A picture of the dialog, or of a graph window (no name: the graph shown last). A picture that
// cannot be made is logged with why; the script goes on.
bool ScriptedUi::performShot(DialogWindow* window, const Action& action) {
    std::string path = cp1252ToUtf8(action.texts[0]), reason, name;
    if (action.graph) {
        const auto& windows = hostExperiment().windows;
        name = action.texts.size() > 1 ? action.texts[1] : windows.empty() ? "" : windows.back().name;
    }
    bool ok = action.graph ? !name.empty() && shotGraph(name, path, &reason)
                           : window ? window->shot(path, &reason) : false;
    if (action.graph && name.empty()) reason = "no graph window is open";
    if (!action.graph && !window) reason = "pictures need the windows of a display (built with Qt)";
    if (ok) log("shot", ",\"file\":" + jsonQuote(path));
    else log("shot", ",\"file\":" + jsonQuote(path) + ",\"made\":false,\"why\":" + jsonQuote(reason));
    return true;
}

// ---- what the host did ---------------------------------------------------------------------
namespace {
std::string wavesJson(const HostWindow& window) {
    std::string out = "[";
    for (size_t i = 0; i < window.traces.size(); ++i) {
        if (i) out += ",";
        out += utf8(window.traces[i].wave->name);
    }
    return out + "]";
}
}  // namespace

// The display's windows follow the graphs themselves (they listen to the experiment too).
void ScriptedUi::graphShown(const HostWindow& window) {
    log("graph-shown", ",\"name\":" + utf8(window.name) + ",\"title\":" + utf8(window.title) +
                           ",\"waves\":" + wavesJson(window));
}

void ScriptedUi::graphKilled(const std::string& name) { log("graph-killed", ",\"name\":" + utf8(name)); }

void ScriptedUi::commandExecuted(const std::string& line, int result) {
    log("command", ",\"text\":" + utf8(line) + ",\"result\":" + std::to_string(result));
}

void ScriptedUi::clipboardSet(const std::string& text) { log("clipboard", ",\"text\":" + utf8(text)); }

void ScriptedUi::commandLineInserted(const std::string& text) {
    log("command-line", ",\"text\":" + utf8(text));
}

bool ScriptedUi::shotGraph(const std::string& name, const std::string& path, std::string* why) {
    if (display_) return display_->shotGraph(name, path, why);
    return UiServices::shotGraph(name, path, why);
}

void ScriptedUi::processEvents() {
    if (display_) display_->processEvents();
}

int ScriptedUi::logPixelsY() { return display_ ? display_->logPixelsY() : UiServices::logPixelsY(); }
ScreenRect ScriptedUi::mainWindowRect() {
    return display_ ? display_->mainWindowRect() : UiServices::mainWindowRect();
}
ScreenRect ScriptedUi::screenRect() { return display_ ? display_->screenRect() : UiServices::screenRect(); }
