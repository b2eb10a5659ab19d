// Recording times as text. The recording programs count seconds from 1990-01-01 00:00:00 local
// time; a time past now is taken as having wrapped around 2^32 seconds.
#pragma once

#include <string>

namespace heka {

// The time as "%a %b %d %Y %H:%M:%S", or "%H:%M:%S" when timeOnly, in local time (at most 79
// characters), and the seconds it settled on (a wrapped time loses 2^32 seconds; the fraction
// is the caller's milliseconds).
struct RecordingTime {
    std::string text;
    double seconds = 0;
};
RecordingTime recordingTime(double seconds, bool timeOnly);

// The standard library's fixed-form local time of 1990-01-01 00:00 local plus the whole
// seconds, "Mon Jan  1 00:00:00 1990", with a final newline when asked.
std::string ascTime(double seconds, bool newline);

}  // namespace heka
