// Windows' time-zone rules, read into a Zone. Windows gives a zone as
// TIME_ZONE_INFORMATION does: one rule, or with dynamic daylight saving
// time one rule for each year. The structures here hold the same fields
// under our own names, so that the reading builds, and is tested, on every
// platform; show/zone_win32.cpp fills them from the system's calls.
//
// A rule reads as Windows documents it:
// - Offsets are biases in minutes west: UTC = local time + bias. Standard
//   time is bias + standardBias behind UTC, daylight time bias +
//   daylightBias; without daylight time, bias alone (standardBias is then
//   ignored).
// - A rule has daylight time when both dates name a month; a month of 0
//   in either means none.
// - A date of year 0 recurs each year: `day` 1 to 5 is the first to fifth
//   `dayOfWeek` (0 Sunday to 6 Saturday) of `month`, 5 meaning the last.
//   A date of a year from 1601 is that one day, once.
// - daylightDate's time is in standard time, standardDate's in daylight
//   time: the time in effect just before the change, as in a TZ string. A
//   change within a second takes effect from the next whole second.
// - Within a year, daylight time runs from daylightDate to standardDate;
//   when standardDate comes first in the year (the southern hemisphere),
//   from January 1 to standardDate and from daylightDate to the year's end.
//   A year's rule starts at 00:00 on January 1 in its own standard time.
#pragma once

#include <cstdint>
#include <vector>

#include "show/zone.h"

namespace mirvo {

// A date and time of day, as SYSTEMTIME holds them.
struct WindowsDate {
  uint16_t year, month, dayOfWeek, day;
  uint16_t hour, minute, second, milliseconds;
};

// One rule: TIME_ZONE_INFORMATION's Bias, StandardDate, StandardBias,
// DaylightDate and DaylightBias (the names are of no use here).
struct WindowsZoneRule {
  int32_t bias;
  WindowsDate standardDate;
  int32_t standardBias;
  WindowsDate daylightDate;
  int32_t daylightBias;
};

// Replaces *zone by the single rule `rule`: recurring dates, or none, give
// a zone of that rule in every year; absolute dates give each change once,
// daylight time within their years as above, standard time in every other
// year. False, *zone untouched,
// when the rule is not of the forms above: a field out of its range, an
// absolute date that is not a real day, one date absolute and the other
// recurring, or an offset of more than 24 hours. May throw std::bad_alloc.
bool ZoneFromWindowsRule(const WindowsZoneRule& rule, Zone* zone);

// Replaces *zone by rules of dynamic daylight saving time: rules[i] is the
// rule of the year firstYear + i. The last year's rule holds in every year
// after it, the first's in every year before it, from 1601, the first year
// Windows counts (before 1601, the first rule's standard time). When all
// years have the same rule, the zone is that rule alone, as from
// ZoneFromWindowsRule. False, *zone untouched, when there is no rule, a
// rule is not of the forms above, or a year lies outside 1601 to 30827.
// May throw std::bad_alloc.
bool ZoneFromWindowsYears(int firstYear,
                          const std::vector<WindowsZoneRule>& rules,
                          Zone* zone);

}  // namespace mirvo
