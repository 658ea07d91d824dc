#include "show/zone_windows.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "show/calendar.h"

namespace mirvo {

namespace {

constexpr int64_t kDay = 86400;

// The years a SYSTEMTIME can hold.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// The largest offset taken, in minutes, as for a TZ string.
constexpr int64_t kMaxBias = 24 * 60;

bool IsSet(const WindowsDate& date) { return date.month != 0; }
bool IsAbsolute(const WindowsDate& date) { return date.year != 0; }

bool IsValid(const WindowsDate& d) {
  if (d.month > 12 || d.hour > 23 || d.minute > 59 || d.second > 59 ||
      d.milliseconds > 999)
    return false;
  if (!IsAbsolute(d)) return d.day >= 1 && d.day <= 5 && d.dayOfWeek <= 6;
  return d.year >= kFirstYear && d.year <= kLastYear && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month);
}

// A change's time of day in seconds. A fraction of a second counts as the
// next whole second, the first one the change is in effect for.
int32_t TimeOfDay(const WindowsDate& d) {
  return d.hour * 3600 + d.minute * 60 + d.second + (d.milliseconds > 0);
}

ZoneRule::When Recurring(const WindowsDate& d) {
  return {ZoneRule::When::kMonthWeekDay,
          0,
          d.month,
          d.day,
          d.dayOfWeek,
          TimeOfDay(d)};
}

// A rule's offsets, seconds east, and whether it changes between them.
struct Offsets {
  bool hasDst;
  int32_t standard, daylight;
};

bool ReadOffsets(const WindowsZoneRule& rule, Offsets* offsets) {
  const bool dated = IsSet(rule.standardDate) && IsSet(rule.daylightDate);
  if (dated && (!IsValid(rule.standardDate) || !IsValid(rule.daylightDate) ||
                IsAbsolute(rule.standardDate) != IsAbsolute(rule.daylightDate)))
    return false;
  const int64_t standard = int64_t{rule.bias} + (dated ? rule.standardBias : 0);
  const int64_t daylight = int64_t{rule.bias} + rule.daylightBias;
  if (standard < -kMaxBias || standard > kMaxBias ||
      (dated && (daylight < -kMaxBias || daylight > kMaxBias)))
    return false;
  offsets->hasDst = dated && daylight != standard;
  offsets->standard = static_cast<int32_t>(-standard * 60);
  offsets->daylight = static_cast<int32_t>(-daylight * 60);
  return true;
}

// The rule as a yearly rule; absolute dates recur in no other year, so
// they leave standard time.
ZoneRule YearlyRule(const WindowsZoneRule& rule, const Offsets& offsets) {
  ZoneRule yearly;
  yearly.stdOffset = offsets.standard;
  if (offsets.hasDst && !IsAbsolute(rule.daylightDate)) {
    yearly.hasDst = true;
    yearly.dstOffset = offsets.daylight;
    yearly.start = Recurring(rule.daylightDate);
    yearly.end = Recurring(rule.standardDate);
  }
  return yearly;
}

// The local time (seconds since 1970-01-01, read as UTC) at which `date`
// falls in `year`; false for an absolute date of another year.
bool LocalChange(const WindowsDate& date, int64_t year, int64_t* local) {
  int64_t day;
  if (IsAbsolute(date)) {
    if (date.year != year) return false;
    day = DaysFromCivil(year, date.month, date.day);
  } else {
    day = DayOfChange(Recurring(date), year);
  }
  *local = day * kDay + TimeOfDay(date);
  return true;
}

// A table of changes added in order, each kept only when it changes the
// offset. One at or before the last takes its place: the later year's rule
// has the last word.
class Table {
 public:
  explicit Table(int32_t firstOffset) : m_firstOffset(firstOffset) {}

  void Add(int64_t at, int32_t offset) {
    if (!m_changes.empty() && at <= m_changes.back().at) {
      at = m_changes.back().at;
      m_changes.pop_back();
    }
    const int32_t current =
        m_changes.empty() ? m_firstOffset : m_changes.back().offset;
    if (offset != current) m_changes.push_back({at, offset});
  }

  std::vector<ZoneTransition> Take() { return std::move(m_changes); }

 private:
  int32_t m_firstOffset;
  std::vector<ZoneTransition> m_changes;
};

// The changes of `rule` in `year`: its start, at 00:00 on January 1 in its
// standard time, in the time its first change leaves; then its changes in
// the order of their local times, none before the start (a change at the
// start is how Windows carries daylight time over the new year).
void AddYear(const WindowsZoneRule& rule, const Offsets& offsets, int64_t year,
             Table* table) {
  struct Change {
    int64_t local;
    int32_t before, after;
  } changes[2];
  size_t count = 0;
  int64_t local;
  if (offsets.hasDst && LocalChange(rule.daylightDate, year, &local))
    changes[count++] = {local, offsets.standard, offsets.daylight};
  if (offsets.hasDst && LocalChange(rule.standardDate, year, &local))
    changes[count++] = {local, offsets.daylight, offsets.standard};
  // Daylight time that ends as it starts is none.
  if (count == 2 && changes[0].local == changes[1].local) count = 0;
  if (count == 2 && changes[1].local < changes[0].local)
    std::swap(changes[0], changes[1]);
  const int64_t start = DaysFromCivil(year, 1, 1) * kDay - offsets.standard;
  table->Add(start, count > 0 ? changes[0].before : offsets.standard);
  for (size_t i = 0; i < count; ++i)
    table->Add(std::max(changes[i].local - changes[i].before, start),
               changes[i].after);
}

// The zone of rules[i] in firstYear + i, rules[0] from 1601 on: a table up
// to the last rule's year, or the last year its absolute dates name, and
// the year after, where the table leaves the last rule's offset; that rule
// after it.
void SetYears(int firstYear, const std::vector<WindowsZoneRule>& rules,
              const std::vector<Offsets>& offsets, Zone* zone) {
  const WindowsZoneRule& last = rules.back();
  int lastYear = firstYear + static_cast<int>(rules.size()) - 1;
  if (offsets.back().hasDst && IsAbsolute(last.daylightDate))
    lastYear = std::max<int>(
        lastYear, std::max(last.daylightDate.year, last.standardDate.year));
  Table table(offsets[0].standard);
  for (int year = kFirstYear; year <= lastYear + 1; ++year) {
    const size_t i = static_cast<size_t>(std::min(
        std::max(year - firstYear, 0), static_cast<int>(rules.size()) - 1));
    AddYear(rules[i], offsets[i], year, &table);
  }
  zone->Set(offsets[0].standard, table.Take(), YearlyRule(last, offsets.back()),
            true);
}

auto Fields(const WindowsDate& d) {
  return std::tie(d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute,
                  d.second, d.milliseconds);
}

bool Same(const WindowsZoneRule& a, const WindowsZoneRule& b) {
  return a.bias == b.bias && a.standardBias == b.standardBias &&
         a.daylightBias == b.daylightBias &&
         Fields(a.standardDate) == Fields(b.standardDate) &&
         Fields(a.daylightDate) == Fields(b.daylightDate);
}

}  // namespace

bool ZoneFromWindowsRule(const WindowsZoneRule& rule, Zone* zone) {
  Offsets offsets;
  if (!ReadOffsets(rule, &offsets)) return false;
  if (offsets.hasDst && IsAbsolute(rule.daylightDate)) {
    SetYears(kFirstYear, {rule}, {offsets}, zone);
  } else {
    zone->Set(offsets.standard, {}, YearlyRule(rule, offsets), true);
  }
  return true;
}

bool ZoneFromWindowsYears(int firstYear,
                          const std::vector<WindowsZoneRule>& rules,
                          Zone* zone) {
  if (rules.empty() || firstYear < kFirstYear || firstYear > kLastYear ||
      rules.size() > static_cast<size_t>(kLastYear - firstYear + 1))
    return false;
  std::vector<Offsets> offsets(rules.size());
  for (size_t i = 0; i < rules.size(); ++i)
    if (!ReadOffsets(rules[i], &offsets[i])) return false;
  const bool oneRule =
      std::all_of(rules.begin(), rules.end(),
                  [&](const WindowsZoneRule& r) { return Same(r, rules[0]); });
  if (oneRule) return ZoneFromWindowsRule(rules[0], zone);
  SetYears(firstYear, rules, offsets, zone);
  return true;
}

}  // namespace mirvo
