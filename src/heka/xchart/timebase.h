// X-Chart's time base. Its groups store no sample interval; X-Chart records a time trace "t",
// seconds from the group's start, beside the group's other traces, and every trace of the
// group shares its samples' times.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "src/heka/recording.h"
#include "src/heka/xchart/records.h"

namespace heka::xchart {

// Whether a trace is its group's time trace: named "t", in seconds (a decimal prefix allowed).
bool isTimeTrace(const XChartTrace& trace);

// Reads times [first, first + out.size()) of the time trace as stored (float32, gaps NaN);
// false when it cannot.
using TimeRead = std::function<bool(int64_t first, std::span<float> out)>;

// Whether `count` stored times, each x unitScale to seconds, tick evenly: then `uniform`, with
// the interval of the first to the last time and the first as the offset. Every time is read,
// in pieces of bounded size. A time that is not finite, times that do not rise, fewer than two
// or a read that fails: not uniform. timeTrace is left to the caller.
TimeBase checkTicks(int64_t count, double unitScale, const TimeRead& read);

}  // namespace heka::xchart
