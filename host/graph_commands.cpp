// The graph commands, with Igor's names and forms: each parses its command once into the typed
// settings of the window record (host/graph_model.h) and tells the windows.
//   Display [/K=k /N=name /W=(l,t,r,b) /L/B/R/T] [wave [, wave]...] [as "title"]
//   AppendToGraph [/W=name /L/B/R/T] wave [, wave]...
//   RemoveFromGraph [/W=name /Z] trace [, trace]...
//   ModifyGraph [/W=name /Z] keyword[(trace|axis)]=value [, ...]
//   SetAxis [/W=name /Z] axis [,] low, high  |  SetAxis/A [axis]
//   Label [/W=name /Z] axis [,] "text"
//   Legend / TextBox [/C /N=name /K /J /F=f /A=anchor /X=x /Y=y /W=name] ["text"]
//   AppendText [/N=name /NOCR /W=name] "text"
//   KillWindow [/Z] name
//   SavePICT [/O /WIN=name /W=(l,t,r,b) /B=dpi /E=-5] as "file.png"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/expr.h"
#include "host/functions.h"
#include "host/module_loader.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/ui.h"
#include "host/xop.h"

namespace {

CommandState& cmd() { return *hostCurrentCommand(); }

int syntax(const std::string& form) {
    hostNoteErrorDetail(form);
    return kHostSyntax;
}

// ---- names -------------------------------------------------------------------------------------
// A window's name must be a standard name that no command, function or procedure keyword has, as
// Igor requires: the recreation macro is named after it and must run.
std::string windowNameProblem(const std::string& name) {
    if (!isStandardName(name))
        return name.size() > 31 ? "a window name has at most 31 characters" : "not a standard name";
    for (const std::string& b : hostBuiltinNames())
        if (sameIgorName(b, name)) return "the name of a command";
    if (isIgorProcedureWord(name)) return "a keyword of Igor's procedures";
    if (hostFindFunction(name)) return "the name of a function";
    for (const ModuleOperation& op : hostModuleInfo().operations)
        if (sameIgorName(op.name, name)) return "the name of one of the module's operations";
    return {};
}

// The name itself when free, else with the first number that makes it free, cut to stay within
// 31 characters (Igor's /N= of a name in use).
std::string uniqueWindowName(const std::string& base) {
    if (!hostFindWindow(base)) return base;
    for (int i = 0;; ++i) {
        std::string number = std::to_string(i);
        std::string n = base.substr(0, 31 - number.size()) + number;
        if (!hostFindWindow(n)) return n;
    }
}

// ---- flags -------------------------------------------------------------------------------------
// The value of /W=(left,top,right,bottom), after the flag letter.
int boxFlag(double* left, double* top, double* right, double* bottom) {
    constexpr const char* kForm = "/W=(left,top,right,bottom)";
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    if (!hostConsumeSymbol('(')) return syntax(kForm);
    double* box[4] = {left, top, right, bottom};
    CommandState& c = cmd();
    c.inFlags = false;  // full expressions inside the parentheses
    for (int i = 0; i < 4; ++i) {
        if (i && !hostConsumeSymbol(',')) return syntax(kForm);
        if (int err = hostGetNumber(box[i])) return err;
        if (!std::isfinite(*box[i])) {
            hostNoteErrorDetail("/W=(left,top,right,bottom) takes finite numbers");
            return kHostBadParam;
        }
    }
    c.inFlags = true;
    if (!hostConsumeSymbol(')')) return syntax(kForm);
    return 0;
}

// A flag letter that the next character continues into a word (/WIN, /NOCR): consumed when it does.
bool flagWord(std::string_view rest) {
    CommandState& c = cmd();
    if (c.end - c.pos < rest.size()) return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(c.text[c.pos + i])) != rest[i]) return false;
    if (c.pos + rest.size() < c.end && isIdentChar(c.text[c.pos + rest.size()])) return false;
    c.pos += rest.size();
    return true;
}

// /L /B /R /T: the standard axes of the traces a command adds; a free axis (/L=name) is refused.
int axisFlag(int letter, AxisSide* xAxis, AxisSide* yAxis) {
    if (hostPeekSymbol() == '=') {
        hostNoteErrorDetail("free axes (/" + std::string(1, static_cast<char>(letter)) +
                            "=name) are not supported; /L /R /B /T choose the standard axes");
        return kHostBadParam;
    }
    if (letter == 'L') *yAxis = AxisSide::kLeft;
    if (letter == 'R') *yAxis = AxisSide::kRight;
    if (letter == 'B') *xAxis = AxisSide::kBottom;
    if (letter == 'T') *xAxis = AxisSide::kTop;
    return 0;
}

// /W=name: the graph a command works on (empty: the top one).
int graphFlag(std::string* name) { return hostFlagName(name); }

// The flags of a command that changes a graph: /W=name (else the top graph) and /Z (no error for
// what the graph lacks).
int targetFlags(std::string* target, bool* quiet) {
    for (;;) {
        int f = hostNextFlag("WZ");
        if (f == 0) return 0;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'Z') *quiet = true;
        else if (int err = graphFlag(target)) return err;
    }
}

int findGraph(const std::string& name, HostWindow** win) {
    *win = hostTargetGraph(name);
    if (*win) return 0;
    hostNoteErrorDetail(name.empty() ? "there is no graph" : name);
    return kHostNoSuchWindow;
}

// At the keyword "as" that comes before a window's title or a file name; consumes it.
bool atAs() {
    CommandState& c = cmd();
    c.skipBlanks();
    bool at = c.end - c.pos >= 2 && std::tolower(static_cast<unsigned char>(c.text[c.pos])) == 'a' &&
              std::tolower(static_cast<unsigned char>(c.text[c.pos + 1])) == 's' &&
              (c.pos + 2 >= c.end || c.text[c.pos + 2] == ' ' || c.text[c.pos + 2] == '"');
    if (at) c.pos += 2;
    return at;
}

// ---- traces ------------------------------------------------------------------------------------
// The waves of a wave list ("w, :a:w2, root:'b c'"), until the end or "as".
int waveList(std::vector<HostWave*>* waves) {
    CommandState& c = cmd();
    do {
        std::string raw, name;
        HostFolder* folder = nullptr;
        c.skipBlanks();
        size_t at = c.pos;
        {
            Evaluator ev(c);
            if (int err = ev.pathText(raw)) return err;
        }
        if (int err = resolveObjectPath(raw, &folder, &name)) return err;
        HostWave* w = folder->wave(name);
        if (!w) {
            hostNoteErrorDetailAt(raw, at);
            return kHostNoSuchWave;
        }
        waves->push_back(w);
        c.skipBlanks();
        if (c.end - c.pos >= 3 && c.text.compare(c.pos, 2, "vs") == 0 && c.text[c.pos + 2] == ' ') {
            hostNoteErrorDetail("XY pairs (wave vs xwave) are not supported; the waves' X scaling gives X");
            return kHostBadParam;
        }
    } while (hostConsumeSymbol(','));
    return 0;
}

// A trace's name as commands give it: "w", "'my wave'", "w#1".
int traceName(std::string* name) {
    char buf[256];
    if (int err = hostGetName(buf, sizeof buf, 1)) return err;
    *name = buf;
    CommandState& c = cmd();
    if (c.peek() == '#') {
        size_t start = c.pos++;
        while (std::isdigit(static_cast<unsigned char>(c.peek()))) ++c.pos;
        if (c.pos == start + 1) return syntax("trace#instance");
        *name += c.text.substr(start, c.pos - start);
    }
    return 0;
}

// Igor renumbers the instances of a wave's traces when one of them goes.
void renameTraces(HostWindow& win) {
    std::vector<GraphTrace> traces = std::move(win.traces);
    win.traces.clear();
    for (GraphTrace& t : traces) {
        TraceStyle style = t.style;
        AxisSide x = t.xAxis, y = t.yAxis;
        GraphTrace& again = win.append(t.wave, x, y);
        again.style = style;
    }
}

// ---- Display, AppendToGraph, RemoveFromGraph ---------------------------------------------------
int cmdDisplay() {
    HostWindow win;
    std::string name;
    AxisSide xAxis = AxisSide::kBottom, yAxis = AxisSide::kLeft;
    for (;;) {
        int f = hostNextFlag("KNWLBRT");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'K') {
            double k = 0;
            if (int err = hostFlagNumber(&k)) return err;
            if (!hostIntArgument(k, &win.killMode)) return kHostBadParam;
            if (win.killMode < 0 || win.killMode > 3) {
                hostNoteErrorDetail("/K takes 0 to 3");
                return kHostBadParam;
            }
        } else if (f == 'N') {
            if (int err = hostFlagName(&name)) return err;
            if (std::string why = windowNameProblem(name); !why.empty()) {
                hostNoteErrorDetail("/N=" + name + ": " + why);
                return kHostBadName;
            }
        } else if (f == 'W') {
            if (int err = boxFlag(&win.left, &win.top, &win.right, &win.bottom)) return err;
        } else if (int err = axisFlag(f, &xAxis, &yAxis)) {
            return err;
        }
    }
    bool titled = atAs();
    std::vector<HostWave*> waves;
    if (!titled && hostPeekSymbol() != 0)
        if (int err = waveList(&waves)) return err;
    if (titled || atAs())
        if (int err = hostGetStringValue(&win.title)) return err;
    if (int err = hostAtEnd()) return err;
    for (HostWave* w : waves) win.append(w, xAxis, yAxis);
    if (name.empty()) {
        for (int i = 0;; ++i) {
            std::string n = "Graph" + std::to_string(i);
            if (!hostFindWindow(n)) {
                win.name = n;
                break;
            }
        }
    } else {
        win.name = uniqueWindowName(name);
    }
    if (win.title.empty()) win.title = win.name;
    hostShowGraph(std::move(win));
    return 0;
}

int cmdAppendToGraph() {
    std::string target;
    AxisSide xAxis = AxisSide::kBottom, yAxis = AxisSide::kLeft;
    for (;;) {
        int f = hostNextFlag("WLBRTQ");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'W') {
            if (int err = graphFlag(&target)) return err;
        } else if (f != 'Q') {
            if (int err = axisFlag(f, &xAxis, &yAxis)) return err;
        }
    }
    std::vector<HostWave*> waves;
    if (int err = waveList(&waves)) return err;
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    for (HostWave* w : waves) win->append(w, xAxis, yAxis);
    hostGraphChanged(*win);
    return 0;
}

int cmdRemoveFromGraph() {
    std::string target;
    bool quiet = false;
    if (int err = targetFlags(&target, &quiet)) return err;
    std::vector<std::string> names;
    do {
        std::string n;
        if (int err = traceName(&n)) return err;
        names.push_back(n);
    } while (hostConsumeSymbol(','));
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    for (const std::string& n : names) {
        if (!win->trace(n) && !quiet) {
            hostNoteErrorDetail("no trace " + n + " in " + win->name);
            return kHostBadParam;
        }
    }
    std::erase_if(win->traces, [&](const GraphTrace& t) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameIgorName(t.name, n); });
    });
    renameTraces(*win);
    hostGraphChanged(*win);
    return 0;
}

// ---- ModifyGraph -------------------------------------------------------------------------------
struct Setting {
    const GraphKeyword* keyword = nullptr;
    std::string target;      // a trace or an axis; empty: all of them
    int index = -1;          // keyword[index]: a trace by its position
    double number = 0;
    GraphRgb rgb;
    size_t at = 0;           // where it starts, for messages
};

int rgbValue(GraphRgb* rgb) {
    constexpr const char* kForm = "rgb=(red, green, blue[, alpha]), each 0 to 65535";
    if (!hostConsumeSymbol('(')) return syntax(kForm);
    double v[4] = {0, 0, 0, 65535};
    int n = 0;
    do {
        if (n == 4) return syntax(kForm);
        if (int err = hostGetNumber(&v[n])) return err;
        if (!(v[n] >= 0 && v[n] <= 65535) || v[n] != std::floor(v[n])) {
            hostNoteErrorDetail(kForm);
            return kHostBadParam;
        }
        ++n;
    } while (hostConsumeSymbol(','));
    if (n < 3 || !hostConsumeSymbol(')')) return syntax(kForm);
    *rgb = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
            static_cast<uint16_t>(v[3])};
    return 0;
}

bool isRgb(const GraphKeyword& k) {
    return k.scope == KeywordScope::kTrace && std::holds_alternative<GraphRgb TraceStyle::*>(k.trace);
}
bool isInteger(const GraphKeyword& k) {
    return k.scope == KeywordScope::kTrace ? std::holds_alternative<int TraceStyle::*>(k.trace)
                                           : std::holds_alternative<int AxisStyle::*>(k.axis);
}

// keyword[(target)|[index]]=value
int readSetting(Setting* s) {
    CommandState& c = cmd();
    c.skipBlanks();
    s->at = c.pos;
    char word[256];
    if (int err = hostGetName(word, sizeof word, 0)) return err;
    s->keyword = findGraphKeyword(word);
    if (!s->keyword) {
        hostNoteErrorDetailAt("ModifyGraph knows no keyword \"" + std::string(word) + "\" (it knows " +
                                  graphKeywordList() + ")",
                              s->at);
        return kHostBadParam;
    }
    if (hostConsumeSymbol('(')) {
        if (int err = traceName(&s->target)) return err;
        if (!hostConsumeSymbol(')')) return syntax(std::string(word) + "(name)=value");
    } else if (s->keyword->scope == KeywordScope::kTrace && hostConsumeSymbol('[')) {
        double index = 0;
        if (int err = hostGetNumber(&index)) return err;
        if (!hostIntArgument(index, &s->index) || s->index < 0) return kHostBadParam;
        if (!hostConsumeSymbol(']')) return syntax(std::string(word) + "[index]=value");
    }
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    if (isRgb(*s->keyword)) return rgbValue(&s->rgb);
    if (int err = hostGetNumber(&s->number)) return err;
    const GraphKeyword& k = *s->keyword;
    if (!(s->number >= k.min && s->number <= k.max) || (isInteger(k) && s->number != std::floor(s->number))) {
        hostNoteErrorDetailAt(std::string(k.name) + " takes " + (isInteger(k) ? "whole numbers " : "") +
                                  graphNumberText(k.min) + " to " + graphNumberText(k.max),
                              s->at);
        return kHostBadParam;
    }
    return 0;
}

template <class Style, class Field>
void setField(const Field& field, Style& style, const Setting& s) {
    std::visit(
        [&](auto member) {
            auto& v = style.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, GraphRgb>) v = s.rgb;
            else v = static_cast<T>(s.number);
        },
        field);
}

// Where a setting applies: the traces or axes it names, all of them when it names none.
int settingTargets(HostWindow& win, const Setting& s, bool quiet, std::vector<TraceStyle*>* traces,
                   std::vector<AxisStyle*>* axes) {
    if (s.keyword->scope == KeywordScope::kAxis) {
        if (s.target.empty()) {
            for (GraphAxis& a : win.axes) axes->push_back(&a.style);
            return 0;
        }
        AxisSide side;
        if (!axisFromName(s.target, &side)) {
            if (quiet) return 0;
            hostNoteErrorDetailAt("no axis \"" + s.target + "\" in " + win.name +
                                      " (the axes are left, bottom, right and top)",
                                  s.at);
            return kHostBadParam;
        }
        axes->push_back(&axisOf(win.axes, side).style);
        return 0;
    }
    if (s.index >= 0) {
        if (static_cast<size_t>(s.index) < win.traces.size()) traces->push_back(&win.traces[s.index].style);
        else if (!quiet) {
            hostNoteErrorDetailAt(win.name + " has " + std::to_string(win.traces.size()) + " traces", s.at);
            return kHostBadIndex;
        }
        return 0;
    }
    if (s.target.empty()) {
        for (GraphTrace& t : win.traces) traces->push_back(&t.style);
        return 0;
    }
    if (GraphTrace* t = win.trace(s.target)) traces->push_back(&t->style);
    else if (!quiet) {
        hostNoteErrorDetailAt("no trace " + s.target + " in " + win.name, s.at);
        return kHostBadParam;
    }
    return 0;
}

int cmdModifyGraph() {
    std::string target;
    bool quiet = false;
    if (int err = targetFlags(&target, &quiet)) return err;
    std::vector<Setting> settings;
    do {
        Setting s;
        if (int err = readSetting(&s)) return err;
        settings.push_back(s);
    } while (hostConsumeSymbol(','));
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    // Every target is checked before anything changes: a command that fails changes nothing.
    std::vector<std::pair<std::vector<TraceStyle*>, std::vector<AxisStyle*>>> targets(settings.size());
    for (size_t i = 0; i < settings.size(); ++i)
        if (int err = settingTargets(*win, settings[i], quiet, &targets[i].first, &targets[i].second)) return err;
    for (size_t i = 0; i < settings.size(); ++i) {
        for (TraceStyle* t : targets[i].first) setField(settings[i].keyword->trace, *t, settings[i]);
        for (AxisStyle* a : targets[i].second) setField(settings[i].keyword->axis, *a, settings[i]);
    }
    hostGraphChanged(*win);
    return 0;
}

// ---- SetAxis and Label -------------------------------------------------------------------------
int axisArgument(AxisSide* side) {
    cmd().skipBlanks();
    size_t at = cmd().pos;
    char buf[256];
    if (int err = hostGetName(buf, sizeof buf, 0)) return err;
    if (axisFromName(buf, side)) return 0;
    hostNoteErrorDetailAt("no axis \"" + std::string(buf) + "\" (the axes are left, bottom, right and top)", at);
    return kHostBadParam;
}

int cmdSetAxis() {
    std::string target;
    bool autoscale = false;
    for (;;) {
        int f = hostNextFlag("AWZ");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'A') autoscale = true;
        if (f == 'W')
            if (int err = graphFlag(&target)) return err;
    }
    AxisSide side = AxisSide::kLeft;
    bool one = !autoscale || hostPeekSymbol() != 0;
    if (one)
        if (int err = axisArgument(&side)) return err;
    double low = 0, high = 0;
    if (!autoscale) {
        hostConsumeSymbol(',');  // Igor writes "SetAxis left -1,1"; the comma is allowed
        if (int err = hostGetNumber(&low)) return err;
        if (!hostConsumeSymbol(',')) return syntax("SetAxis axis, low, high");
        if (int err = hostGetNumber(&high)) return err;
        if (!std::isfinite(low) || !std::isfinite(high) || low == high) {
            hostNoteErrorDetail("SetAxis needs two different finite ends");
            return kHostBadParam;
        }
    }
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    for (int i = 0; i < kAxisCount; ++i) {
        if (one && static_cast<AxisSide>(i) != side) continue;
        GraphAxis& a = win->axes[i];
        a.manual = !autoscale;
        a.low = low;
        a.high = high;
    }
    hostGraphChanged(*win);
    return 0;
}

int cmdLabel() {
    std::string target;
    bool quiet = false;
    if (int err = targetFlags(&target, &quiet)) return err;
    AxisSide side;
    if (int err = axisArgument(&side)) return err;
    hostConsumeSymbol(',');
    std::string text;
    if (int err = hostGetStringValue(&text)) return err;
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    axisOf(win->axes, side).label = text;
    hostGraphChanged(*win);
    return 0;
}

// ---- annotations -------------------------------------------------------------------------------
std::string freeAnnotationName(HostWindow& win) {
    for (int i = 0;; ++i) {
        std::string n = "text" + std::to_string(i);
        if (!win.annotation(n)) return n;
    }
}

// Legend and TextBox: make, change (/C) or kill (/K) one annotation.
int annotate(bool legend) {
    std::string target, name, anchor;
    bool change = false, kill = false;
    std::optional<int> frame;
    std::optional<double> x, y;
    for (;;) {
        int f = hostNextFlag("CNKJFAXYW");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        double v = 0;
        int err = 0;
        switch (f) {
            case 'C': change = true; break;
            case 'K': kill = true; break;
            case 'J': break;  // Igor's own macros write it; it changes nothing here
            case 'N': err = hostFlagName(&name); break;
            case 'W': err = graphFlag(&target); break;
            case 'A':
                err = hostFlagName(&anchor);
                for (char& ch : anchor) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (!err && !isAnnotationAnchor(anchor)) {
                    hostNoteErrorDetail("/A takes L, M or R and then T, C or B: /A=RT");
                    err = kHostBadParam;
                }
                break;
            case 'F':
                err = hostFlagNumber(&v);
                if (!err && v != 0 && v != 1 && v != 2) {
                    hostNoteErrorDetail("/F takes 0 (no frame), 1 (underline) or 2 (box)");
                    err = kHostBadParam;
                }
                frame = static_cast<int>(v);
                break;
            case 'X':
            case 'Y':
                err = hostFlagNumber(&v);
                if (!err && !(v >= -200 && v <= 200)) {
                    hostNoteErrorDetail("/X and /Y take -200 to 200 percent");
                    err = kHostBadParam;
                }
                (f == 'X' ? x : y) = v;
                break;
            default: break;
        }
        if (err) return err;
    }
    std::optional<std::string> text;
    if (hostPeekSymbol() != 0) {
        std::string t;
        if (int err = hostGetStringValue(&t)) return err;
        text = t;
    }
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    if (kill) {
        if (name.empty()) return syntax(std::string(legend ? "Legend" : "TextBox") + "/K/N=name");
        std::erase_if(win->annotations, [&](const GraphAnnotation& a) { return sameIgorName(a.name, name); });
        hostGraphChanged(*win);
        return 0;
    }
    if (!name.empty() && !isStandardName(name)) {
        hostNoteErrorDetail("/N=" + name);
        return kHostBadName;
    }
    GraphAnnotation* a = name.empty() ? nullptr : win->annotation(name);
    if (a && !change) {
        hostNoteErrorDetail("the annotation " + name + " exists; /C changes it");
        return kHostNameInUse;
    }
    if (!a) {
        if (!legend && !text) return syntax("TextBox \"text\"");
        GraphAnnotation fresh;
        fresh.name = name.empty() ? freeAnnotationName(*win) : name;
        fresh.legend = legend;
        win->annotations.push_back(fresh);
        a = &win->annotations.back();
    }
    if (text) a->text = *text;
    if (frame) a->frame = *frame;
    if (!anchor.empty()) a->anchor = anchor;
    if (x) a->x = *x;
    if (y) a->y = *y;
    hostGraphChanged(*win);
    return 0;
}

int cmdAppendText() {
    std::string target, name;
    bool sameLine = false;
    for (;;) {
        int f = hostNextFlag("NW");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'N' && flagWord("OCR")) sameLine = true;
        else if (f == 'N') {
            if (int err = hostFlagName(&name)) return err;
        } else if (int err = graphFlag(&target)) {
            return err;
        }
    }
    std::string text;
    if (int err = hostGetStringValue(&text)) return err;
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    GraphAnnotation* a = name.empty() ? (win->annotations.empty() ? nullptr : &win->annotations.back())
                                      : win->annotation(name);
    if (!a) {
        hostNoteErrorDetail(name.empty() ? win->name + " has no annotation" : "no annotation " + name + " in " + win->name);
        return kHostBadParam;
    }
    if (a->legend && a->text.empty()) {
        std::vector<std::string> names;
        for (const GraphTrace& t : win->traces) names.push_back(t.name);
        a->text = defaultLegendText(names);
    }
    a->text += (sameLine || a->text.empty() ? "" : "\r") + text;
    hostGraphChanged(*win);
    return 0;
}

// ---- KillWindow and SavePICT -------------------------------------------------------------------
int cmdKillWindow() {
    bool quiet = false;
    for (;;) {
        int f = hostNextFlag("Z");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        quiet = true;
    }
    char buf[256];
    if (int err = hostGetName(buf, sizeof buf, 0)) return err;
    if (int err = hostAtEnd()) return err;
    if (!hostKillGraph(buf)) {
        if (quiet) return 0;
        hostNoteErrorDetail(buf);
        return kHostNoSuchWindow;
    }
    return 0;
}

// The size is /W's box in points, else the window's; /B sets the pixels per inch (96). Without
// /O an existing file is an error.
int cmdSavePict() {
    bool overwrite = false, sized = false;
    std::string target;
    double left = 0, top = 0, right = 0, bottom = 0, dpi = 96;
    for (;;) {
        int f = hostNextFlag("OWEB");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'O') {
            overwrite = true;
        } else if (f == 'W' && flagWord("IN")) {
            if (int err = graphFlag(&target)) return err;
        } else if (f == 'W') {
            if (int err = boxFlag(&left, &top, &right, &bottom)) return err;
            sized = true;
        } else if (f == 'E') {
            double format = 0;
            if (int err = hostFlagNumber(&format)) return err;
            if (format != -5) {
                hostNoteErrorDetail("/E=-5 (PNG) is the one picture format");
                return kHostBadParam;
            }
        } else if (f == 'B') {
            if (int err = hostFlagNumber(&dpi)) return err;
            if (!(dpi >= 18 && dpi <= 1200)) {
                hostNoteErrorDetail("/B takes 18 to 1200 pixels per inch");
                return kHostBadParam;
            }
        }
    }
    if (!atAs()) return syntax("SavePICT needs a file: SavePICT/WIN=Graph0 as \"graph.png\"");
    std::string path;
    if (int err = hostGetStringValue(&path)) return err;
    if (int err = hostAtEnd()) return err;
    HostWindow* win = nullptr;
    if (int err = findGraph(target, &win)) return err;
    double width = right - left, height = bottom - top;
    if (!sized) hostGraphSize(*win, &width, &height);
    if (!(width >= 1 && height >= 1)) {
        hostNoteErrorDetail("/W=(left,top,right,bottom) needs right > left and bottom > top");
        return kHostBadParam;
    }
    // The command holds Windows-1252; the file system wants its own bytes.
    const std::string file = hostFileSystemName(path);
    std::error_code ec;
    if (!overwrite && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
        hostNoteErrorDetail(path + " exists; /O replaces it");
        return kHostFileError;
    }
    int pxWidth = static_cast<int>(std::lround(width * dpi / 72));
    int pxHeight = static_cast<int>(std::lround(height * dpi / 72));
    std::string why;
    if (!hostPaintGraph(*win, file, pxWidth, pxHeight, &why, dpi / 96)) {
        hostNoteErrorDetail(hostTextFromFileSystem(why));
        return kHostFileError;
    }
    return 0;
}

// ---- the table -----------------------------------------------------------------------------------
struct GraphCommand {
    const char* name;
    int (*run)();
    const char* help;  // its form, then what it does
};

const GraphCommand kGraphCommands[] = {
    {"Display", cmdDisplay,
     "Display [/K=k /N=name /W=(l,t,r,b) /L/B/R/T] [wave [, wave]...] [as \"title\"]: a new graph of the "
     "waves against their X scaling (/R, /T: on the right or top axis; /K=1 closes without asking, 2 "
     "cannot be closed, 3 hides)"},
    {"AppendToGraph", cmdAppendToGraph,
     "AppendToGraph [/W=name /L/B/R/T] wave [, wave]...: more traces in the top graph (or /W's)"},
    {"RemoveFromGraph", cmdRemoveFromGraph,
     "RemoveFromGraph [/W=name /Z] trace [, trace]...: takes traces out (a wave's second trace is "
     "wave#1)"},
    {"ModifyGraph", cmdModifyGraph,
     "ModifyGraph [/W=name /Z] keyword[(trace or axis)]=value [, ...]: per trace mode=0-8 (lines, "
     "sticks, dots, markers, lines and markers, bars, city scape, fill to zero, sticks and markers), "
     "marker=n, lSize=points, lStyle=0-17, rgb=(r,g,b), msize=points; per axis log=0|1, grid=0|1|2, "
     "zero=0|1|2..., lblPos=points; without (name) for all traces or axes"},
    {"SetAxis", cmdSetAxis,
     "SetAxis [/W=name] axis, low, high  or  SetAxis/A [axis]: a fixed range (low > high runs the "
     "axis the other way), or autoscale again"},
    {"Label", cmdLabel,
     "Label [/W=name] axis \"text\": the axis's label; \\U in it stands for the units with their SI prefix"},
    {"Legend", [] { return annotate(true); },
     "Legend [/C/N=name /K /F=0|1|2 /A=RT /X=x /Y=y /W=name] [\"text\"]: a legend, one line a trace "
     "when no text is given; \\s(trace) draws a trace's symbol"},
    {"TextBox", [] { return annotate(false); },
     "TextBox [/C/N=name /K /F=0|1|2 /A=LT /X=x /Y=y /W=name] \"text\": a box of text on the graph "
     "(/A: L, M, R then T, C, B; /X /Y: percent of the plot, inwards)"},
    {"AppendText", cmdAppendText,
     "AppendText [/N=name /NOCR /W=name] \"text\": a line more in an annotation (/NOCR: on its last line)"},
    {"KillWindow", cmdKillWindow, "KillWindow [/Z] name: closes a graph"},
    {"SavePICT", cmdSavePict,
     "SavePICT [/O /WIN=name /W=(l,t,r,b) /B=dpi /E=-5] as \"file.png\": a graph as a PNG picture, at "
     "its window size (or /W's, in points) and 96 pixels per inch (or /B's)"},
};

// "form: what it does" as help's two parts.
CommandHelp graphHelp(const GraphCommand& c) {
    const std::string_view text = c.help;
    const size_t colon = text.find(": ");
    CommandHelp help{std::string(text.substr(0, colon)),
                     colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 2)),
                     {}};
    if (sameIgorName(c.name, "ModifyGraph"))
        help.keywords = [] {
            std::vector<std::string> names;
            for (const GraphKeyword& k : graphKeywords())
            {
                const bool colour = k.scope == KeywordScope::kTrace &&
                                    std::holds_alternative<GraphRgb TraceStyle::*>(k.trace);
                names.push_back(std::string(k.name) + (k.scope == KeywordScope::kTrace ? "(trace)" : "(axis)") + "=" +
                                (colour ? "(r,g,b), each " : "") + graphNumberText(k.min) + " to " +
                                graphNumberText(k.max));
            }
            return names;
        };
    return help;
}

}  // namespace

void registerGraphBuiltins() {
    for (const GraphCommand& c : kGraphCommands) hostRegisterBuiltin(c.name, c.run, graphHelp(c));
}
