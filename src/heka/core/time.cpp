#include "src/heka/core/time.h"

#include <cmath>
#include <ctime>

namespace heka {
namespace {

std::time_t start1990() {
    std::tm base{};
    base.tm_year = 90;
    base.tm_mon = 0;
    base.tm_mday = 1;
    base.tm_isdst = 0;
    return std::mktime(&base);
}

// Times come from the file: keep them in a range every time conversion handles.
double saneSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return 0;
    return seconds;
}

}  // namespace

RecordingTime recordingTime(double seconds, bool timeOnly) {
    // Seconds between 1970-01-01 UTC and 1990-01-01 as the recording programs count them.
    double now = static_cast<double>(std::time(nullptr)) - 631148400.0;
    double s = seconds;
    if (now < seconds) {
        double wrapped = seconds - 4294967296.0;
        if (wrapped >= 0) s = wrapped;
    }
    std::time_t instant = start1990();
    // Bounded so that no corrupt time can overflow the calendar arithmetic (year 30,000 or so).
    constexpr double kLatest = 9.0e11;
    double whole = std::floor(s);
    if (whole > 0) instant += static_cast<std::time_t>(std::fmin(whole, kLatest));
    std::tm local{};
    char text[80] = "";
    if (localtime_r(&instant, &local))
        std::strftime(text, sizeof text, timeOnly ? "%H:%M:%S" : "%a %b %d %Y %H:%M:%S", &local);
    return {text, s};
}

std::string ascTime(double seconds, bool newline) {
    std::time_t instant = start1990();
    instant += static_cast<std::time_t>(saneSeconds(seconds));
    std::tm local{};
    if (!localtime_r(&instant, &local)) return {};
    if (local.tm_year > 9999 - 1900 || local.tm_year < -1900) return {};
    char out[32] = "";
    std::strftime(out, sizeof out, newline ? "%a %b %e %H:%M:%S %Y\n" : "%a %b %e %H:%M:%S %Y", &local);
    return out;
}

}  // namespace heka
