#include "show/zone_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "show/calendar.h"
#include "show/zone_posix.h"

namespace mirvo {
namespace {

// A date that recurs: the `week`th `weekday` (0 Sunday) of `month`, 5
// meaning the last, at the time given.
WindowsDate Every(uint16_t month, uint16_t week, uint16_t weekday,
                  uint16_t hour, uint16_t minute = 0, uint16_t second = 0,
                  uint16_t milliseconds = 0) {
  return {0, month, weekday, week, hour, minute, second, milliseconds};
}

// One day, once.
WindowsDate On(uint16_t year, uint16_t month, uint16_t day, uint16_t hour) {
  return {year, month, 0, day, hour, 0, 0, 0};
}

constexpr WindowsDate kNoDate{};

// A rule as Windows gives it: minutes west, the date daylight time ends,
// the date it starts.
WindowsZoneRule Rule(int32_t bias, WindowsDate standard = kNoDate,
                     WindowsDate daylight = kNoDate, int32_t daylightBias = -60,
                     int32_t standardBias = 0) {
  return {bias, standard, standardBias, daylight, daylightBias};
}

int64_t NewYear(int year) { return DaysFromCivil(year, 1, 1) * 86400; }

// The offsets of `zone` at every hour from `from` to `to`, against the
// zone file `name` of /usr/share/zoneinfo.
::testing::AssertionResult SameAsZoneFile(const Zone& zone, const char* name,
                                          int64_t from, int64_t to) {
  Zone file;
  if (!LoadZoneFromTz(name, &file))
    return ::testing::AssertionFailure() << "no zone file " << name;
  int differences = 0;
  std::string examples;
  for (int64_t at = from; at < to; at += 3600) {
    const int32_t ours = zone.OffsetAt(at), theirs = file.OffsetAt(at);
    if (ours != theirs && differences++ < 3)
      examples += "\n  at " + std::to_string(at) + ": " + std::to_string(ours) +
                  ", " + name + " " + std::to_string(theirs);
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from " << name << " at "
                                       << differences << " hours:" << examples;
}

// A change of offset at `at` (one second before it, `before`), or with
// `before` == `after`, an offset that holds there.
struct Change {
  int64_t at;
  int32_t before, after;
  const char* when;
};

// Rules as Windows gives them, each read into a zone and compared with the
// zone file of the same place where the rules are the whole story, and
// with the instants of its changes.
TEST(WindowsZone, MatchesTheZoneFiles) {
  const WindowsZoneRule kNewYork2007 =
      Rule(300, Every(11, 1, 0, 2), Every(3, 2, 0, 2));
  const WindowsZoneRule kNewYork1987 =
      Rule(300, Every(10, 5, 0, 2), Every(4, 1, 0, 2));
  const WindowsZoneRule kBrazil2018 = Rule(180, Every(2, 3, 6, 23, 59, 59, 999),
                                           Every(11, 1, 6, 23, 59, 59, 999));
  struct Case {
    const char* what;
    int firstYear;  // 0: a single rule
    std::vector<WindowsZoneRule> rules;
    const char* file;
    int64_t from, to;  // compared with the file from and to
    std::vector<Change> changes;
  } cases[] = {
      // Eastern: the second Sunday of March, 02:00 standard time, to the
      // first Sunday of November, 02:00 daylight time.
      {"New York",
       0,
       {kNewYork2007},
       "America/New_York",
       NewYear(2007),
       NewYear(2040),
       {{1710054000, -18000, -14400, "2024-03-10 02:00 EST"},
        {1730613600, -14400, -18000, "2024-11-03 02:00 EDT"}}},
      // Daylight time over the new year, ending first.
      {"Sydney",
       0,
       {Rule(-600, Every(4, 1, 0, 3), Every(10, 1, 0, 2))},
       "Australia/Sydney",
       NewYear(2008),
       NewYear(2040),
       {{1712419200, 39600, 36000, "2024-04-07 03:00 AEDT"},
        {1728144000, 36000, 39600, "2024-10-06 02:00 AEST"}}},
      // Half an hour of daylight time, on a half-hour standard time.
      {"Lord Howe",
       0,
       {Rule(-630, Every(4, 1, 0, 2), Every(10, 1, 0, 2), -30)},
       "Australia/Lord_Howe",
       NewYear(2008),
       NewYear(2040),
       {{1712415600, 39600, 37800, "2024-04-07 02:00 +11"},
        {1728142200, 37800, 39600, "2024-10-06 02:00 +1030"}}},
      // No daylight time; the standard bias then counts for nothing.
      {"Tokyo",
       0,
       {Rule(-540, kNoDate, kNoDate, -60, 30)},
       "Asia/Tokyo",
       NewYear(1952),
       NewYear(2040),
       {{1710054000, 32400, 32400, "2024-03-10"}}},
      // The last Sunday: March 2023 has four, March 2024 five.
      {"Berlin",
       0,
       {Rule(-60, Every(10, 5, 0, 3), Every(3, 5, 0, 2))},
       "Europe/Berlin",
       NewYear(1996),
       NewYear(2040),
       {{1679792400, 3600, 7200, "2023-03-26 02:00 CET"},
        {1711846800, 3600, 7200, "2024-03-31 02:00 CET"},
        {1729990800, 7200, 3600, "2024-10-27 03:00 CEST"}}},
      // Absolute dates happen once: standard time in the years around.
      {"New York's 2024 as dates",
       0,
       {Rule(300, On(2024, 11, 3, 2), On(2024, 3, 10, 2))},
       "America/New_York",
       NewYear(2024),
       NewYear(2025),
       {{1710054000, -18000, -14400, "2024-03-10 02:00 EST"},
        {1730613600, -14400, -18000, "2024-11-03 02:00 EDT"},
        {1688169600, -18000, -18000, "2023-07-01"},
        {1751328000, -18000, -18000, "2025-07-01"}}},
      // In the south, the dates' year starts and ends in daylight time.
      {"Sydney's 2024 as dates",
       0,
       {Rule(-600, On(2024, 4, 7, 3), On(2024, 10, 6, 2))},
       "Australia/Sydney",
       NewYear(2024),
       NewYear(2025) - 86400,
       {{1712419200, 39600, 36000, "2024-04-07 03:00 AEDT"},
        {1728144000, 36000, 39600, "2024-10-06 02:00 AEST"},
        {1702598400, 36000, 36000, "2023-12-15"},
        {1736899200, 36000, 36000, "2025-01-15"}}},
      // Dynamic daylight time: the United States' rule of 1987 to 2006,
      // which holds before the first year too, then 2007's.
      {"New York from 2000",
       2000,
       {kNewYork1987, kNewYork1987, kNewYork1987, kNewYork1987, kNewYork1987,
        kNewYork1987, kNewYork1987, kNewYork2007},
       "America/New_York",
       NewYear(1987),
       NewYear(2040),
       {{638953200, -18000, -14400, "1990-04-01 02:00 EST"},
        {1143961200, -18000, -14400, "2006-04-02 02:00 EST"},
        {1162101600, -14400, -18000, "2006-10-29 02:00 EDT"},
        {1173596400, -18000, -14400, "2007-03-11 02:00 EST"}}},
      // Argentina's last daylight time: from December 30, 2007, ended by a
      // change at the start of 2007; daylight time carried into 2009 by a
      // change at its start; none from 2010.
      {"Buenos Aires",
       2006,
       {Rule(180), Rule(180, Every(1, 1, 1, 0), Every(12, 5, 0, 0)),
        Rule(180, Every(3, 3, 0, 0), Every(10, 3, 0, 0)),
        Rule(180, Every(3, 3, 0, 0), Every(1, 1, 4, 0)), Rule(180)},
       "America/Argentina/Buenos_Aires",
       NewYear(2001),
       NewYear(2040),
       {{1198983600, -10800, -7200, "2007-12-30 00:00 -03"},
        {1205632800, -7200, -10800, "2008-03-16 00:00 -02"},
        {1224385200, -10800, -7200, "2008-10-19 00:00 -03"},
        {1237082400, -7200, -10800, "2009-03-15 00:00 -02"}}},
      // Brazil's changes at Saturday 23:59:59.999, that is Sunday 00:00, to
      // its last in February 2019.
      {"Sao Paulo",
       2018,
       {kBrazil2018,
        Rule(180, Every(2, 3, 6, 23, 59, 59, 999), Every(1, 1, 2, 0)),
        Rule(180)},
       "America/Sao_Paulo",
       NewYear(2018),
       NewYear(2040),
       {{1518919200, -7200, -10800, "2018-02-18 00:00 -02"},
        {1541300400, -10800, -7200, "2018-11-04 00:00 -03"},
        {1550368800, -7200, -10800, "2019-02-17 00:00 -02"}}},
      // Moscow: daylight time for good from March 2011, standard time of
      // +04 from 2012, and back to +03 in October 2014.
      {"Moscow",
       2010,
       {Rule(-180, Every(10, 5, 0, 3), Every(3, 5, 0, 2)),
        Rule(-180, Every(1, 1, 6, 0), Every(3, 5, 0, 2)), Rule(-240),
        Rule(-240), Rule(-180, Every(10, 5, 0, 2), Every(1, 1, 3, 0)),
        Rule(-180)},
       "Europe/Moscow",
       NewYear(1997),
       NewYear(2040),
       {{1301180400, 10800, 14400, "2011-03-27 02:00 MSK"},
        {1414274400, 14400, 10800, "2014-10-26 02:00 MSK"}}},
  };
  for (const Case& c : cases) {
    Zone zone;
    const bool read = c.firstYear == 0
                          ? ZoneFromWindowsRule(c.rules[0], &zone)
                          : ZoneFromWindowsYears(c.firstYear, c.rules, &zone);
    ASSERT_TRUE(read) << c.what;
    EXPECT_TRUE(SameAsZoneFile(zone, c.file, c.from, c.to)) << c.what;
    for (const Change& change : c.changes) {
      EXPECT_EQ(zone.OffsetAt(change.at - 1), change.before)
          << c.what << " before " << change.when;
      EXPECT_EQ(zone.OffsetAt(change.at), change.after)
          << c.what << " at " << change.when;
    }
  }
}

// What Windows does not document is refused, and the zone kept as it was.
TEST(WindowsZone, RefusesWhatIsNotARule) {
  const WindowsDate kMarch = Every(3, 2, 0, 2);
  const WindowsDate kNovember = Every(11, 1, 0, 2);
  auto with = [&](void (*change)(WindowsDate&)) {
    WindowsDate date = kNovember;
    change(date);
    return Rule(300, date, kMarch);
  };
  const WindowsZoneRule kGood = Rule(300, kNovember, kMarch);
  struct Case {
    const char* what;
    int firstYear;  // 0: a single rule
    std::vector<WindowsZoneRule> rules;
  } cases[] = {
      {"month 13", 0, {with([](WindowsDate& d) { d.month = 13; })}},
      {"week 0", 0, {with([](WindowsDate& d) { d.day = 0; })}},
      {"week 6", 0, {with([](WindowsDate& d) { d.day = 6; })}},
      {"weekday 7", 0, {with([](WindowsDate& d) { d.dayOfWeek = 7; })}},
      {"hour 24", 0, {with([](WindowsDate& d) { d.hour = 24; })}},
      {"minute 60", 0, {with([](WindowsDate& d) { d.minute = 60; })}},
      {"second 60", 0, {with([](WindowsDate& d) { d.second = 60; })}},
      {"1000 ms", 0, {with([](WindowsDate& d) { d.milliseconds = 1000; })}},
      {"February 30", 0, {Rule(300, On(2024, 2, 30, 2), On(2024, 1, 10, 2))}},
      {"year 1600", 0, {Rule(300, On(1600, 11, 3, 2), On(1600, 3, 10, 2))}},
      {"year 30828", 0, {Rule(300, On(30828, 11, 3, 2), On(30828, 3, 10, 2))}},
      {"day 0 of a dated change",
       0,
       {Rule(300, On(2024, 11, 0, 2), On(2024, 3, 10, 2))}},
      {"one date absolute", 0, {Rule(300, On(2024, 11, 3, 2), kMarch)}},
      {"25 hours west", 0, {Rule(25 * 60)}},
      {"25 hours east", 0, {Rule(-25 * 60)}},
      {"daylight 25 hours east",
       0,
       {Rule(-23 * 60, kNovember, kMarch, -2 * 60)}},
      {"daylight 25 hours west", 0, {Rule(23 * 60, kNovember, kMarch, 2 * 60)}},
      {"no year", 2000, {}},
      {"from 1600", 1600, {kGood, Rule(300)}},
      {"past 30827", 30827, {kGood, Rule(300)}},
      {"from 30828", 30828, {kGood}},
      {"a bad year among good",
       2000,
       {kGood, with([](WindowsDate& d) { d.day = 6; }), kGood}},
  };
  for (const Case& c : cases) {
    Zone zone;
    zone.Set(5400, {}, ZoneRule(), false);
    const bool read = c.firstYear == 0
                          ? ZoneFromWindowsRule(c.rules[0], &zone)
                          : ZoneFromWindowsYears(c.firstYear, c.rules, &zone);
    EXPECT_FALSE(read) << c.what;
    EXPECT_EQ(zone.OffsetAt(1710054000), 5400) << c.what;
  }
}

}  // namespace
}  // namespace mirvo
