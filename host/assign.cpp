// Assignments: to a wave (every point, a range of points or one, from an expression evaluated
// per point or from a list of values), to a numeric or a string variable. As in Igor, the right
// side is read in the data folder of the destination, and a list of values sets the points it
// names, growing the wave when it runs past the end.
#include "host/assign.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/expr.h"
#include "host/ranges.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

// The destination as written: its name, the place of its subscript and the operator.
struct Target {
    std::string raw;
    size_t at = 0;
    size_t subscriptAt = std::string::npos;  // at its "[" or "("
    char op = 0;                             // = + - * /
    size_t valueAt = 0;                      // where the right side starts
};

double combine(double old, double v, char op) {
    switch (op) {
        case '+': return old + v;
        case '-': return old - v;
        case '*': return old * v;
        case '/': return old / v;
        default: return v;
    }
}

// Phase 1: name, subscript, operator; kHostUnknownCommand when the command is not of that form.
int readTarget(CommandState& c, Target* t) {
    c.skipBlanks();
    t->at = c.pos;
    {
        Evaluator ev(c);
        if (ev.pathText(t->raw) != 0) {
            c.detail = c.text.substr(t->at, c.end - t->at);
            c.detailAt = t->at;
            return kHostUnknownCommand;
        }
    }
    c.skipBlanks();
    // Subscripts are skipped now and read once the destination is known (w[1][2] only to say
    // that the waves have one dimension).
    while (c.peek() == '[' || c.peek() == '(') {
        if (t->subscriptAt == std::string::npos) t->subscriptAt = c.pos;
        size_t open = c.pos;
        int depth = 0;
        for (; c.pos < c.end; ++c.pos) {
            char ch = c.text[c.pos];
            if (ch == '[' || ch == '(') ++depth;
            if ((ch == ']' || ch == ')') && --depth == 0) break;
        }
        if (c.pos >= c.end) {
            // Of a wave, a subscript left open; else no assignment at all ("Foo(1").
            std::string folderPath, name;
            splitObjectPath(t->raw, &folderPath, &name);
            HostFolder* folder = hostResolveFolder(folderPath);
            if (!folder || !folder->wave(name)) {
                c.detail = t->raw;
                c.detailAt = t->at;
                return kHostUnknownCommand;
            }
            hostNoteErrorDetailAt("unclosed subscript", open);
            return kHostSyntax;
        }
        ++c.pos;
        c.skipBlanks();
    }
    if (c.peek() == '=' && c.peekAt(1) != '=') {
        t->op = '=';
        c.pos += 1;
    } else if (c.peek() && std::strchr("+-*/", c.peek()) && c.peekAt(1) == '=') {
        t->op = c.peek();
        c.pos += 2;
    } else {
        c.detail = t->raw;
        c.detailAt = t->at;
        return kHostUnknownCommand;
    }
    t->valueAt = c.pos;
    return 0;
}

// The points a subscript names. A range is clipped to the wave but must meet it; one point must
// be one of the wave's, or the point just past the end when a list of values extends the wave.
int subscriptPoints(const RangeSpec& r, const HostWave& w, const std::string& raw, bool appending, PointSpan* span) {
    double first = 0, last = 0;
    hostRangeEnds(r, w, &first, &last);
    // Point numbers count from where they are written; an X falls on the nearest point.
    first = r.byX ? std::round(first) : std::trunc(first);
    last = r.byX ? std::round(last) : std::trunc(last);
    const double n = static_cast<double>(w.points);
    auto outside = [&] {
        hostNoteErrorDetailAt(raw + " has " + hostFormatNumber(n) + " points", r.at);
        return kHostBadIndex;
    };
    if (std::isnan(first) || std::isnan(last)) return outside();
    if (r.single) {
        if (!(first >= 0 && (first < n || (appending && first == n)))) {
            hostNoteErrorDetailAt(raw + (r.byX ? "(" : "[") + hostFormatNumber(r.first.value_or(0)) +
                                      (r.byX ? ")" : "]"),
                                  r.at);
            return kHostBadIndex;
        }
        span->first = span->last = static_cast<int64_t>(first);
        return 0;
    }
    if (first > last) {
        hostNoteErrorDetailAt("the range runs backwards: " + hostFormatNumber(first) + " to " + hostFormatNumber(last), r.at);
        return kHostBadIndex;
    }
    first = std::max(first, 0.0);
    last = std::min(last, n - 1);
    if (first > last) return outside();
    span->first = static_cast<int64_t>(first);
    span->last = static_cast<int64_t>(last);
    span->step = static_cast<int64_t>(r.step);
    return 0;
}

// A new length for a wave, keeping the points that stay; new points are zero.
int resizeWave(HostWave* w, int64_t points) {
    Experiment& e = hostExperiment();
    const size_t width = w->type == NT_FP64 ? sizeof(double) : sizeof(float);
    if (static_cast<uint64_t>(points) > e.maxWaveBytes / width) return kHostNoMem;
    const size_t keep = static_cast<size_t>(std::min(points, w->points)) * width;
    std::vector<unsigned char> kept(keep);
    if (keep) std::memcpy(kept.data(), w->storage.data(), keep);
    if (!w->storage.allocate(static_cast<size_t>(points) * width)) return kHostNoMem;
    if (keep) std::memcpy(w->storage.data(), kept.data(), keep);
    w->points = points;
    ++e.changes;
    return 0;
}

// Where an assignment stores: a wave, its points (all of them when span is null), whether a
// list of values must fit in them, and how.
struct Destination {
    HostWave* wave = nullptr;
    const PointSpan* span = nullptr;
    bool bounded = false;
    char op = '=';
    std::string raw;          // the name as written
    bool endsCommand = false;  // nothing may follow the right side: checked before a point is set
};

// "{v1, v2, ...}": its values, each an expression.
int readList(CommandState& c, const Destination& d, std::vector<double>* values) {
    const size_t listAt = c.pos++;  // "{"
    for (;;) {
        c.skipBlanks();
        if (c.peek() == '}' && values->empty()) break;
        if (c.peek() == '{') {
            hostNoteErrorDetail(d.raw + " has one dimension: a list of lists needs a matrix");
            return kHostBadIndex;
        }
        Value v;
        Evaluator ev(c);
        if (int err = ev.expression(v)) return err;
        if (v.isString) {
            hostNoteErrorDetail("a wave takes numbers");
            return kHostTypeMismatch;
        }
        values->push_back(v.number);
        c.skipBlanks();
        if (c.peek() != ',') break;
        ++c.pos;
    }
    c.skipBlanks();
    if (c.peek() != '}') {
        hostNoteErrorDetail("missing \"}\" of the list of values");
        return kHostSyntax;
    }
    ++c.pos;
    if (d.op != '=') {
        hostNoteErrorDetailAt("a list of values assigns with \"=\"", listAt);
        return kHostSyntax;
    }
    if (d.bounded && static_cast<int64_t>(values->size()) > d.span->count()) {
        hostNoteErrorDetailAt(std::to_string(values->size()) + " values for " + std::to_string(d.span->count()) +
                                  " points of " + d.raw,
                              listAt);
        return kHostBadIndex;
    }
    return 0;
}

// The values from the span's first point on, step by step, growing the wave to hold them; a
// list without a subscript is the whole wave, which takes its length.
int storeList(const Destination& d, const std::vector<double>& values) {
    HostWave* w = d.wave;
    const auto count = static_cast<int64_t>(values.size());
    const int64_t first = d.span ? d.span->first : 0, step = d.span ? d.span->step : 1;
    int64_t needed = !d.span ? count : count ? first + (count - 1) * step + 1 : first;
    if (needed != w->points && (!d.span || needed > w->points))
        if (int err = resizeWave(w, needed)) return err;
    for (int64_t i = 0; i < count; ++i) hostSetWavePoint(w, first + i * step, values[static_cast<size_t>(i)]);
    ++w->revision;
    return 0;
}

// Long assignments can be interrupted, as in Igor: an abort check each half second, the clock
// read every few hundred points (a point can cost as much as a function of a whole wave).
class AbortChecks {
public:
    bool aborted() {
        if ((++points_ & 255) != 0) return false;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(500)) return false;
        last_ = now;
        return hostSpinProcess() != 0;
    }

private:
    uint64_t points_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Evaluates e at each point of the span (once when it is the same everywhere) and stores it.
int assignPoints(HostWave* w, const PointSpan& span, const Expression& e, char op) {
    ++w->revision;
    Value v;
    auto store = [&](int64_t k) {
        if (v.isString) {
            hostNoteErrorDetail("a wave takes numbers");
            return static_cast<int>(kHostTypeMismatch);
        }
        hostSetWavePoint(w, k, combine(hostWavePoint(w, k), v.number, op));
        return 0;
    };
    if (!e.usesPoint()) {
        if (int err = e.evaluate(v)) return err;
        if (v.isString) return store(0);  // the message, also for an empty wave
        if (op == '=' && span.step == 1 && span.count() > 0) {
            // One value for a run of points: a fill.
            if (w->type == NT_FP64) {
                double* data = static_cast<double*>(w->storage.data());
                std::fill(data + span.first, data + span.last + 1, v.number);
            } else {
                float* data = static_cast<float*>(w->storage.data());
                std::fill(data + span.first, data + span.last + 1, static_cast<float>(v.number));
            }
            return 0;
        }
        for (int64_t k = span.first; k <= span.last; k += span.step) store(k);
        return 0;
    }
    AbortChecks checks;
    for (int64_t k = span.first; k <= span.last; k += span.step) {
        if (checks.aborted()) return kHostAborted;
        PointContext point{w, k, w->xStart + static_cast<double>(k) * w->xStep};
        if (int err = e.evaluate(v, &point)) return err;
        if (int err = store(k)) return err;
    }
    return 0;
}

// The right side at the current position, to the destination's points.
int assignToPoints(CommandState& c, const Destination& d) {
    return hostInFolder(d.wave->folder, [&] {
        c.skipBlanks();
        if (c.peek() == '{') {
            std::vector<double> values;
            if (int err = readList(c, d, &values)) return err;
            if (d.endsCommand)
                if (int err = hostAtEnd()) return err;
            return storeList(d, values);
        }
        Expression e;
        Evaluator ev(c, true);
        if (int err = ev.compile(e)) return err;
        if (d.endsCommand)
            if (int err = hostAtEnd()) return err;
        PointSpan all{0, d.wave->points - 1, 1};
        return assignPoints(d.wave, d.span ? *d.span : all, e, d.op);
    });
}

// Phase 2 for a wave: its subscript, then the right side.
int assignWave(CommandState& c, const Target& t, HostWave* w) {
    Destination d{w, nullptr, false, t.op, t.raw, true};
    if (t.subscriptAt == std::string::npos) return assignToPoints(c, d);
    RangeSpec range;
    PointSpan span;
    c.pos = t.subscriptAt;
    int err = hostInFolder(w->folder, [&] { return hostParseRange(c, &range); });
    if (err) return err;
    c.skipBlanks();
    if (c.peek() == '[' || c.peek() == '(') {
        hostNoteErrorDetail(t.raw + " has one dimension");
        return kHostBadIndex;
    }
    c.pos = t.valueAt;
    c.skipBlanks();
    const bool list = c.peek() == '{';
    if (int e = subscriptPoints(range, *w, t.raw, list, &span)) return e;
    d.span = &span;
    d.bounded = !range.single;
    return assignToPoints(c, d);
}

// Phase 2 for a variable: the right side, then the variable takes it.
int assignVariable(CommandState& c, const Target& t, HostFolder* folder, const std::string& name) {
    double* num = folder->numVar(name);
    HostStrVar* str = folder->strVar(name);
    if (t.subscriptAt != std::string::npos) {
        hostNoteErrorDetailAt(t.raw, t.at);  // only a wave has points
        return kHostNoSuchWave;
    }
    if (!num && !str) {
        hostNoteErrorDetailAt(t.raw + " (declare it with Variable or String first)", t.at);
        return kHostNoSuchVar;
    }
    Value v;
    int err = hostInFolder(folder, [&] {
        Evaluator ev(c);
        return ev.expression(v);
    });
    if (err) return err;
    if (int e = hostAtEnd()) return e;
    if (num) {
        if (v.isString) {
            hostNoteErrorDetailAt(t.raw + " is a numeric variable", t.at);
            return kHostTypeMismatch;
        }
        *num = combine(*num, v.number, t.op);
        return 0;
    }
    if (!v.isString || (t.op != '=' && t.op != '+')) {
        hostNoteErrorDetailAt(t.raw + (v.isString ? " is a string: = and += only" : " is a string variable"), t.at);
        return kHostTypeMismatch;
    }
    std::string text = v.text;
    if (t.op == '+') {
        size_t n = GetHandleSize(str->text);
        text = std::string(n ? hostHandleData(str->text) : "", n) + text;
    }
    return hostInFolder(folder, [&] { return hostSetStrVarBytes(name.c_str(), text.data(), text.size()); });
}

}  // namespace

int hostAssignWave(HostWave* w, char op) {
    CommandState* c = hostCurrentCommand();
    assert(c && w);
    return assignToPoints(*c, Destination{w, nullptr, false, op, w->name, false});
}

int runAssignment(CommandState& c) {
    Target t;
    if (int err = readTarget(c, &t)) return err;
    HostFolder* folder = nullptr;
    std::string name;
    if (int err = resolveObjectPath(t.raw, &folder, &name)) return err;
    if (HostWave* w = folder->wave(name)) return assignWave(c, t, w);
    return assignVariable(c, t, folder, name);
}
