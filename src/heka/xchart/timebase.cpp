#include "src/heka/xchart/timebase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/heka/xchart/recording.h"

namespace heka::xchart {
namespace {

constexpr size_t kPiece = 64 * 1024;  // times read at once

// The spacing of float32 values around x: what storing a time as float32 may have rounded
// away, on either side, is half of it.
double float32Spacing(double x) {
    const float f = float(std::fabs(x));
    return double(std::nextafter(f, INFINITY)) - double(f);
}

}  // namespace

bool isTimeTrace(const XChartTrace& trace) {
    return std::strcmp(trace.xcParamName, "t") == 0 && std::strcmp(dataUnit(trace.xcUnit), "s") == 0;
}

TimeBase checkTicks(int64_t count, double unitScale, const TimeRead& read) {
    TimeBase out;
    if (count < 2) return out;
    float ends[2] = {};
    if (!read(0, std::span<float>(ends, 1)) || !read(count - 1, std::span<float>(ends + 1, 1))) return out;
    const double first = double(ends[0]) * unitScale, last = double(ends[1]) * unitScale;
    if (!std::isfinite(first) || !std::isfinite(last) || !(last > first)) return out;
    const double interval = (last - first) / double(count - 1);
    // A time t_i ticks with the others when it lies within the tolerance of first + i x interval.
    // Times that X-Chart stored as float32 differ from their grid by the rounding of the value
    // and of the grid's own ends (from rounded first and last times): up to half a spacing each,
    // so two spacings of the largest time cover them. Beyond that, a thousandth of a step is
    // left: a sample that close to its grid time is at that time for any use of the samples, as
    // none resolves times a thousand times finer than it samples them.
    const double spacing = std::max(float32Spacing(ends[0]), float32Spacing(ends[1])) * std::fabs(unitScale);
    const double tolerance = std::max(2 * spacing, interval / 1000);
    std::vector<float> piece(size_t(std::min<int64_t>(count, int64_t(kPiece))));
    for (int64_t at = 0; at < count;) {
        const size_t n = size_t(std::min<int64_t>(count - at, int64_t(piece.size())));
        if (!read(at, std::span<float>(piece.data(), n))) return out;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(piece[i]) * unitScale;
            const double grid = first + double(at + int64_t(i)) * interval;
            if (!(std::fabs(t - grid) <= tolerance)) return out;  // NaN too
        }
        at += int64_t(n);
    }
    out.uniform = true;
    out.interval = interval;
    out.offset = first;
    return out;
}

}  // namespace heka::xchart
