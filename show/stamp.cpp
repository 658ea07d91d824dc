#include "show/stamp.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <tuple>

namespace mirvo {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "stamps are read as little-endian words");

namespace {

constexpr int64_t kDay = 86400;

// The fields in comparable order, for "is this before that".
auto Ordered(const CivilTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

namespace {

// ResolveLocalTime for `local`, whose seconds read as UTC are `naive`.
LocalInstant Resolve(const CivilTime& local, int64_t naive, const Zone& zone) {
  LocalInstant instant;
  // The instants that show the local time are `naive` less the offset then
  // in effect; a day either side holds the offsets before and after any
  // change near it, and each is a real answer only when the zone has that
  // offset at the instant it gives.
  const int32_t before = zone.OffsetAt(naive - kDay);
  const int32_t after = zone.OffsetAt(naive + kDay);
  const bool beforeShows = zone.OffsetAt(naive - before) == before;
  const bool afterShows =
      after != before && zone.OffsetAt(naive - after) == after;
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

}  // namespace

LocalInstant ResolveLocalTime(const CivilTime& local, const Zone& zone) {
  return Resolve(local, SecondsFromCivil(local), zone);
}

StampReader::StampReader(int64_t now, const Zone& zone)
    : m_zone(zone), m_limit(CivilFromSeconds(now + zone.OffsetAt(now))) {
  // The stamp must lie before this moment a year from now, local time.
  ++m_limit.year;
  m_limitDigits = static_cast<int>((m_limit.year % 100 + 100) % 100);
  m_fixed = zone.FixedOffset(&m_fixedOffset);
}

namespace {

constexpr uint64_t kZeros = 0x3030303030303030u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// True when the bytes of `word` that `mask` selects are all digits.
bool Digits(uint64_t word, uint64_t mask) {
  // The others made '0': a byte below '0' sets its high bit in `low`, one
  // above '9' in `high` (the sum passes 0x7F), one past 0x7F in `w`.
  const uint64_t w = (word & mask) | (kZeros & ~mask);
  const uint64_t low = w - kZeros;
  const uint64_t high = w + 0x4646464646464646u;
  return ((low | high | w) & kHighs) == 0;
}

// The number the digits at byte `at` and the next make, of a word whose
// digit bytes hold their values.
int TwoDigitsAt(uint64_t values, int at) {
  return static_cast<int>((values >> (8 * at) & 0xFF) * 10 +
                          (values >> (8 * at + 8) & 0xFF));
}

}  // namespace

bool StampReader::Instant(std::string_view text, LocalInstant* instant) const {
  // "MM/DD/YY HH:MM:SS", looked at eight bytes at a time, the text's first
  // byte the word's lowest: the separators must be themselves, and every
  // other byte a digit.
  if (text.size() != 17) return false;
  uint64_t date, time;  // "MM/DD/YY" and " HH:MM:S"
  memcpy(&date, text.data(), 8);
  memcpy(&time, text.data() + 8, 8);
  const unsigned last = static_cast<unsigned char>(text[16]) - 48u;  // '0'
  constexpr uint64_t kTimeDigits = 0xFF00FFFF00FFFF00u;  // not bytes 0, 3, 6
  constexpr uint64_t kTimeMarks = 0x003A00003A000020u;   // ' ', ':', ':'
  if ((time & ~kTimeDigits) != kTimeMarks || !Digits(time, kTimeDigits) ||
      last > 9)
    return false;
  // Each digit's value in its byte; the separators' bytes made zero, so
  // that no subtraction borrows.
  const uint64_t timeValues = (time & kTimeDigits) - (kZeros & kTimeDigits);
  CivilTime stamp;
  stamp.hour = TwoDigitsAt(timeValues, 1);
  stamp.minute = TwoDigitsAt(timeValues, 4);
  stamp.second = static_cast<int>((timeValues >> 56) * 10 + last);
  if (stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59) return false;

  if (date == m_lastDate) {
    // The same date as a stamp before, and one that the limit's time of
    // day cannot move: its year and days are known.
    stamp.year = m_day.year;
    stamp.month = m_day.month;
    stamp.day = m_day.day;
  } else {
    constexpr uint64_t kDateDigits = 0xFFFF00FFFF00FFFFu;  // not bytes 2, 5
    constexpr uint64_t kDateMarks = 0x00002F00002F0000u;   // '/' at 2 and 5
    if ((date & ~kDateDigits) != kDateMarks || !Digits(date, kDateDigits))
      return false;
    const uint64_t values = (date & kDateDigits) - (kZeros & kDateDigits);
    stamp.month = TwoDigitsAt(values, 0);
    stamp.day = TwoDigitsAt(values, 3);
    const int yearInCentury = TwoDigitsAt(values, 6);
    if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1) return false;
    // The latest year ending in those digits, up to the limit's year; then
    // a century back while the stamp is not before the limit, or its date
    // is not one that year has (02/29/00 in 2100 is from 2000). Within four
    // centuries a year ending in 00 is a leap year.
    const CivilTime& limit = m_limit;
    int64_t year = limit.year - (m_limitDigits - yearInCentury + 100) % 100;
    for (int tries = 0;; ++tries, year -= 100) {
      if (tries == 5) return false;
      stamp.year = year;
      if (stamp.day <= DaysInMonth(year, stamp.month) &&
          Ordered(stamp) < Ordered(limit))
        break;
    }
    // Only on the limit's month and day can the time of day change the
    // year: any other date is kept with its year and days.
    m_day = stamp;
    m_days = DaysFromCivil(stamp.year, stamp.month, stamp.day);
    m_lastDate =
        stamp.month == limit.month && stamp.day == limit.day ? kNoDate : date;
  }
  const int64_t naive =
      m_days * kDay + stamp.hour * 3600 + stamp.minute * 60 + stamp.second;
  if (m_fixed) {
    instant->epoch = naive - m_fixedOffset;
    instant->offset = m_fixedOffset;
    instant->local = stamp;
    instant->kind = LocalInstant::kExact;
  } else {
    *instant = Resolve(stamp, naive, m_zone);
  }
  return true;
}

bool StampInstant(std::string_view text, int64_t now, const Zone& zone,
                  LocalInstant* instant) {
  return StampReader(now, zone).Instant(text, instant);
}

namespace {

const char kPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of `number`, below 10^8, leading zeros
// included, as the bytes of a word in the order they are written: the
// first digit in the lowest byte, as a little-endian machine stores it.
// Both halves of four digits, then the four pairs, are split at once,
// each in a lane of its own, by multiplications that stand for the
// divisions by 100 and by 10.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the digits are laid out for a little-endian machine");
uint64_t EightDigits(uint32_t number) {
  const uint64_t halves = number / 10000 | uint64_t{number % 10000} << 32;
  const uint64_t highPairs = (halves * 10486) >> 20 & 0x0000007F0000007Fu;
  const uint64_t pairs = (halves - 100 * highPairs) << 16 | highPairs;
  const uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000Fu;
  return (tens | (pairs - 10 * tens) << 8) + 0x3030303030303030u;
}

// Writes `number`, below 10^8, as eight digits at `at`; returns the end.
char* PutEightDigits(char* at, uint32_t number) {
  const uint64_t word = EightDigits(number);
  memcpy(at, &word, 8);
  return at + 8;
}

// Writes `number`, below 10^8, without leading zeros at `at`, which has
// room for eight characters; returns the end.
char* PutUpToEightDigits(char* at, uint32_t number) {
  const uint64_t word = EightDigits(number);
  // Each leading zero is a '0' in a low byte.
  const int zeros =
      number ? __builtin_ctzll(word - 0x3030303030303030u) / 8 : 7;
  const uint64_t digits = word >> (8 * zeros);
  memcpy(at, &digits, 8);
  return at + 8 - zeros;
}

}  // namespace

char* PutDecimal(char* at, int64_t number) {
  if (number < 0) *at++ = '-';
  uint64_t rest = number < 0 ? 0 - static_cast<uint64_t>(number)
                             : static_cast<uint64_t>(number);
  // In parts of eight digits, each with 32-bit arithmetic.
  constexpr uint64_t kPart = 100000000;
  if (rest < kPart) return PutUpToEightDigits(at, static_cast<uint32_t>(rest));
  const uint32_t low = static_cast<uint32_t>(rest % kPart);
  rest /= kPart;
  if (rest < 100) {
    // Every instant from 1973 to 2286 has ten digits.
    if (rest >= 10) *at++ = kPairs[2 * rest];
    *at++ = kPairs[2 * rest + 1];
  } else if (rest < kPart) {
    at = PutUpToEightDigits(at, static_cast<uint32_t>(rest));
  } else {
    at = PutUpToEightDigits(at, static_cast<uint32_t>(rest / kPart));
    at = PutEightDigits(at, static_cast<uint32_t>(rest % kPart));
  }
  return PutEightDigits(at, low);
}

void AppendDecimal(std::string& out, int64_t number) {
  char text[24];
  out.append(text, PutDecimal(text, number) - text);
}

namespace {

// Writes 0 to 99 as two digits at `at`; returns the end.
char* PutTwoDigits(char* at, int number) {
  memcpy(at, kPairs + 2 * number, 2);
  return at + 2;
}

}  // namespace

char* PutIso8601(char* at, const LocalInstant& instant) {
  const CivilTime& t = instant.local;
  const int32_t offset = instant.offset < 0 ? -instant.offset : instant.offset;
  if (t.year >= 0 && t.year <= 9999) {
    at = PutTwoDigits(at, static_cast<int>(t.year / 100));
    at = PutTwoDigits(at, static_cast<int>(t.year % 100));
  } else {
    at = PutDecimal(at, t.year);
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
  return at;
}

char* PutStampIso8601(char* at, std::string_view text,
                      const LocalInstant& instant) {
  const CivilTime& t = instant.local;
  // Whole minutes below 100 hours either way, and a year of four digits.
  if (instant.kind == LocalInstant::kSkipped ||
      static_cast<uint64_t>(t.year) > 9999 || instant.offset % 60 != 0 ||
      static_cast<uint32_t>(instant.offset + 359999) > 2 * 359999)
    return PutIso8601(at, instant);
  // "MM/DD/YY HH:MM:SS" holds all but the century and the offset.
  at = PutTwoDigits(at, static_cast<int>(t.year / 100));
  memcpy(at, text.data() + 6, 2);
  at[2] = '-';
  memcpy(at + 3, text.data(), 2);
  at[5] = '-';
  memcpy(at + 6, text.data() + 3, 2);
  at[8] = 'T';
  memcpy(at + 9, text.data() + 9, 8);
  at += 17;
  // Whole minutes, and below 100 hours: PutIso8601 takes any other.
  const int32_t minutes =
      (instant.offset < 0 ? -instant.offset : instant.offset) / 60;
  *at++ = instant.offset < 0 ? '-' : '+';
  at = PutTwoDigits(at, minutes / 60);
  *at++ = ':';
  return PutTwoDigits(at, minutes % 60);
}

void AppendIso8601(std::string& out, const LocalInstant& instant) {
  char text[kIso8601Room];
  out.append(text, PutIso8601(text, instant) - text);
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
