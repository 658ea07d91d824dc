#include "show/stamp.h"

#include <charconv>
#include <iterator>
#include <tuple>

namespace mirvo {

namespace {

constexpr int64_t kDay = 86400;

int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The fields in comparable order, for "is this before that".
auto Ordered(const CivilTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

LocalInstant ResolveLocalTime(const CivilTime& local, const Zone& zone) {
  // The local time read as UTC. The instants that show it are that less
  // the offset then in effect; a day either side holds the offsets before
  // and after any change near it, and each is a real answer only when the
  // zone has that offset at the instant it gives.
  const int64_t naive = SecondsFromCivil(local);
  const int32_t before = zone.OffsetAt(naive - kDay);
  const int32_t after = zone.OffsetAt(naive + kDay);
  const bool beforeShows = zone.OffsetAt(naive - before) == before;
  const bool afterShows =
      after != before && zone.OffsetAt(naive - after) == after;
  LocalInstant instant;
  instant.local = local;
  if (beforeShows && afterShows) {
    // The clock went back: `before` is the larger offset, its instant the
    // earlier.
    instant.kind = LocalInstant::kRepeated;
    instant.offset = before > after ? before : after;
  } else if (beforeShows || afterShows) {
    instant.kind = LocalInstant::kExact;
    instant.offset = beforeShows ? before : after;
  } else {
    // The clock went forward over this time: read with the offset before
    // the change, it falls after the change, the gap's length later.
    instant.kind = LocalInstant::kSkipped;
    instant.epoch = naive - before;
    instant.offset = zone.OffsetAt(instant.epoch);
    instant.local = CivilFromSeconds(instant.epoch + instant.offset);
    return instant;
  }
  instant.epoch = naive - instant.offset;
  return instant;
}

bool StampInstant(std::string_view text, int64_t now, const Zone& zone,
                  LocalInstant* instant) {
  static const char kShape[] = "00/00/00 00:00:00";
  if (text.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  CivilTime stamp;
  stamp.month = TwoDigits(text, 0);
  stamp.day = TwoDigits(text, 3);
  const int yearInCentury = TwoDigits(text, 6);
  stamp.hour = TwoDigits(text, 9);
  stamp.minute = TwoDigits(text, 12);
  stamp.second = TwoDigits(text, 15);
  if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1 || stamp.hour > 23 ||
      stamp.minute > 59 || stamp.second > 59)
    return false;

  // The stamp must lie before this moment a year from now, local time.
  CivilTime limit = CivilFromSeconds(now + zone.OffsetAt(now));
  ++limit.year;
  // The latest year ending in those digits, up to the limit's year; then a
  // century back while the stamp is not before the limit, or its date is
  // not one that year has (02/29/00 in 2100 is from 2000). Within four
  // centuries a year ending in 00 is a leap year.
  int64_t year =
      limit.year - ((limit.year % 100 - yearInCentury) % 100 + 100) % 100;
  for (int tries = 0;; ++tries, year -= 100) {
    if (tries == 5) return false;
    stamp.year = year;
    if (stamp.day <= DaysInMonth(year, stamp.month) &&
        Ordered(stamp) < Ordered(limit))
      break;
  }
  *instant = ResolveLocalTime(stamp, zone);
  return true;
}

void AppendDecimal(std::string& out, int64_t number) {
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, number).ptr - text);
}

namespace {

// Writes 0 to 99 as two digits at `at`; returns the end.
char* PutTwoDigits(char* at, int number) {
  at[0] = static_cast<char>('0' + number / 10);
  at[1] = static_cast<char>('0' + number % 10);
  return at + 2;
}

}  // namespace

void AppendIso8601(std::string& out, const LocalInstant& instant) {
  // Built in place: a listing of many stamps calls this for each.
  const CivilTime& t = instant.local;
  const int32_t offset = instant.offset < 0 ? -instant.offset : instant.offset;
  char text[64];
  char* at = text;
  if (t.year >= 0 && t.year <= 9999) {
    at = PutTwoDigits(at, static_cast<int>(t.year / 100));
    at = PutTwoDigits(at, static_cast<int>(t.year % 100));
  } else {
    at = std::to_chars(at, text + 24, t.year).ptr;
  }
  *at++ = '-';
  at = PutTwoDigits(at, t.month);
  *at++ = '-';
  at = PutTwoDigits(at, t.day);
  *at++ = 'T';
  at = PutTwoDigits(at, t.hour);
  *at++ = ':';
  at = PutTwoDigits(at, t.minute);
  *at++ = ':';
  at = PutTwoDigits(at, t.second);
  *at++ = instant.offset < 0 ? '-' : '+';
  at = PutTwoDigits(at, offset / 3600 % 100);
  *at++ = ':';
  at = PutTwoDigits(at, offset / 60 % 60);
  if (offset % 60) {
    *at++ = ':';
    at = PutTwoDigits(at, offset % 60);
  }
  out.append(text, at - text);
}

std::string Iso8601(const LocalInstant& instant) {
  std::string text;
  AppendIso8601(text, instant);
  return text;
}

bool ParseDuration(std::string_view text, int64_t* seconds) {
  static const struct {
    std::string_view name;
    int64_t seconds;
  } kUnits[] = {
      // Longer names first, so that "min" is not read as "m" and "in".
      {"sec", 1}, {"min", 60}, {"hr", 3600}, {"s", 1},
      {"m", 60},  {"h", 3600}, {"d", kDay},  {"w", 7 * kDay},
  };
  constexpr int64_t kLongest = 1000 * 366 * kDay;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t at = 0;
  int64_t sum = 0;
  bool any = false;
  for (;;) {
    while (at < text.size() && blank(text[at])) ++at;
    if (at == text.size()) break;
    if (!digit(text[at])) return false;
    int64_t number = 0;
    while (at < text.size() && digit(text[at])) {
      number = number * 10 + (text[at++] - '0');
      if (number > kLongest) return false;
    }
    while (at < text.size() && blank(text[at])) ++at;
    int64_t unit = 1;
    for (const auto& u : kUnits) {
      if (text.substr(at, u.name.size()) == u.name) {
        unit = u.seconds;
        at += u.name.size();
        break;
      }
    }
    // A unit ends at a blank, the next number or the end.
    if (at < text.size() && !blank(text[at]) && !digit(text[at])) return false;
    sum += number * unit;
    if (sum > kLongest) return false;
    any = true;
  }
  if (!any) return false;
  *seconds = sum;
  return true;
}

std::string SpanInWords(int64_t seconds) {
  static const struct {
    int64_t seconds;
    const char* name;
  } kUnits[] = {{kDay, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  size_t first = 0;
  while (first + 1 < std::size(kUnits) && seconds < kUnits[first].seconds)
    ++first;
  const int64_t high = seconds / kUnits[first].seconds;
  std::string words = std::to_string(high) + " " + kUnits[first].name;
  if (first + 1 < std::size(kUnits)) {
    const int64_t low =
        seconds % kUnits[first].seconds / kUnits[first + 1].seconds;
    if (low) words += " " + std::to_string(low) + " " + kUnits[first + 1].name;
  }
  return words;
}

std::string AgeInWords(int64_t age) {
  if (age < 0) return "in the future";
  return SpanInWords(age) + " ago";
}

}  // namespace mirvo
