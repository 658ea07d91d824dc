// The proleptic Gregorian calendar, for any year, with no zone: what the
// zone rules and the stamps count days and seconds with.
#pragma once

#include <cstdint>

namespace mirvo {

// A date and time of day, no zone.
struct CivilTime {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour, minute, second;
};

bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

// Days from 1970-01-01 to the date; negative before it.
int64_t DaysFromCivil(int64_t year, int month, int day);

// Seconds from 1970-01-01 00:00:00 to `time`, both taken as UTC; and back.
int64_t SecondsFromCivil(const CivilTime& time);
CivilTime CivilFromSeconds(int64_t seconds);

}  // namespace mirvo
