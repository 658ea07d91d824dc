// A time zone's rules: the offset from UTC in effect at any instant. The
// reader turns a stamp's local date and time into an instant with them.
//
// A Zone is a table of past changes of offset and, past the table's last
// change, a yearly rule of the form a POSIX TZ string gives
// ("EST5EDT,M3.2.0,M11.1.0"). Linux fills one from the zone files that
// /usr/share/zoneinfo holds (TZif, RFC 8536) or from a TZ string; Windows
// from its own time-zone rules. A Zone is loaded once and then only read:
// looking up an offset touches no file and the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// A change of offset: from the instant `at` (seconds since 1970-01-01 UTC)
// on, local time is UTC + `offset` seconds.
struct ZoneTransition {
  int64_t at;
  int32_t offset;
};

// A yearly rule as a POSIX TZ string gives it: standard time all year, or
// daylight-saving time from `start` to `end` each year.
struct ZoneRule {
  // When in the year a change happens: the day by one of three forms, and
  // the local time of day (seconds, possibly negative or past 24 hours, up
  // to 167 hours either way) in the time that is in effect just before the
  // change.
  struct When {
    enum Form { kJulian, kZeroBased, kMonthWeekDay } form;
    int day;      // kJulian: 1 to 365, no February 29; kZeroBased: 0 to 365
    int month;    // kMonthWeekDay: 1 to 12
    int week;     //   1 to 5, 5 meaning the last such weekday of the month
    int weekday;  //   0 (Sunday) to 6
    int32_t time;
  };
  int32_t stdOffset = 0;  // seconds east of UTC (the TZ string's sign turned)
  bool hasDst = false;
  int32_t dstOffset = 0;
  When start{}, end{};
};

// The day (days since 1970-01-01) on which `when` falls in `year`, any
// year; the time of day is not counted.
int64_t DayOfChange(const ZoneRule::When& when, int64_t year);

class Zone {
 public:
  // UTC until something else is loaded.
  Zone() = default;

  // The offset from UTC, in seconds east, in effect at `instant`. Before the
  // table's first change the first time type's offset holds (as RFC 8536
  // says); after its last change, the rule's, or without a rule the last
  // change's; with an empty table, the rule's at every instant. Any
  // instant will do; touches nothing but the zone, allocates nothing, and
  // may be called from several threads at once.
  int32_t OffsetAt(int64_t instant) const;

  // True when the zone has one offset at every instant, as UTC has; it is
  // then *offset.
  bool FixedOffset(int32_t* offset) const;

  // Replaces the zone by the table and rule given; `transitions` sorted by
  // `at`, strictly ascending. `firstOffset` holds before the first change.
  // May throw std::bad_alloc, the zone then unchanged.
  void Set(int32_t firstOffset, std::vector<ZoneTransition> transitions,
           const ZoneRule& rule, bool hasRule);

 private:
  // The rule's offset at `instant`, any year.
  int32_t RuleOffsetAt(int64_t instant) const;

  int32_t m_firstOffset = 0;
  std::vector<ZoneTransition> m_transitions;
  ZoneRule m_rule;
  bool m_hasRule = false;
};

// Reads a POSIX TZ string ("UTC0", "EST5EDT,M3.2.0,M11.1.0",
// "<+0330>-3:30", "CET-1CEST,M3.5.0,M10.5.0/3") into *rule, as POSIX
// describes them with RFC 8536's additions (a change's time of day from
// -167 to 167 hours; "EST5EDT4,0/0,J365/25" is daylight time all year). A
// daylight time named without an offset is one hour ahead of standard
// time; one without a rule follows the United States' rule since 2007,
// M3.2.0,M11.1.0, at every date. (glibc instead fits the changes of its
// "posixrules" zone file, New York's on Debian, to the string's offsets,
// and past that file's table uses New York's own offsets; the same string
// then means different things on different machines and years.) False,
// *rule untouched, when `text` is not such a string or anything follows
// it.
bool ParsePosixTz(std::string_view text, ZoneRule* rule);

// Reads the content of a TZif file (RFC 8536, versions 1 to 4) into *zone:
// the 64-bit table of a version 2 or later file, else the 32-bit one, and
// the footer's TZ string. Leap-second records are read past and not
// applied: a "right/" zone's instants count leap seconds and come out that
// many seconds off. False, *zone untouched, when the data is not a
// well-formed TZif file: a count that does not fit the data, no time type,
// an index past the types, a transition not after the one before it, a
// field of a value it cannot have, a footer that is not a TZ string, or
// anything after the end. May throw std::bad_alloc.
bool ParseTzif(std::string_view data, Zone* zone);

// The zone the reader uses on this platform: on Linux the one TZ names (a
// zone file below $TZDIR or /usr/share/zoneinfo, a file by its absolute
// path, or a POSIX TZ string), else /etc/localtime; UTC when none of them
// is there, as the C library then uses. On Windows the system's time
// zone with its rule for each year, as show/zone_win32.h reads it (TZ is
// not looked at). Loaded at the first call, once.
const Zone& LocalZone();

// Why LocalZone is UTC where it should not be: on Linux, the zone file
// was there but could not be read (a failed open other than "no such
// file", or a failed read), and TZ named no zone otherwise. Returns the
// Windows error code for it, *what the step and the system's reason
// ("open /usr/share/zoneinfo/Europe/Berlin: Permission denied"); 0, *what
// untouched, when the zone was read or none was named. Loads the zone as
// LocalZone does. On Windows 0: its fallbacks are the system's own rules.
long LocalZoneFailure(std::string* what);

}  // namespace mirvo
