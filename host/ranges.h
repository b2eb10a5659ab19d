// Ranges of a wave's points as Igor writes them: after a wave's name in an assignment
// (w[p1,p2;step] = ..., w(x1,x2) = ..., w[p] = ...) and in the /R= flags of Duplicate and
// WaveStats. Both ends are included; an end left out (or "*") is the wave's own first or last
// point, INF the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct CommandState;
struct HostWave;

struct RangeSpec {
    bool byX = false;              // (x1, x2): X values; [p1, p2]: point numbers
    bool single = false;           // one value and no comma: w[p], w(x)
    std::optional<double> first;   // empty: left out
    std::optional<double> last;    // empty: left out, or "*"
    double step = 1;               // ;step, in points, whole and at least 1
    size_t at = 0;                 // where it starts in the command
};

// Reads a range at the current position, from its "[" or "(" to the bracket that closes it.
int hostParseRange(CommandState& c, RangeSpec* range);

// The ends of a range as point numbers of wave w, neither rounded nor clipped: an X range
// converted by the wave's scaling (first <= last even when its X step is negative), an end left
// out the wave's first or last point.
void hostRangeEnds(const RangeSpec& range, const HostWave& w, double* first, double* last);

// Points first, first + step, ... up to last, all within the wave.
struct PointSpan {
    int64_t first = 0;
    int64_t last = -1;
    int64_t step = 1;
    int64_t count() const { return last < first ? 0 : (last - first) / step + 1; }
};
