// Named time zones: the rig's wall-clock time of a HEKA file as an instant with its UTC offset,
// through the changes of daylight saving time, from the tz database's files and from the rule a
// zone file ends with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/nwb/timezone.h"

namespace {

using nwb::TimeZone;

// Seconds since 1970 of a wall-clock time, as if the clock were UTC.
int64_t wall(int y, int mo, int d, int h, int mi) {
    // Days from civil, as the zone code computes them (checked against fixed dates below).
    int64_t yy = y - (mo <= 2);
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60;
}

TEST(TimeZoneTest, WallClockDaysAreRight) {
    EXPECT_EQ(wall(1970, 1, 1, 0, 0), 0);
    EXPECT_EQ(wall(1990, 1, 1, 0, 0), 631152000);  // HEKA's epoch
    EXPECT_EQ(wall(2024, 3, 5, 10, 15), 1709633700);
}

struct OffsetCase {
    const char* zone;
    int y, mo, d, h, mi;
    int32_t offset;  // seconds east of UTC
    const char* why;
};

class ZoneOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ZoneOffsets, OfWallClockTime) {
    const OffsetCase& c = GetParam();
    heka::Result<TimeZone> zone = TimeZone::load(c.zone);
    ASSERT_TRUE(zone.ok()) << zone.status().detail;
    EXPECT_EQ(zone->offsetAtLocal(wall(c.y, c.mo, c.d, c.h, c.mi)), c.offset) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Database, ZoneOffsets,
    ::testing::Values(
        OffsetCase{"UTC", 2024, 3, 5, 10, 15, 0, "UTC has no offset"},
        OffsetCase{"Europe/Berlin", 2024, 3, 5, 10, 15, 3600, "winter: CET"},
        OffsetCase{"Europe/Berlin", 2024, 7, 1, 12, 0, 7200, "summer: CEST"},
        OffsetCase{"Europe/Berlin", 2024, 3, 31, 1, 59, 3600, "the minute before the clocks go forward"},
        OffsetCase{"Europe/Berlin", 2024, 3, 31, 2, 30, 3600, "a time that never occurred keeps the old offset"},
        OffsetCase{"Europe/Berlin", 2024, 3, 31, 3, 0, 7200, "the first summer minute"},
        OffsetCase{"Europe/Berlin", 2024, 10, 27, 2, 30, 7200, "a time that occurred twice: the first"},
        OffsetCase{"Europe/Berlin", 2024, 10, 27, 3, 0, 3600, "after the clocks went back"},
        OffsetCase{"Europe/Berlin", 1995, 9, 20, 12, 0, 7200, "1995: summer time still ended in September"},
        OffsetCase{"Europe/Berlin", 1996, 10, 20, 12, 0, 7200, "1996: the October rule"},
        OffsetCase{"America/New_York", 2024, 1, 15, 9, 0, -18000, "EST"},
        OffsetCase{"America/New_York", 2024, 3, 10, 3, 30, -14400, "EDT, after the second Sunday of March"},
        OffsetCase{"America/New_York", 2006, 3, 20, 12, 0, -18000, "2006: DST began in April then"},
        OffsetCase{"Australia/Sydney", 2024, 1, 15, 12, 0, 39600, "southern summer"},
        OffsetCase{"Australia/Sydney", 2024, 7, 15, 12, 0, 36000, "southern winter"},
        OffsetCase{"Asia/Kolkata", 2024, 7, 15, 12, 0, 19800, "half an hour"},
        OffsetCase{"Europe/Berlin", 2060, 7, 1, 12, 0, 7200, "beyond the listed changes: the file's rule"},
        OffsetCase{"America/New_York", 2060, 12, 1, 12, 0, -18000, "beyond the listed changes, winter"}));

// A TZif image with no listed changes and only the closing rule, as the database's "slim" files
// hold for recent years.
std::string ruleOnlyZone(const std::string& rule) {
    auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xFF);
    };
    auto header = [&](std::string& s) {
        s += "TZif2";
        s += std::string(15, '\0');
        for (uint32_t v : {0u, 0u, 0u, 0u, 1u, 4u}) be32(s, v);  // isut isstd leap time type chars
        be32(s, 3600);  // one type: +01:00, standard
        s += '\0';
        s += '\0';
        s += std::string("CET", 4);
    };
    std::string s;
    header(s);
    header(s);
    return s + "\n" + rule + "\n";
}

TEST(TimeZoneTest, TheClosingRuleAloneGivesTheDatabaseAnswers) {
    heka::Result<TimeZone> rule = TimeZone::parse("Europe/Berlin", ruleOnlyZone("CET-1CEST,M3.5.0,M10.5.0/3"));
    heka::Result<TimeZone> file = TimeZone::load("Europe/Berlin");
    ASSERT_TRUE(rule.ok()) << rule.status().detail;
    ASSERT_TRUE(file.ok());
    // Every hour of two years, through both changes of each.
    for (int64_t t = wall(2023, 1, 1, 0, 0); t < wall(2025, 1, 1, 0, 0); t += 1800) {
        ASSERT_EQ(rule->offsetAtUtc(t), file->offsetAtUtc(t)) << t;
        ASSERT_EQ(rule->offsetAtLocal(t), file->offsetAtLocal(t)) << t;
    }
}

TEST(TimeZoneTest, RulesOfOtherForms) {
    struct Case {
        const char* rule;
        int64_t local;
        int32_t offset;
    } cases[] = {
        {"<+03>-3", wall(2024, 6, 1, 12, 0), 10800},                           // quoted name, no DST
        {"EST5EDT,M3.2.0,M11.1.0", wall(2024, 7, 1, 12, 0), -14400},             // default times
        {"EST5EDT,M3.2.0,M11.1.0", wall(2024, 12, 1, 12, 0), -18000},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", wall(2024, 6, 1, 12, 0), -7200},  // negative change times
        {"AAA-10BBB,J60,J300", wall(2024, 3, 2, 12, 0), 39600},                 // Julian days (no Feb 29)
        {"AAA-10BBB,J60,J300", wall(2024, 2, 28, 12, 0), 36000},
        {"AAA-10BBB,59,299", wall(2024, 2, 29, 12, 0), 39600},                  // zero-based days count Feb 29
    };
    for (const Case& c : cases) {
        heka::Result<TimeZone> zone = TimeZone::parse("Test", ruleOnlyZone(c.rule));
        ASSERT_TRUE(zone.ok()) << c.rule << ": " << zone.status().detail;
        EXPECT_EQ(zone->offsetAtLocal(c.local), c.offset) << c.rule;
    }
}

TEST(TimeZoneTest, NamesThatAreNoZoneFailWithTheReason) {
    for (const char* name : {"", "Nowhere/Atlantis", "../../etc/passwd", "/etc/localtime", "Europe/../Europe/Berlin",
                             "Europe Berlin"}) {
        heka::Result<TimeZone> zone = TimeZone::load(name);
        ASSERT_FALSE(zone.ok()) << name;
        EXPECT_NE(zone.status().detail.find("time zone"), std::string::npos) << zone.status().detail;
    }
    EXPECT_FALSE(TimeZone::parse("Bad", "TZif2 but far too short").ok());
    EXPECT_FALSE(TimeZone::parse("Bad", ruleOnlyZone("CET-1CEST,M13.5.0,M10.5.0")).ok());
    std::string cut = ruleOnlyZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_FALSE(TimeZone::parse("Cut", cut.substr(0, 60)).ok());
}

TEST(TimeZoneTest, TheMachineZoneFollowsTz) {
    std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(TimeZone::machineZoneName(), "Asia/Tokyo");
    setenv("TZ", ":Europe/Paris", 1);
    EXPECT_EQ(TimeZone::machineZoneName(), "Europe/Paris");
    setenv("TZ", "Not/AZone", 1);
    EXPECT_TRUE(TimeZone::load(TimeZone::machineZoneName()).ok()) << "an unknown TZ falls back to a real zone";
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
}

TEST(TimeZoneTest, IsoTextWithOffsetAndFraction) {
    EXPECT_EQ(nwb::isoTime(static_cast<double>(wall(2024, 3, 5, 10, 15)), 3600), "2024-03-05T10:15:00+01:00");
    EXPECT_EQ(nwb::isoTime(wall(2024, 3, 5, 10, 15) + 0.25, 3600), "2024-03-05T10:15:00.250000+01:00");
    EXPECT_EQ(nwb::isoTime(wall(1999, 12, 31, 23, 59) + 59.9999996, -12600), "2000-01-01T00:00:00-03:30");
    EXPECT_EQ(nwb::isoTime(static_cast<double>(wall(1990, 1, 1, 0, 0)), 0), "1990-01-01T00:00:00+00:00");
}

}  // namespace
