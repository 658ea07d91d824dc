// The proleptic Gregorian calendar that stamps and zone rules count with.
#include "show/calendar.h"

#include <gtest/gtest.h>

namespace mirvo_test {
namespace {

using mirvo::CivilTime;

// Instants whose seconds since 1970 UTC are known from elsewhere (Python's
// datetime): before 1970, on and after leap days, in years a century
// leaves without a leap day, and at both ends of four-digit years.
TEST(Calendar, KnownInstants) {
  const struct {
    CivilTime time;
    int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1969, 12, 31, 23, 59, 59}, -1},
      {{2000, 2, 29, 0, 0, 0}, 951782400},
      {{2000, 3, 1, 0, 0, 0}, 951868800},
      {{1900, 3, 1, 0, 0, 0}, -2203891200},
      {{1600, 1, 1, 0, 0, 0}, -11676096000},
      {{2100, 2, 28, 12, 0, 0}, 4107499200},
      {{1, 1, 1, 0, 0, 0}, -62135596800},
      {{9999, 12, 31, 23, 59, 59}, 253402300799},
  };
  for (const auto& c : cases) {
    const CivilTime& t = c.time;
    EXPECT_EQ(mirvo::SecondsFromCivil(t), c.seconds) << t.year;
    const CivilTime back = mirvo::CivilFromSeconds(c.seconds);
    EXPECT_EQ(back.year, t.year) << c.seconds;
    EXPECT_EQ(back.month, t.month) << c.seconds;
    EXPECT_EQ(back.day, t.day) << c.seconds;
    EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second,
              t.hour * 3600 + t.minute * 60 + t.second)
        << c.seconds;
  }
}

// A year is a leap year every fourth year, but not in a century's year
// unless it is a fourth century's.
TEST(Calendar, LeapYears) {
  const struct {
    int64_t year;
    bool leap;
  } cases[] = {{2024, true},  {2023, false}, {1900, false}, {2000, true},
               {2100, false}, {2400, true},  {0, true},     {-1, false},
               {-4, true},    {-100, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mirvo::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(mirvo::DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
}

// Counting one day at a time from 1 BC to AD 2400 gives every date the
// number of days the calendar gives it, and back, each day's last second
// included: no era, month or year boundary is off by one.
TEST(Calendar, EveryDayCountsOnFromTheDayBefore) {
  int64_t days = mirvo::DaysFromCivil(-1, 1, 1);
  for (int64_t year = -1; year <= 2400; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= mirvo::DaysInMonth(year, month); ++day) {
        ASSERT_EQ(mirvo::DaysFromCivil(year, month, day), days)
            << year << "-" << month << "-" << day;
        const CivilTime last = mirvo::CivilFromSeconds(days * 86400 + 86399);
        ASSERT_TRUE(last.year == year && last.month == month &&
                    last.day == day && last.hour == 23 && last.minute == 59 &&
                    last.second == 59)
            << year << "-" << month << "-" << day;
        ++days;
      }
    }
  }
}

}  // namespace
}  // namespace mirvo_test
