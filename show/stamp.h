// The instant of a stamp. mirvo stores the local date and time of a run as
// "MM/DD/YY HH:MM:SS", with neither its zone nor its century; the reader
// puts it back on the time line:
//
// - The fields are a local time in the reader's zone. Writer and reader
//   must share a zone: a stamp read in another zone is off by the
//   difference of the two offsets.
// - A stamp records a past event, so its year is the latest one ending in
//   the two digits that puts the stamp less than one year ahead of now: in
//   2026, 26 is 2026, 68 is 1968 and 99 is 1999, and a stamp a few days
//   ahead of the clock is ahead, not a century old.
// - A local time the clock shows twice, in the hour it goes back, is taken
//   as the earlier of its two instants: the larger age, so that a check is
//   never late to warn. A local time the clock skipped, in the hour it goes
//   forward (a stamp from a writer in another zone), is moved forward by
//   the length of the gap, as RFC 5545 and JavaScript's Temporal do. Both
//   are marked.
// - Anything that does not name a real local date and time is not a stamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "show/calendar.h"
#include "show/zone.h"

namespace mirvo {

// Where a local time lies in a zone.
struct LocalInstant {
  int64_t epoch;    // seconds since 1970-01-01 00:00:00 UTC
  int32_t offset;   // the zone's offset from UTC at `epoch`, seconds east
  CivilTime local;  // the local time at `epoch`: moved on over a gap
  enum Kind {
    kExact,     // the clock shows that time once
    kRepeated,  // twice, as it went back: `epoch` is the earlier
    kSkipped,   // never, as it went forward: moved on by the gap
  } kind;
};

// The instant of the local time `local` in `zone`, by the rules above.
LocalInstant ResolveLocalTime(const CivilTime& local, const Zone& zone);

// The instant of the stamp `text` read in `zone` at the instant `now`
// (seconds since 1970 UTC). False when `text` is not a stamp: not 17
// characters "MM/DD/YY HH:MM:SS" of digits and those separators, or not a
// real date and time (month 00 or 13, day 00 or 02/30, hour 24, minute or
// second 60).
bool StampInstant(std::string_view text, int64_t now, const Zone& zone,
                  LocalInstant* instant);

// The same for many stamps read at one instant: what the century rule
// needs of `now` is worked out once.
class StampReader {
 public:
  StampReader(int64_t now, const Zone& zone);
  bool Instant(std::string_view text, LocalInstant* instant) const;

 private:
  const Zone& m_zone;
  CivilTime m_limit;  // a stamp lies before this local time
  int m_limitDigits;  // the last two digits of its year
  bool m_fixed;       // the zone has one offset, m_fixedOffset
  int32_t m_fixedOffset = 0;
  // The date of the last stamp read, as its first eight bytes, with its
  // year and its days since 1970; kNoDate when it is not to be reused.
  static constexpr uint64_t kNoDate = 0;
  mutable uint64_t m_lastDate = kNoDate;
  mutable CivilTime m_day{};
  mutable int64_t m_days = 0;
};

// The instant as ISO 8601 with the zone's offset,
// "2026-12-17T04:30:07-05:00"; an offset with seconds, as some zones had
// before standard time, gets them too ("-04:56:02").
std::string Iso8601(const LocalInstant& instant);
void AppendIso8601(std::string& out, const LocalInstant& instant);

// The same written at `at`, which has room for kIso8601Room characters;
// returns the end.
constexpr size_t kIso8601Room = 48;
char* PutIso8601(char* at, const LocalInstant& instant);

// The same for the instant of the stamp `text`, whose digits it copies
// where they are the instant's.
char* PutStampIso8601(char* at, std::string_view text,
                      const LocalInstant& instant);

// Appends `number` in decimal.
void AppendDecimal(std::string& out, int64_t number);

// Writes `number` in decimal at `at`, which has room for 20 characters;
// returns the end.
char* PutDecimal(char* at, int64_t number);

// Reads a duration as systemd writes them: whole numbers each followed by
// a unit, s or sec, m or min, h or hr, d, w, summed ("1d 12h", "1d12h",
// "90min"); a number without a unit is seconds. Blanks may stand between
// a number and its unit and between terms. False for anything else, and
// for a sum past a thousand years.
bool ParseDuration(std::string_view text, int64_t* seconds);

// What ParseDuration accepts, for a message.
constexpr char kDurationForms[] =
    "whole numbers each with s (sec), m (min), h (hr), d or w, summed, as "
    "in 90min or 1d 12h; a bare number is seconds";

// An age in words for a person, its two largest units: "45 s ago",
// "12 min 5 s ago", "3 h 12 min ago", "2 d 4 h ago"; "in the future" for a
// negative age.
std::string AgeInWords(int64_t age);

// A span of time in the same words, without "ago": "1 h 3 min".
std::string SpanInWords(int64_t seconds);

}  // namespace mirvo
