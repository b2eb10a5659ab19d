#include "src/nwb/timezone.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace nwb {

namespace {

heka::Status zoneFailure(std::string_view name, std::string_view why) {
    return heka::Status::failure(heka::kErrBadFileName, "time zone " + std::string(name) + ": " + std::string(why));
}

// A name of the database: letters, digits and "/_+-", no component that climbs out of it.
bool wellFormed(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '/') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '+' || c == '-' || c == '.'))
            return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// ---- days and years ------------------------------------------------------------------------
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {  // proleptic Gregorian, 1970-01-01 = 0
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Seconds since 1970 (local clock) at which a rule's date of year y begins.
int64_t ruleMoment(const TimeZone::Rule::Date& date, int64_t year) {
    int64_t day = 0;  // days since 1970 of the date's local midnight
    if (date.kind == 'J') {
        int64_t n = date.day;  // Feb 29 is never counted
        day = daysFromCivil(year, 1, 1) + n - 1 + (leap(year) && n >= 60 ? 1 : 0);
    } else if (date.kind == 'D') {
        day = daysFromCivil(year, 1, 1) + date.day;
    } else {
        int64_t first = daysFromCivil(year, date.month, 1);
        int64_t weekday = ((first % 7) + 11) % 7;  // Sunday 0; 1970-01-01 was a Thursday
        int64_t delta = (date.day - weekday + 7) % 7;
        day = first + delta + (date.week - 1) * 7;
        static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int64_t length = kMonthDays[date.month - 1] + (date.month == 2 && leap(year) ? 1 : 0);
        while (day >= first + length) day -= 7;  // week 5 means the last such day
    }
    return day * 86400 + date.time;
}

// ---- POSIX TZ rules ------------------------------------------------------------------------
class RuleParser {
public:
    explicit RuleParser(std::string_view text) : s_(text) {}

    std::optional<TimeZone::Rule> parse() {
        TimeZone::Rule rule;
        int32_t west = 0;
        if (!name() || !offset(&west)) return std::nullopt;
        rule.standard = -west;
        if (at_ == s_.size()) return rule;
        if (!name()) return std::nullopt;
        rule.hasDaylight = true;
        rule.daylight = rule.standard + 3600;
        if (at_ < s_.size() && s_[at_] != ',') {
            if (!offset(&west)) return std::nullopt;
            rule.daylight = -west;
        }
        if (at_ == s_.size()) {
            // No dates: the US rules of the standard, as the C library assumes.
            rule.start = {'M', 0, 2, 3, 7200};
            rule.end = {'M', 0, 1, 11, 7200};
            return rule;
        }
        if (!eat(',') || !date(&rule.start) || !eat(',') || !date(&rule.end) || at_ != s_.size()) return std::nullopt;
        return rule;
    }

private:
    bool eat(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool name() {
        if (eat('<')) {
            size_t close = s_.find('>', at_);
            if (close == std::string_view::npos) return false;
            at_ = close + 1;
            return true;
        }
        size_t start = at_;
        while (at_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[at_]))) ++at_;
        return at_ - start >= 3;
    }
    bool number(int32_t* value, int32_t max) {
        size_t start = at_;
        int64_t v = 0;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])) && at_ - start < 4)
            v = v * 10 + (s_[at_++] - '0');
        if (at_ == start || v > max) return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    // [+-]hh[:mm[:ss]] in seconds; hours up to 167, as the tz database's rules allow for times.
    bool clock(int32_t* seconds) {
        bool negative = eat('-');
        if (!negative) eat('+');
        int32_t h = 0, m = 0, sec = 0;
        if (!number(&h, 167)) return false;
        if (eat(':') && (!number(&m, 59) || (eat(':') && !number(&sec, 59)))) return false;
        *seconds = (h * 3600 + m * 60 + sec) * (negative ? -1 : 1);
        return true;
    }
    bool offset(int32_t* west) { return clock(west); }
    bool date(TimeZone::Rule::Date* d) {
        if (eat('J')) {
            d->kind = 'J';
            if (!number(&d->day, 365) || d->day < 1) return false;
        } else if (eat('M')) {
            d->kind = 'M';
            if (!number(&d->month, 12) || d->month < 1 || !eat('.') || !number(&d->week, 5) || d->week < 1 ||
                !eat('.') || !number(&d->day, 6))
                return false;
        } else {
            d->kind = 'D';
            if (!number(&d->day, 365)) return false;
        }
        d->time = 7200;
        if (eat('/') && !clock(&d->time)) return false;
        return true;
    }

    std::string_view s_;
    size_t at_ = 0;
};

int32_t ruleOffset(const TimeZone::Rule& rule, int64_t utc) {
    if (!rule.hasDaylight) return rule.standard;
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(floorDiv(utc + rule.standard, 86400), &y, &m, &d);
    int64_t start = ruleMoment(rule.start, y) - rule.standard;  // the clocks go forward on standard time
    int64_t end = ruleMoment(rule.end, y) - rule.daylight;      // and back on daylight time
    bool inDaylight = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
    return inDaylight ? rule.daylight : rule.standard;
}

// ---- TZif ------------------------------------------------------------------------------------
class Bytes {
public:
    explicit Bytes(std::string_view b) : b_(b) {}
    bool has(size_t n) const { return at_ <= b_.size() && b_.size() - at_ >= n; }
    int64_t be(size_t width) {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b_[at_ + i]);
        at_ += width;
        if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
        return static_cast<int64_t>(v);
    }
    uint8_t byte() { return static_cast<uint8_t>(b_[at_++]); }
    void skip(size_t n) { at_ += n; }
    size_t at() const { return at_; }
    std::string_view rest() const { return at_ < b_.size() ? b_.substr(at_) : std::string_view(); }

private:
    std::string_view b_;
    size_t at_ = 0;
};

struct Counts {
    uint64_t isut, isstd, leap, time, type, chars;
    uint64_t bytes(size_t timeWidth) const {
        return time * timeWidth + time + type * 6 + chars + leap * (timeWidth + 4) + isstd + isut;
    }
};

std::optional<Counts> header(Bytes& in, char* version) {
    if (!in.has(44)) return std::nullopt;
    if (in.be(4) != 0x545A6966) return std::nullopt;  // "TZif"
    *version = static_cast<char>(in.byte());
    in.skip(15);
    Counts c{};
    uint64_t* fields[] = {&c.isut, &c.isstd, &c.leap, &c.time, &c.type, &c.chars};
    for (uint64_t* f : fields) {
        int64_t v = in.be(4);
        if (v < 0) return std::nullopt;
        *f = static_cast<uint64_t>(v);
    }
    if (c.type == 0 || c.type > 256 || c.chars == 0) return std::nullopt;
    return c;
}

std::string readZoneFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    *ok = false;
    if (!in) return bytes;
    bytes.resize(1u << 20);  // the largest zone files are a few kilobytes
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    *ok = true;
    return bytes;
}

}  // namespace

heka::Result<TimeZone> TimeZone::parse(std::string_view name, std::string_view tzif) {
    Bytes in(tzif);
    char version = 0;
    std::optional<Counts> c = header(in, &version);
    if (!c || !in.has(c->bytes(4))) return zoneFailure(name, "not a zone file (TZif)");
    size_t width = 4;
    if (version >= '2') {
        in.skip(c->bytes(4));
        c = header(in, &version);
        if (!c || !in.has(c->bytes(8))) return zoneFailure(name, "zone file cut short");
        width = 8;
    }
    std::vector<int64_t> times(c->time);
    for (int64_t& t : times) t = in.be(width);
    std::vector<uint8_t> index(c->time);
    for (uint8_t& i : index) i = in.byte();
    std::vector<int32_t> offsets(c->type);
    std::vector<bool> daylight(c->type);
    for (size_t i = 0; i < c->type; ++i) {
        offsets[i] = static_cast<int32_t>(in.be(4));
        daylight[i] = in.byte() != 0;
        in.byte();
    }
    in.skip(c->chars + c->leap * (width + 4) + c->isstd + c->isut);

    TimeZone zone;
    zone.name_ = std::string(name);
    // Before the first change: the first standard-time type, as readers of the format agree.
    zone.initial_ = offsets[0];
    for (size_t i = 0; i < offsets.size(); ++i)
        if (!daylight[i]) {
            zone.initial_ = offsets[i];
            break;
        }
    for (size_t i = 0; i < times.size(); ++i) {
        if (index[i] >= offsets.size()) return zoneFailure(name, "zone file names a type it lacks");
        if (!zone.transitions_.empty() && times[i] <= zone.transitions_.back().at)
            return zoneFailure(name, "zone file's changes are out of order");
        zone.transitions_.push_back({times[i], offsets[index[i]]});
    }
    if (width == 8) {
        std::string_view footer = in.rest();
        if (footer.size() >= 2 && footer.front() == '\n') {
            size_t end = footer.find('\n', 1);
            std::string_view text = footer.substr(1, end == std::string_view::npos ? 0 : end - 1);
            if (!text.empty()) {
                std::optional<Rule> rule = RuleParser(text).parse();
                if (!rule) return zoneFailure(name, "zone file ends with a rule it cannot read");
                zone.rule_ = *rule;
                zone.hasRule_ = true;
            }
        }
    }
    return zone;
}

heka::Result<TimeZone> TimeZone::load(std::string_view name, std::string_view zoneinfo) {
    if (!wellFormed(name)) return zoneFailure(name, "not a name of the tz database (such as Europe/Berlin)");
    bool ok = false;
    std::string bytes = readZoneFile(std::string(zoneinfo) + "/" + std::string(name), &ok);
    if (!ok) return zoneFailure(name, "unknown (no such zone in " + std::string(zoneinfo) + ")");
    return parse(name, bytes);
}

std::string TimeZone::machineZoneName() {
    auto known = [](std::string_view n) {
        if (!wellFormed(n)) return false;
        bool ok = false;
        readZoneFile("/usr/share/zoneinfo/" + std::string(n), &ok);
        return ok;
    };
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view n(tz);
        if (n.front() == ':') n.remove_prefix(1);
        constexpr std::string_view kPrefix = "/usr/share/zoneinfo/";
        if (n.substr(0, kPrefix.size()) == kPrefix) n.remove_prefix(kPrefix.size());
        if (known(n)) return std::string(n);
    }
    char link[4096];
    ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        std::string target(link, static_cast<size_t>(n));
        size_t at = target.find("zoneinfo/");
        if (at != std::string::npos && known(target.substr(at + 9))) return target.substr(at + 9);
    }
    std::ifstream timezone("/etc/timezone");
    std::string line;
    if (timezone && std::getline(timezone, line) && known(line)) return line;
    return "UTC";
}

int32_t TimeZone::offsetAtUtc(int64_t utc) const {
    if (hasRule_ && (transitions_.empty() || utc >= transitions_.back().at)) return ruleOffset(rule_, utc);
    if (transitions_.empty() || utc < transitions_.front().at) return initial_;
    auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc,
                               [](int64_t t, const Transition& x) { return t < x.at; });
    return std::prev(it)->offset;
}

int32_t TimeZone::offsetAtLocal(int64_t local) const {
    // Changes are months apart: the offsets a day either side are the only candidates.
    const int32_t before = offsetAtUtc(local - 86400 * 2);
    const int32_t candidates[] = {before, offsetAtUtc(local), offsetAtUtc(local + 86400 * 2)};
    for (int32_t o : candidates)
        if (offsetAtUtc(local - o) == o) return o;
    return before;
}

std::string isoTime(double local, int32_t offset) {
    double whole = std::floor(local);
    int64_t seconds = static_cast<int64_t>(whole);
    int64_t micro = std::llround((local - whole) * 1e6);
    if (micro >= 1000000) {
        seconds += 1;
        micro -= 1000000;
    }
    int64_t days = floorDiv(seconds, 86400);
    int64_t rest = seconds - days * 86400;
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(days, &y, &m, &d);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                          static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                          static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    std::string out(text, static_cast<size_t>(n));
    if (micro) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micro));
        out += text;
    }
    int32_t a = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return out + text;
}

}  // namespace nwb
