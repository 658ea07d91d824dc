/*
 * Reads the system's time zone through Windows' time-zone calls into a Zone. FromSystemTime and
 * FromInfo copy the system structures into WindowsZoneRule, so zone_windows.cpp can build the
 * zone. LoadYears asks for one rule per year and hands them to ZoneFromWindowsYears.
 * LoadSystemZone falls back to the single current rule, then to UTC. LocalZone loads once into a
 * function-local static.
 */
#include "show/zone_win32.h"

#include <vector>

#include "show/zone_windows.h"

namespace mirvo {

namespace {

// A stamp's year is one of the last hundred or the next.
constexpr int kYearsBack = 100;

WindowsDate FromSystemTime(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
          time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

// TIME_ZONE_INFORMATION and DYNAMIC_TIME_ZONE_INFORMATION, which share
// these fields.
template <typename Info>
WindowsZoneRule FromInfo(const Info& info) {
  return {info.Bias, FromSystemTime(info.StandardDate), info.StandardBias,
          FromSystemTime(info.DaylightDate), info.DaylightBias};
}

DWORD LastError() {
  const DWORD error = GetLastError();
  // A failed call can leave the last error at ERROR_SUCCESS; this keeps a failure nonzero, so
  // callers never take it for success.
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

DWORD LoadYears(Zone* zone) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic;
  if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID)
    return LastError();
  // With automatic daylight saving time turned off, the rule of the moment
  // is all the system applies.
  if (dynamic.DynamicDaylightTimeDisabled)
    return ZoneFromWindowsRule(FromInfo(dynamic), zone) ? ERROR_SUCCESS
                                                        : ERROR_INVALID_DATA;
  SYSTEMTIME now;
  GetLocalTime(&now);
  // In 2024 this asks for 1924 to 2025 inclusive: 102 rules, rules[0] for 1924.
  const int firstYear = now.wYear - kYearsBack;
  std::vector<WindowsZoneRule> rules;
  for (int year = firstYear; year <= now.wYear + 1; ++year) {
    TIME_ZONE_INFORMATION info;
    if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic,
                                       &info))
      return LastError();
    rules.push_back(FromInfo(info));
  }
  return ZoneFromWindowsYears(firstYear, rules, zone) ? ERROR_SUCCESS
                                                      : ERROR_INVALID_DATA;
}

}  // namespace

DWORD LoadSystemZone(Zone* zone) {
  const DWORD error = LoadYears(zone);
  // On failure the fallback zone is set, but the first call's error is still returned.
  if (error == ERROR_SUCCESS) return error;
  TIME_ZONE_INFORMATION info;
  if (GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID ||
      !ZoneFromWindowsRule(FromInfo(info), zone))
    *zone = Zone();
  return error;
}

const Zone& LocalZone() {
  static const Zone zone = [] {
    Zone local;
    LoadSystemZone(&local);
    return local;
  }();
  return zone;
}

long LocalZoneFailure(std::string*) {
  // Loads the zone, as LocalZoneFailure promises.
  LocalZone();
  return 0;
}

}  // namespace mirvo
