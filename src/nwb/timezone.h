// Named time zones of the tz database (/usr/share/zoneinfo), for the times HEKA files store:
// the rig's wall-clock time with no zone. A zone says which instant such a time was, so that the
// NWB file can state it in ISO 8601 with its UTC offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/heka/core/status.h"

namespace nwb {

class TimeZone {
public:
    // "Europe/Berlin", "UTC", "America/New_York". An unknown or malformed name fails.
    static heka::Result<TimeZone> load(std::string_view name, std::string_view zoneinfo = "/usr/share/zoneinfo");
    // From a TZif image (the bytes of a zoneinfo file), for tests.
    static heka::Result<TimeZone> parse(std::string_view name, std::string_view tzif);
    // The converting machine's zone: TZ when it names one, else what /etc/localtime links to,
    // else /etc/timezone, else "UTC".
    static std::string machineZoneName();

    const std::string& name() const { return name_; }
    // Seconds east of UTC at an instant (seconds since 1970, UTC).
    int32_t offsetAtUtc(int64_t utc) const;
    // Seconds east of UTC for a wall-clock time (seconds since 1970 as if the clock were UTC). A
    // time that occurs twice (the hour the clocks go back) is the first of them; one that never
    // occurs (the hour they go forward) takes the offset in force before the change.
    int32_t offsetAtLocal(int64_t local) const;

    // A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), which a zone file ends with for the times
    // after its last listed change.
    struct Rule {
        int32_t standard = 0, daylight = 0;  // seconds east of UTC
        bool hasDaylight = false;
        struct Date {
            char kind = 'M';  // 'J' (1..365, no Feb 29), 'D' (0..365), 'M' (month.week.day)
            int32_t day = 0, week = 0, month = 0;
            int32_t time = 7200;  // seconds after local midnight
        } start, end;
    };

private:
    struct Transition {
        int64_t at;
        int32_t offset;
    };
    std::string name_;
    int32_t initial_ = 0;                  // before the first transition
    std::vector<Transition> transitions_;  // ascending
    bool hasRule_ = false;
    Rule rule_;
};

// "2024-03-05T10:15:00+01:00", with microseconds when the time has a fraction
// ("...T10:15:00.250000+01:00"): a wall-clock time (seconds since 1970 as if the clock were UTC)
// and its offset east of UTC.
std::string isoTime(double local, int32_t offset);

}  // namespace nwb
