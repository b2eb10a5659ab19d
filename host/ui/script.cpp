// The scripted user: script lines, queued answers, the JSON log.
#include "host/ui/script.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "host/encoding.h"
#include "host/runtime.h"
#include "host/ui/dialog_session.h"

namespace {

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
        applyQueued(line);
        currentLine_ = saved;
    }
    return took;
}

bool ScriptedUi::applyQueued(const Line& line) {
    const auto& w = line.words;
    int n = 0;
    if (w[0] == "file-cancel" && w.size() == 1) {
        OpenFileAnswer a;
        a.status = -1;
        files_.push_back(a);
    } else if (w[0] == "file" && w.size() == 2 && line.quoted[1]) {
        OpenFileAnswer a;
        a.path = w[1];
        files_.push_back(a);
    } else if (w[0] == "answer" && w.size() == 2 && readInt(w[1], &n) && n > 0) {
        answers_.push_back(n);
    } else {
        fail(line.number, "malformed line; expected: " +
                              std::string(w[0] == "answer" ? "answer N" : w[0] == "file" ? "file \"PATH\"" : "file-cancel"));
        return false;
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
    size_t keep = next_;
    Line line;
    int unused = 0, first = 0;
    while (failure_.empty() && nextLine(&line)) {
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
    int answer = (style & 0xF) == kMbYesNo ? kIdYes : (style & 0xF) == kMbOkCancel ? kIdOk : kIdOk;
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
    while (!session.ended()) {
        if (!failure_.empty()) {
            session.userClose();
            break;
        }
        Line line;
        if (!nextLine(&line)) {
            if (failure_.empty()) {
                currentLine_ = static_cast<int>(lines_.size());
                log("script-ended", ",\"text\":\"the script ended while the dialog was open; it is cancelled\"");
            }
            session.userClose();
            break;
        }
        currentLine_ = line.number;
        if (!perform(session, window.get(), line)) {
            session.userClose();
            break;
        }
        if (window) window->sync();
    }
    session.finish();
    auto& obs = session.dialog().observers;
    obs.erase(std::remove(obs.begin(), obs.end(), static_cast<DialogObserver*>(&tooltips)), obs.end());
    log("dialog-ended", ",\"title\":" + utf8(title) + ",\"result\":" + std::to_string(session.result()));
    window.reset();
    // What the module does after the dialog closed (its command, removing its graph) was caused
    // by the line that ended it; commandLineStarting() ends that.
    return true;
}

bool ScriptedUi::perform(DialogSession& session, DialogWindow* window, const Line& line) {
    const auto& w = line.words;
    const std::string& action = w[0];
    auto malformed = [&](const char* form) {
        fail(line.number, "malformed line; expected: " + std::string(form));
        return false;
    };
    auto idAt = [&](size_t k, int* id) { return k < w.size() && !line.quoted[k] && readInt(w[k], id); };
    ActionError why;
    auto done = [&](bool ok) {
        if (!ok) fail(line.number, why.text);
        return ok;
    };
    int id = 0;
    if (isQueueAction(action)) return applyQueued(line);  // taken by the next request
    if (action == "click") {
        if (w.size() != 2 || !idAt(1, &id)) return malformed("click ID");
        return done(session.userClick(id, &why));
    }
    if (action == "check") {
        if (w.size() != 2 || !idAt(1, &id)) return malformed("check ID");
        const ControlState* c = session.dialog().control(id);
        if (c && c->kind != ControlKind::kCheckBox && c->kind != ControlKind::kAutoCheckBox &&
            c->kind != ControlKind::kAutoRadio) {
            fail(line.number, "control " + std::to_string(id) + " is not a check box or radio button");
            return false;
        }
        return done(session.userClick(id, &why));
    }
    if (action == "select") {
        int pos = 0;
        if (w.size() != 3 || !idAt(1, &id) || !idAt(2, &pos)) return malformed("select ID POS");
        return done(session.userSelect(id, pos, &why));
    }
    if (action == "listselect") {
        if (w.size() < 2 || !idAt(1, &id)) return malformed("listselect ID POS...");
        std::vector<int> positions;
        for (size_t k = 2; k < w.size(); ++k) {
            int pos = 0;
            if (!idAt(k, &pos)) return malformed("listselect ID POS...");
            positions.push_back(pos);
        }
        return done(session.userListSelect(id, positions, &why));
    }
    if (action == "text") {
        if (w.size() != 3 || !idAt(1, &id) || !line.quoted[2]) return malformed("text ID \"TEXT\"");
        return done(session.userType(id, w[2], &why));
    }
    if (action == "drop") {
        if (w.size() < 3 || !idAt(1, &id)) return malformed("drop ID \"PATH\"...");
        std::vector<std::string> paths;
        for (size_t k = 2; k < w.size(); ++k) {
            if (!line.quoted[k]) return malformed("drop ID \"PATH\"...");
            paths.push_back(w[k]);
        }
        return done(session.userDrop(id, paths, &why));
    }
    if (action == "enter") {
        if (w.size() != 1) return malformed("enter");
        if (!session.userEnter()) log("key", ",\"key\":\"enter\",\"handled\":false");
        return true;
    }
    if (action == "close") {
        if (w.size() != 1) return malformed("close");
        session.userClose();
        return true;
    }
    if (action == "state") {
        if (w.size() != 1) return malformed("state");
        const HostDialog& d = session.dialog();
        log("state", ",\"title\":" + utf8(d.tpl->title) + ",\"focus\":" + std::to_string(d.focus) +
                         ",\"controls\":" + session.stateJson());
        return true;
    }
    if (action == "shot") {
        // shot "F" | shot "F" graph | shot "F" graph NAME (no name: the graph shown last)
        bool graph = (w.size() == 3 || w.size() == 4) && !line.quoted[2] && w[2] == "graph";
        if (!((w.size() == 2 || graph) && line.quoted[1])) return malformed("shot \"FILE.png\" [graph [NAME]]");
        std::string path = cp1252ToUtf8(w[1]), reason, name;
        if (graph) {
            const auto& windows = hostExperiment().windows;
            name = w.size() == 4 ? w[3] : windows.empty() ? "" : windows.back().name;
        }
        bool ok = graph ? !name.empty() && shotGraph(name, path, &reason)
                        : window ? window->shot(path, &reason) : false;
        if (graph && name.empty()) reason = "no graph window is open";
        if (!graph && !window) reason = "pictures need the windows of a display (built with Qt)";
        if (ok) log("shot", ",\"file\":" + jsonQuote(path));
        else log("shot", ",\"file\":" + jsonQuote(path) + ",\"made\":false,\"why\":" + jsonQuote(reason));
        return true;
    }
    fail(line.number, "unknown action \"" + cp1252ToUtf8(action) + "\"");
    return false;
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
