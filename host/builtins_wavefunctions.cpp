// The functions of what a wave holds and of its X scaling, with Igor's names and behaviour:
// numpnts, mean, sum, WaveMax, WaveMin, area, faverage, x2pnt, pnt2x, leftx, rightx, deltax and
// WaveExists. An X range (x1, x2) defaults to the whole wave and is limited to it: mean, sum,
// WaveMax and WaveMin take the points nearest x1 and x2, area and faverage integrate from x1 to
// x2 exactly (trapezoids, interpolated at the ends).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/expr.h"
#include "host/functions.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

const double kNaN = std::nan("");

const HostWave& waveOf(std::span<const FunctionArg> a) { return *a[0].wave; }

// The X range of the optional arguments x1 and x2 as fractional point numbers (unordered); both
// or neither, as Igor takes them.
int pointRange(std::span<const FunctionArg> a, double* p1, double* p2) {
    const HostWave& w = waveOf(a);
    if (a.size() == 2) {
        hostNoteErrorDetail("give both x1 and x2, or neither");
        return kHostSyntax;
    }
    double x1 = a.size() > 2 ? a[1].value.number : -INFINITY;
    double x2 = a.size() > 2 ? a[2].value.number : INFINITY;
    *p1 = (x1 - w.xStart) / w.xStep;
    *p2 = (x2 - w.xStart) / w.xStep;
    return 0;
}

// The points nearest to the range's ends, in order and limited to the wave; false when the
// wave is empty or an end is NaN.
bool nearestPoints(const HostWave& w, double p1, double p2, int64_t* first, int64_t* last) {
    if (w.points == 0 || std::isnan(p1) || std::isnan(p2)) return false;
    if (p1 > p2) std::swap(p1, p2);
    const double end = static_cast<double>(w.points - 1);
    *first = static_cast<int64_t>(std::clamp(std::round(p1), 0.0, end));
    *last = static_cast<int64_t>(std::clamp(std::round(p2), 0.0, end));
    return true;
}

int sumOver(std::span<const FunctionArg> a, Value& out, bool average) {
    double p1 = 0, p2 = 0;
    if (int err = pointRange(a, &p1, &p2)) return err;
    const HostWave& w = waveOf(a);
    int64_t first = 0, last = -1;
    if (!nearestPoints(w, p1, p2, &first, &last)) {
        out = numberValue(average || w.points ? kNaN : 0);  // the sum of no points is 0
        return 0;
    }
    double total = 0;  // a NaN point makes it NaN, as Igor's mean and sum are
    for (int64_t i = first; i <= last; ++i) total += hostWavePoint(&w, i);
    out = numberValue(average ? total / static_cast<double>(last - first + 1) : total);
    return 0;
}

int mean(std::span<const FunctionArg> a, Value& out) { return sumOver(a, out, true); }
int sum(std::span<const FunctionArg> a, Value& out) { return sumOver(a, out, false); }

// WaveMax and WaveMin leave NaN points out; NaN when there is nothing else.
template <bool kLargest>
int extreme(std::span<const FunctionArg> a, Value& out) {
    double p1 = 0, p2 = 0;
    if (int err = pointRange(a, &p1, &p2)) return err;
    const HostWave& w = waveOf(a);
    int64_t first = 0, last = -1;
    double best = kNaN;
    if (nearestPoints(w, p1, p2, &first, &last)) {
        for (int64_t i = first; i <= last; ++i) {
            double v = hostWavePoint(&w, i);
            if (!std::isnan(v) && (std::isnan(best) || (kLargest ? v > best : v < best))) best = v;
        }
    }
    out = numberValue(best);
    return 0;
}

// The wave between its points as the straight lines a graph draws, at point t of [0, n-1].
double lineAt(const HostWave& w, double t) {
    auto k = static_cast<int64_t>(std::floor(t));
    if (k >= w.points - 1) return hostWavePoint(&w, w.points - 1);
    double here = hostWavePoint(&w, k);
    return t == static_cast<double>(k) ? here : here + (t - static_cast<double>(k)) * (hostWavePoint(&w, k + 1) - here);
}

// The integral over points from `from` to `to` (in point units, both within the wave), by
// trapezoids between the points and the partial ones at the ends.
double pointIntegral(const HostWave& w, double from, double to) {
    if (from > to) return -pointIntegral(w, to, from);
    double total = 0, at = from;
    while (at < to) {
        double next = std::min(to, std::floor(at) + 1);
        total += (next - at) * (lineAt(w, at) + lineAt(w, next)) / 2;
        at = next;
    }
    return total;
}

// Limits both ends to the wave's points: Igor's area and faverage keep to the wave's X range.
int limitedRange(std::span<const FunctionArg> a, double* p1, double* p2, bool* empty) {
    if (int err = pointRange(a, p1, p2)) return err;
    const HostWave& w = waveOf(a);
    *empty = w.points == 0 || std::isnan(*p1) || std::isnan(*p2);
    if (*empty) return 0;
    const double end = static_cast<double>(w.points - 1);
    *p1 = std::clamp(*p1, 0.0, end);
    *p2 = std::clamp(*p2, 0.0, end);
    return 0;
}

// area: from x1 to x2, negative when x2 is before x1.
int area(std::span<const FunctionArg> a, Value& out) {
    double p1 = 0, p2 = 0;
    bool empty = false;
    if (int err = limitedRange(a, &p1, &p2, &empty)) return err;
    const HostWave& w = waveOf(a);
    out = numberValue(empty ? kNaN : pointIntegral(w, p1, p2) * w.xStep);
    return 0;
}

// faverage: the area over the width of the range, whichever way it runs (so NaN over no width,
// as Igor divides).
int fAverage(std::span<const FunctionArg> a, Value& out) {
    double p1 = 0, p2 = 0;
    bool empty = false;
    if (int err = limitedRange(a, &p1, &p2, &empty)) return err;
    out = numberValue(empty ? kNaN : pointIntegral(waveOf(a), p1, p2) / (p2 - p1));
    return 0;
}

// x2pnt: the point number whose X is nearest, by the scaling alone: Igor does not clip it to the
// wave (its ScaleToIndex, the same for X); NaN for an X that is not finite.
int xToPoint(std::span<const FunctionArg> a, Value& out) {
    const HostWave& w = waveOf(a);
    double x = a[1].value.number;
    out = numberValue(std::isfinite(x) ? std::round((x - w.xStart) / w.xStep) : kNaN);
    return 0;
}

// pnt2x: the X of a point; the number is truncated, and need not be one of the wave's points.
int pointToX(std::span<const FunctionArg> a, Value& out) {
    const HostWave& w = waveOf(a);
    out = numberValue(w.xStart + std::trunc(a[1].value.number) * w.xStep);
    return 0;
}

int points(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(static_cast<double>(waveOf(a).points));
    return 0;
}

int leftX(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(waveOf(a).xStart);
    return 0;
}

int rightX(std::span<const FunctionArg> a, Value& out) {
    const HostWave& w = waveOf(a);
    out = numberValue(w.xStart + static_cast<double>(w.points) * w.xStep);
    return 0;
}

int deltaX(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(waveOf(a).xStep);
    return 0;
}

int waveExists(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(a[0].wave ? 1 : 0);
    return 0;
}

}  // namespace

void registerWaveFunctions() {
    const HostFunction functions[] = {
        {"numpnts", "w", 1, points, "numpnts(wave)", "the number of points"},
        {"mean", "wnn", 1, mean, "mean(wave [, x1, x2])",
         "the average of the points nearest x1 to x2 (the whole wave without them); NaN when one is NaN"},
        {"sum", "wnn", 1, sum, "sum(wave [, x1, x2])", "the sum of the points nearest x1 to x2; NaN when one is NaN"},
        {"WaveMax", "wnn", 1, extreme<true>, "WaveMax(wave [, x1, x2])",
         "the largest of the points nearest x1 to x2, NaN points left out"},
        {"WaveMin", "wnn", 1, extreme<false>, "WaveMin(wave [, x1, x2])",
         "the smallest of the points nearest x1 to x2, NaN points left out"},
        {"area", "wnn", 1, area, "area(wave [, x1, x2])",
         "the signed area from x1 to x2 by trapezoids, limited to the wave's X range; NaN when a point in it is"},
        {"faverage", "wnn", 1, fAverage, "faverage(wave [, x1, x2])",
         "area over the width x2 - x1 (within the wave's X range)"},
        {"x2pnt", "wn", 2, xToPoint, "x2pnt(wave, x)",
         "the point number whose X is nearest x, by the scaling alone (not limited to the wave)"},
        {"pnt2x", "wn", 2, pointToX, "pnt2x(wave, point)", "the X of a point (truncated to an integer)"},
        {"leftx", "w", 1, leftX, "leftx(wave)", "the X of point 0"},
        {"rightx", "w", 1, rightX, "rightx(wave)", "the X just past the last point: leftx + numpnts * deltax"},
        {"deltax", "w", 1, deltaX, "deltax(wave)", "the X step from point to point"},
        {"WaveExists", "W", 1, waveExists, "WaveExists(wave)", "1 when the wave exists: WaveExists($name)"},
    };
    hostRegisterFunctions(functions);
}
