#include "show/zone.h"

#include <algorithm>
#include <limits>

#include "show/calendar.h"

namespace mirvo {

namespace {

constexpr int64_t kDay = 86400;

// A rule's time of day, and an offset, as RFC 8536 allows them.
constexpr int32_t kMaxRuleTime = 167 * 3600;
constexpr int32_t kMaxOffset = 24 * 3600;

}  // namespace

int64_t DayOfChange(const ZoneRule::When& when, int64_t year) {
  const int64_t newYear = DaysFromCivil(year, 1, 1);
  switch (when.form) {
    case ZoneRule::When::kJulian:
      // Day 60 is March 1 whether or not the year has a February 29.
      return newYear + when.day - 1 + (when.day >= 60 && IsLeapYear(year));
    case ZoneRule::When::kZeroBased:
      return newYear + when.day;
    case ZoneRule::When::kMonthWeekDay:
      break;
  }
  const int64_t first = DaysFromCivil(year, when.month, 1);
  // 1970-01-01 was a Thursday, weekday 4; `first` may be negative.
  const int firstWeekday = static_cast<int>(((first + 4) % 7 + 7) % 7);
  int64_t day = first + (when.weekday - firstWeekday + 7) % 7 +
                7 * static_cast<int64_t>(when.week - 1);
  // Week 5 is the last such weekday, which may be the fourth.
  if (day >= first + DaysInMonth(year, when.month)) day -= 7;
  return day;
}

namespace {

// The instant of the change `when` in `year`, its time of day read in the
// local time `offsetBefore` seconds east of UTC.
int64_t ChangeInstant(const ZoneRule::When& when, int64_t year,
                      int32_t offsetBefore) {
  return DayOfChange(when, year) * kDay + when.time - offsetBefore;
}

// A big-endian reader over a TZif file that never reads past its end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : m_data(data) {}

  size_t Left() const { return m_data.size() - m_pos; }
  size_t Pos() const { return m_pos; }
  // The next `n` bytes as a view, the position moved past them; an empty
  // view and no move when fewer are left.
  std::string_view Take(size_t n) {
    if (n > Left()) return {};
    std::string_view piece = m_data.substr(m_pos, n);
    m_pos += n;
    return piece;
  }

 private:
  std::string_view m_data;
  size_t m_pos = 0;
};

uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

int64_t SignedBigEndian(std::string_view bytes) {
  const uint64_t value = BigEndian(bytes);
  const int bits = static_cast<int>(bytes.size() * 8);
  if (bits == 64) return static_cast<int64_t>(value);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  // Sign extension without an unsigned-to-signed conversion out of range.
  return value & sign ? -static_cast<int64_t>(sign * 2 - value)
                      : static_cast<int64_t>(value);
}

// A TZif header: magic, version, and the counts of its data block.
struct TzifHeader {
  char version;
  uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

constexpr size_t kTzifHeaderSize = 44;

bool ReadTzifHeader(Bytes& in, TzifHeader* header) {
  std::string_view bytes = in.Take(kTzifHeaderSize);
  if (bytes.size() != kTzifHeaderSize || bytes.substr(0, 4) != "TZif")
    return false;
  header->version = bytes[4];
  if (header->version != 0 && (header->version < '2' || header->version > '4'))
    return false;
  uint32_t* const counts[] = {&header->isutcnt, &header->isstdcnt,
                              &header->leapcnt, &header->timecnt,
                              &header->typecnt, &header->charcnt};
  for (size_t i = 0; i < 6; ++i)
    *counts[i] = static_cast<uint32_t>(BigEndian(bytes.substr(20 + 4 * i, 4)));
  // Each time type has one indicator of each kind, or none of that kind
  // are given; there is at least one time type, and it has a designation.
  return (header->isutcnt == 0 || header->isutcnt == header->typecnt) &&
         (header->isstdcnt == 0 || header->isstdcnt == header->typecnt) &&
         header->typecnt != 0 && header->charcnt != 0;
}

// The length of the data block that `header` describes, with transition
// and leap-second times of `timeSize` bytes. Counts are at most 2^32 - 1,
// so the sum cannot overflow 64 bits.
uint64_t TzifBlockSize(const TzifHeader& h, int timeSize) {
  return uint64_t{h.timecnt} * (timeSize + 1) + uint64_t{h.typecnt} * 6 +
         h.charcnt + uint64_t{h.leapcnt} * (timeSize + 4) + h.isstdcnt +
         h.isutcnt;
}

// Reads the data block after `header` into a table, checking every field;
// false when anything is out of place.
bool ReadTzifBlock(Bytes& in, const TzifHeader& h, int timeSize,
                   int32_t* firstOffset,
                   std::vector<ZoneTransition>* transitions) {
  if (TzifBlockSize(h, timeSize) > in.Left()) return false;
  const std::string_view times = in.Take(size_t{h.timecnt} * timeSize);
  const std::string_view typeIndices = in.Take(h.timecnt);
  const std::string_view types = in.Take(size_t{h.typecnt} * 6);
  in.Take(h.charcnt);  // the designations, which no offset depends on
  // Leap-second records are read past, not applied: a "right/" zone's
  // instants count leap seconds, and its offsets come out that many
  // seconds off.
  in.Take(size_t{h.leapcnt} * (timeSize + 4));
  const std::string_view isStd = in.Take(h.isstdcnt);
  const std::string_view isUt = in.Take(h.isutcnt);

  std::vector<int32_t> typeOffsets(h.typecnt);
  for (uint32_t i = 0; i < h.typecnt; ++i) {
    const std::string_view entry = types.substr(size_t{i} * 6, 6);
    const int64_t offset = SignedBigEndian(entry.substr(0, 4));
    const unsigned char isDst = static_cast<unsigned char>(entry[4]);
    const unsigned char designation = static_cast<unsigned char>(entry[5]);
    if (offset == std::numeric_limits<int32_t>::min() || isDst > 1 ||
        designation >= h.charcnt)
      return false;
    typeOffsets[i] = static_cast<int32_t>(offset);
  }
  // Standard/wall and UT/local indicators are 0 or 1, and a time type's
  // changes can be given in UT only if they are in standard time.
  for (uint32_t i = 0; i < h.isstdcnt; ++i)
    if (static_cast<unsigned char>(isStd[i]) > 1) return false;
  for (uint32_t i = 0; i < h.isutcnt; ++i) {
    const unsigned char ut = static_cast<unsigned char>(isUt[i]);
    if (ut > 1 || (ut == 1 && (h.isstdcnt == 0 || isStd[i] != 1))) return false;
  }

  std::vector<ZoneTransition> table;
  table.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    const int64_t at =
        SignedBigEndian(times.substr(size_t{i} * timeSize, timeSize));
    const unsigned char type = static_cast<unsigned char>(typeIndices[i]);
    if (type >= h.typecnt || (i > 0 && at <= table.back().at)) return false;
    table.push_back({at, typeOffsets[type]});
  }
  *firstOffset = typeOffsets[0];
  *transitions = std::move(table);
  return true;
}

// Reads a TZ string: a cursor over it, each reader consuming what it
// recognises and returning false, the position then of no further use,
// when the text there is not of its form.
class TzText {
 public:
  explicit TzText(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos == m_text.size(); }
  bool Next(char c) const { return !AtEnd() && m_text[m_pos] == c; }
  bool Eat(char c) {
    if (!Next(c)) return false;
    ++m_pos;
    return true;
  }

  // A time-zone designation: three or more ASCII letters, or three or more
  // letters, digits, '+' and '-' within '<' and '>'.
  bool Designation() {
    const bool quoted = Eat('<');
    size_t length = 0;
    while (!AtEnd() &&
           (quoted ? IsQuotedChar(m_text[m_pos]) : IsLetter(m_text[m_pos]))) {
      ++m_pos;
      ++length;
    }
    return length >= 3 && (!quoted || Eat('>'));
  }

  // A whole number of 1 to `maxDigits` digits, no greater than `max`.
  bool Number(int maxDigits, int max, int* value) {
    int digits = 0;
    int number = 0;
    while (digits < maxDigits && !AtEnd() && m_text[m_pos] >= '0' &&
           m_text[m_pos] <= '9') {
      number = number * 10 + (m_text[m_pos++] - '0');
      ++digits;
    }
    if (digits == 0 || number > max) return false;
    *value = number;
    return true;
  }

  // [+-]hh[:mm[:ss]], in seconds, the hours at most `maxHours`.
  bool Time(int maxHours, int32_t* seconds) {
    const bool negative = Eat('-');
    if (!negative) Eat('+');
    int hours, minutes = 0, secs = 0;
    if (!Number(maxHours > 99 ? 3 : 2, maxHours, &hours)) return false;
    if (Eat(':') &&
        (!Number(2, 59, &minutes) || (Eat(':') && !Number(2, 59, &secs))))
      return false;
    const int32_t total = hours * 3600 + minutes * 60 + secs;
    *seconds = negative ? -total : total;
    return true;
  }

  // A day of the year, Jn, n or Mm.w.d, and its optional "/time".
  bool When(ZoneRule::When* when) {
    *when = {};
    if (Eat('J')) {
      when->form = ZoneRule::When::kJulian;
      if (!Number(3, 365, &when->day) || when->day < 1) return false;
    } else if (Eat('M')) {
      when->form = ZoneRule::When::kMonthWeekDay;
      if (!Number(2, 12, &when->month) || when->month < 1 || !Eat('.') ||
          !Number(1, 5, &when->week) || when->week < 1 || !Eat('.') ||
          !Number(1, 6, &when->weekday))
        return false;
    } else {
      when->form = ZoneRule::When::kZeroBased;
      if (!Number(3, 365, &when->day)) return false;
    }
    when->time = 2 * 3600;
    return !Eat('/') || Time(kMaxRuleTime / 3600, &when->time);
  }

 private:
  static bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  static bool IsQuotedChar(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

// The United States' rule since 2007, for a daylight time named without
// one: from the second Sunday of March to the first Sunday of November,
// at 02:00 local time.
constexpr ZoneRule::When kDefaultStart{
    ZoneRule::When::kMonthWeekDay, 0, 3, 2, 0, 2 * 3600};
constexpr ZoneRule::When kDefaultEnd{
    ZoneRule::When::kMonthWeekDay, 0, 11, 1, 0, 2 * 3600};

}  // namespace

// Where RFC 8536 and glibc differ, this follows RFC 8536; no zone file of
// the tz database tells them apart, as their first time type is standard
// time and their footers agree with their last change:
// - before the first change the first time type holds; glibc takes the
//   first one that is not DST;
// - a table without changes follows its footer at every instant; glibc
//   keeps to the first time type;
// - at the instant of the last change that change's type holds, the
//   footer only after it; glibc takes the footer from that instant on.
int32_t Zone::OffsetAt(int64_t instant) const {
  const size_t count = m_transitions.size();
  if (count == 0) return m_hasRule ? RuleOffsetAt(instant) : m_firstOffset;
  const ZoneTransition* table = m_transitions.data();
  if (instant < table[0].at) return m_firstOffset;
  const ZoneTransition& last = table[count - 1];
  if (instant >= last.at) {
    return m_hasRule && instant > last.at ? RuleOffsetAt(instant) : last.offset;
  }
  // table[low].at <= instant < table[high].at: find the change in effect.
  size_t low = 0, high = count - 1;
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (table[middle].at <= instant)
      low = middle;
    else
      high = middle;
  }
  return table[low].offset;
}

bool Zone::FixedOffset(int32_t* offset) const {
  if (!m_transitions.empty() || (m_hasRule && m_rule.hasDst)) return false;
  *offset = m_hasRule ? m_rule.stdOffset : m_firstOffset;
  return true;
}

// The rule holds in every year, before 1970 too, and a change that it puts
// in the year before or after its own (a time of day past 24:00 on
// December 31, "365" in a common year) counts where it falls. glibc
// instead uses 1970's changes for any earlier year, and weighs an instant
// against the changes of its own UTC year only.
int32_t Zone::RuleOffsetAt(int64_t instant) const {
  if (!m_rule.hasDst) return m_rule.stdOffset;
  // The changes of the years around the instant's, in order: DST's start
  // read in standard time, its end in daylight time, each year's start
  // before its end. The latest at or before the instant gives its offset.
  // A year of 365.2425 days puts the instant within a year of `year`, and
  // a change lies at most a week and a day from its own year (a time of
  // day up to 167 hours either way, and the offset), so the changes of two
  // years before it always include one before the instant. Changes at the
  // same instant stay in that order: a rule that ends a year's DST at the
  // instant the next year's starts is DST all year
  // ("EST5EDT4,0/0,J365/25", as RFC 8536 writes it), and one that ends DST
  // at the instant the same year's starts has none, as glibc has it.
  constexpr int64_t kMeanYear = 146097 * kDay / 400;
  constexpr int64_t kFarthest = 1000000;  // years from 1970; no stamp nears it
  int64_t years = instant / kMeanYear - (instant % kMeanYear < 0);
  years = std::min(std::max(years, -kFarthest), kFarthest);
  ZoneTransition changes[10];
  size_t count = 0;
  for (int64_t year = 1970 + years - 2; year <= 1970 + years + 2; ++year) {
    changes[count++] = {ChangeInstant(m_rule.start, year, m_rule.stdOffset),
                        m_rule.dstOffset};
    changes[count++] = {ChangeInstant(m_rule.end, year, m_rule.dstOffset),
                        m_rule.stdOffset};
  }
  // Southern rules end DST before they start it within a year: order the
  // changes by instant, ties as listed.
  for (size_t i = 1; i < count; ++i)
    for (size_t j = i; j > 0 && changes[j - 1].at > changes[j].at; --j)
      std::swap(changes[j - 1], changes[j]);
  int32_t offset = changes[0].offset;
  for (size_t i = 0; i < count && changes[i].at <= instant; ++i)
    offset = changes[i].offset;
  return offset;
}

void Zone::Set(int32_t firstOffset, std::vector<ZoneTransition> transitions,
               const ZoneRule& rule, bool hasRule) {
  m_firstOffset = firstOffset;
  m_transitions = std::move(transitions);
  m_rule = hasRule ? rule : ZoneRule();
  m_hasRule = hasRule;
}

bool ParsePosixTz(std::string_view text, ZoneRule* rule) {
  ZoneRule parsed;
  TzText in(text);
  int32_t west;
  if (!in.Designation() || !in.Time(kMaxOffset / 3600, &west)) return false;
  parsed.stdOffset = -west;
  if (!in.AtEnd()) {
    if (!in.Designation()) return false;
    parsed.hasDst = true;
    parsed.dstOffset = parsed.stdOffset + 3600;
    if (!in.AtEnd() && !in.Next(',')) {
      if (!in.Time(kMaxOffset / 3600, &west)) return false;
      parsed.dstOffset = -west;
    }
    if (in.AtEnd()) {
      parsed.start = kDefaultStart;
      parsed.end = kDefaultEnd;
    } else if (!in.Eat(',') || !in.When(&parsed.start) || !in.Eat(',') ||
               !in.When(&parsed.end) || !in.AtEnd()) {
      return false;
    }
  }
  *rule = parsed;
  return true;
}

bool ParseTzif(std::string_view data, Zone* zone) {
  Bytes in(data);
  TzifHeader header;
  if (!ReadTzifHeader(in, &header)) return false;
  int timeSize = 4;
  if (header.version != 0) {
    // A version 2 or later file repeats its table with 64-bit times after
    // the 32-bit one, under a header of the same version.
    const uint64_t v1Size = TzifBlockSize(header, 4);
    if (v1Size > in.Left()) return false;
    in.Take(static_cast<size_t>(v1Size));
    const char version = header.version;
    if (!ReadTzifHeader(in, &header) || header.version != version) return false;
    timeSize = 8;
  }
  int32_t firstOffset = 0;
  std::vector<ZoneTransition> transitions;
  if (!ReadTzifBlock(in, header, timeSize, &firstOffset, &transitions))
    return false;

  // A version 2 or later file ends with its rule for the instants after
  // its table, a TZ string between two newlines; empty when the table's
  // last time type goes on for ever.
  ZoneRule rule;
  bool hasRule = false;
  if (header.version != 0) {
    if (in.Take(1) != "\n") return false;
    const std::string_view rest = data.substr(in.Pos());
    const size_t end = rest.find('\n');
    if (rest.empty() || end != rest.size() - 1) return false;
    const std::string_view footer = rest.substr(0, end);
    if (!footer.empty()) {
      if (!ParsePosixTz(footer, &rule)) return false;
      hasRule = true;
    }
  } else if (in.Left() != 0) {
    return false;
  }
  zone->Set(firstOffset, std::move(transitions), rule, hasRule);
  return true;
}

}  // namespace mirvo
