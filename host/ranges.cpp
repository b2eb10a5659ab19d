// Ranges of a wave's points (see ranges.h).
#include "host/ranges.h"

#include <cmath>
#include <utility>
#include <string>

#include "host/expr.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

// One end: an expression, or nothing (and "*" for the last).
int rangeEnd(CommandState& c, char close, bool allowStar, std::optional<double>* end) {
    c.skipBlanks();
    char ch = c.peek();
    if (ch == ',' || ch == ';' || ch == close) return 0;
    if (ch == '*' && allowStar) {
        ++c.pos;
        return 0;
    }
    Value v;
    Evaluator ev(c);
    if (int err = ev.expression(v)) return err;
    if (v.isString) {
        hostNoteErrorDetail("a range takes numbers");
        return kHostExpectedNumber;
    }
    *end = v.number;
    return 0;
}

}  // namespace

int hostParseRange(CommandState& c, RangeSpec* range) {
    c.skipBlanks();
    char open = c.peek();
    if (open != '[' && open != '(') {
        hostNoteErrorDetail("expected a range: [p1,p2] or (x1,x2)");
        return kHostSyntax;
    }
    *range = RangeSpec{};
    range->byX = open == '(';
    range->at = c.pos;
    const char close = open == '[' ? ']' : ')';
    ++c.pos;
    if (int err = rangeEnd(c, close, false, &range->first)) return err;
    c.skipBlanks();
    if (c.peek() == ',') {
        ++c.pos;
        if (int err = rangeEnd(c, close, true, &range->last)) return err;
    } else {
        // w[p] is one point; w[] all of them.
        range->single = range->first.has_value();
    }
    c.skipBlanks();
    if (c.peek() == ';') {
        ++c.pos;
        std::optional<double> step;
        if (int err = rangeEnd(c, close, false, &step)) return err;
        if (!step || !(*step >= 1 && *step < 9.0e15)) {
            hostNoteErrorDetail("the step after \";\" is a number of points, 1 or more");
            return kHostBadParam;
        }
        range->step = std::trunc(*step);
        range->single = false;
    }
    c.skipBlanks();
    if (c.peek() != close) {
        hostNoteErrorDetail(std::string("missing \"") + close + "\" of the range");
        return kHostSyntax;
    }
    ++c.pos;
    return 0;
}

void hostRangeEnds(const RangeSpec& range, const HostWave& w, double* first, double* last) {
    const double end = static_cast<double>(w.points - 1);
    auto point = [&](double v) { return range.byX ? (v - w.xStart) / w.xStep : v; };
    *first = range.first ? point(*range.first) : 0;
    *last = range.last ? point(*range.last) : range.single ? *first : end;
    if (range.byX && range.first && range.last && *first > *last) std::swap(*first, *last);
}
