#include "show/zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mirvo {
namespace {

std::string Describe(const ZoneRule::When& when) {
  std::string text;
  switch (when.form) {
    case ZoneRule::When::kJulian:
      text = "J" + std::to_string(when.day);
      break;
    case ZoneRule::When::kZeroBased:
      text = std::to_string(when.day);
      break;
    case ZoneRule::When::kMonthWeekDay:
      text = "M" + std::to_string(when.month) + "." +
             std::to_string(when.week) + "." + std::to_string(when.weekday);
      break;
  }
  return text + "/" + std::to_string(when.time);
}

// The rule's fields in one line: offsets in seconds east, then the changes
// with their times in seconds.
std::string Describe(const ZoneRule& rule) {
  std::string text = std::to_string(rule.stdOffset);
  if (rule.hasDst)
    text += " " + std::to_string(rule.dstOffset) + " " + Describe(rule.start) +
            " " + Describe(rule.end);
  return text;
}

Zone FromTz(const char* text) {
  ZoneRule rule;
  EXPECT_TRUE(ParsePosixTz(text, &rule)) << text;
  Zone zone;
  zone.Set(rule.stdOffset, {}, rule, true);
  return zone;
}

// What the TZ strings of zone files and of users say, field by field.
TEST(PosixTz, ReadsTheFields) {
  struct Case {
    const char* text;
    const char* fields;
  } cases[] = {
      // UTC as zone files' footers give it.
      {"UTC0", "0"},
      // West of Greenwich is positive in a TZ string, negative here.
      {"EST5EDT,M3.2.0,M11.1.0", "-18000 -14400 M3.2.0/7200 M11.1.0/7200"},
      // Asia/Tehran: a quoted numeric name and minutes.
      {"<+0330>-3:30", "12600"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "3600 7200 M3.5.0/7200 M10.5.0/10800"},
      // Australia/Lord_Howe: daylight time half an hour ahead.
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
       "37800 39600 M10.1.0/7200 M4.1.0/7200"},
      // America/Nuuk and Asia/Jerusalem: times before midnight and past 24
      // hours.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "-7200 -3600 M3.5.0/-3600 M10.5.0/0"},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "7200 10800 M3.4.4/93600 M10.5.0/7200"},
      // Daylight time all year.
      {"EST5EDT4,0/0,J365/25", "-18000 -14400 0/0 J365/90000"},
      // A daylight name alone: one hour ahead, on the United States' rule.
      {"XST3XDT", "-10800 -7200 M3.2.0/7200 M11.1.0/7200"},
      // Every field at its limit, signs given.
      {"AAA+24:59:59<B+1>-24:00:00,J1/167,365/-167:59:59",
       "-89999 86400 J1/601200 365/-604799"},
      {"aaa-0bbb,M12.5.6/+1:02:03,J365/-0", "0 3600 M12.5.6/3723 J365/0"},
  };
  for (const Case& c : cases) {
    ZoneRule rule;
    ASSERT_TRUE(ParsePosixTz(c.text, &rule)) << c.text;
    EXPECT_EQ(Describe(rule), c.fields) << c.text;
  }
}

// Anything else is not a TZ string, and the rule is left as it was.
TEST(PosixTz, RefusesWhatIsNotOne) {
  const char* cases[] = {
      "",
      "EST",                          // no offset
      "ES5",                          // a name of two letters
      "<E5>5",                        // also when quoted
      "<EST5",                        // no closing '>'
      "<E$T>5",                       // a character a name cannot hold
      "5",                            // no name
      "EST25",                        // more than 24 hours
      "EST5:60",                      // minutes past 59
      "EST5:00:60",                   // seconds past 59
      "EST5 ",                        // something after it
      "EST5EDT4x",                    //
      "EST5EDT25,M3.2.0,M11.1.0",     // a daylight offset past 24 hours
      "EST5EDT,M3.2.0,M11.1.0,",      //
      "EST5EDT,",                     // a rule begun and not given
      "EST5EDT,M3.2.0",               // no end
      "EST5,M3.2.0,M11.1.0",          // a rule without daylight time
      "EST5EDT,M13.1.0,M11.1.0",      // month 13
      "EST5EDT,M0.1.0,M11.1.0",       // month 0
      "EST5EDT,M3.6.0,M11.1.0",       // week 6
      "EST5EDT,M3.0.0,M11.1.0",       // week 0
      "EST5EDT,M3.2.7,M11.1.0",       // weekday 7
      "EST5EDT,M3.2,M11.1.0",         // no weekday
      "EST5EDT,J0,J365",              // Julian day 0
      "EST5EDT,J366,J1",              // Julian day 366
      "EST5EDT,366,1",                // zero-based day 366
      "EST5EDT,M3.2.0/168,M11.1.0",   // 168 hours
      "EST5EDT,M3.2.0/,M11.1.0",      // no time after '/'
      "EST5EDT,M3.2.0/2:3,M11.1.0x",  //
  };
  for (const char* text : cases) {
    ZoneRule rule;
    rule.stdOffset = 1234;
    EXPECT_FALSE(ParsePosixTz(text, &rule)) << '"' << text << '"';
    EXPECT_EQ(rule.stdOffset, 1234) << text;
    EXPECT_FALSE(rule.hasDst) << text;
  }
}

// A rule's changes, each checked one second before and at its instant.
TEST(ZoneRule, ChangesAtTheRuleInstants) {
  struct Case {
    const char* tz;
    int64_t at;
    int32_t before, after;
    const char* when;
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 1710054000, -18000, -14400,
       "2024-03-10 02:00 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", 1730613600, -14400, -18000,
       "2024-11-03 02:00 EDT"},
      // The southern hemisphere: daylight time over the new year.
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1712412000, 46800, 43200,
       "2024-04-07 03:00 NZDT"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1727532000, 43200, 46800,
       "2024-09-29 02:00 NZST"},
      // Europe/Dublin: winter is the "daylight" time, an hour behind.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 1729990800, 3600, 0,
       "2024-10-27 02:00 IST"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 1711846800, 0, 3600,
       "2024-03-31 01:00 GMT"},
      // Day 60 is March 1 in any year; zero-based day 59 is February 29 in
      // a leap year, else March 1.
      {"XST3XDT,J60/0,J300/0", 1709262000, -10800, -7200,
       "2024-03-01 00:00 XST"},
      {"XST3XDT,59/0,300/0", 1709175600, -10800, -7200, "2024-02-29 00:00 XST"},
      {"XST3XDT,59/0,300/0", 1677639600, -10800, -7200, "2023-03-01 00:00 XST"},
      // Friday 02:00, given as the Thursday before at 26:00; Saturday 23:00,
      // given as Sunday at -1:00.
      {"IST-2IDT,M3.4.4/26,M10.5.0", 1711670400, 7200, 10800,
       "2024-03-29 02:00 IST"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1711846800, -7200, -3600,
       "2024-03-30 23:00 -02"},
      // A change the rule puts in the next year: 2024's end of daylight
      // time on January 2, 2025, 00:00.
      {"XXX0YYY,J60,J365/48", 1735772400, 3600, 0, "2025-01-02 00:00 YYY"},
      // A year's change in the year before: 1970's DST from 1969-12-31.
      {"XXX0YYY,J1/-24,J300", -86400, 0, 3600, "1969-12-31 00:00 XXX"},
      // Zero-based day 365 of a common year is the next year's first.
      {"XST3XDT,59/0,365/0", 1704074400, -7200, -10800, "2024-01-01 00:00 XDT"},
      // Far from 1970: the calendar's weekdays hold in years 1 and 9999.
      {"EST5EDT,M3.2.0,M11.1.0", -62129610000, -18000, -14400,
       "0001-03-11 02:00 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", 13575625200, -18000, -14400,
       "2400-03-12 02:00 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", 253397570400, -14400, -18000,
       "9999-11-07 02:00 EDT"},
  };
  for (const Case& c : cases) {
    const Zone zone = FromTz(c.tz);
    EXPECT_EQ(zone.OffsetAt(c.at - 1), c.before)
        << c.tz << " before " << c.when;
    EXPECT_EQ(zone.OffsetAt(c.at), c.after) << c.tz << " at " << c.when;
  }
}

// Rules whose DST ends at the instant it starts: when the start is the
// next year's, DST is in effect all year, as RFC 8536 writes permanent
// DST; when it is the same year's, DST never is, as glibc has it.
TEST(ZoneRule, DstEndingAsItStarts) {
  struct Case {
    const char* tz;
    int64_t at;  // the instant of the change that does not happen
    int32_t offset;
  } cases[] = {
      {"EST5EDT4,0/0,J365/25", 1893474000, -14400},  // 2030-01-01 05:00 UTC
      {"<+10>-10<+11>,M4.1.0/2,M4.1.0/3", 1901721600, 36000},  // 04-06 16:00
  };
  for (const Case& c : cases) {
    const Zone zone = FromTz(c.tz);
    for (int64_t at = c.at - 2 * 86400; at < c.at + 2 * 86400; at += 1800)
      EXPECT_EQ(zone.OffsetAt(at), c.offset) << c.tz << " at " << at;
    for (int64_t at : {c.at - 1, c.at, c.at + 1, c.at + 180 * 86400})
      EXPECT_EQ(zone.OffsetAt(at), c.offset) << c.tz << " at " << at;
  }
}

// Every instant has an offset, however far from now; a zone never loaded
// is UTC.
TEST(Zone, AnswersForAnyInstant) {
  const int64_t kFarPast = std::numeric_limits<int64_t>::min();
  const int64_t kFarFuture = std::numeric_limits<int64_t>::max();
  const Zone utc;
  const Zone us = FromTz("EST5EDT,M3.2.0,M11.1.0");
  for (int64_t at : {kFarPast, kFarPast + 1, int64_t{-1}, int64_t{0},
                     kFarFuture - 1, kFarFuture}) {
    EXPECT_EQ(utc.OffsetAt(at), 0) << at;
    const int32_t offset = us.OffsetAt(at);
    EXPECT_TRUE(offset == -18000 || offset == -14400) << at << ": " << offset;
  }
}

// A table: the first time type before its first change, each change's
// offset from its instant on, and after the last the rule, which takes
// over only after the last change's instant.
TEST(Zone, TableThenRule) {
  std::vector<ZoneTransition> table;
  for (int i = 0; i < 100; ++i) table.push_back({1000 * i * i - 50000, 60 * i});
  ZoneRule rule;
  ASSERT_TRUE(ParsePosixTz("<+01>-1", &rule));
  Zone zone;
  zone.Set(-7, table, rule, true);
  EXPECT_EQ(zone.OffsetAt(table.front().at - 1), -7);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(zone.OffsetAt(table[i].at), table[i].offset) << i;
    if (i > 0) {
      EXPECT_EQ(zone.OffsetAt(table[i].at - 1), table[i - 1].offset) << i;
    }
  }
  EXPECT_EQ(zone.OffsetAt(table.back().at + 1), 3600);

  // Without a rule the last change holds for ever.
  zone.Set(-7, table, ZoneRule(), false);
  EXPECT_EQ(zone.OffsetAt(std::numeric_limits<int64_t>::max()),
            table.back().offset);
}

// A TZif file built field by field (RFC 8536), to hand the parser good and
// bad ones.
struct TzifType {
  int32_t offset;
  uint8_t isDst;
  uint8_t designation;
};
struct TzifTable {
  std::vector<int64_t> times;
  std::vector<uint8_t> typeIndices;
  std::vector<TzifType> types;
  std::string designations;
  uint32_t leapCount = 0;
  std::string isStd, isUt;
};

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

void PutHeader(std::string& out, char version, const TzifTable& t) {
  out += "TZif";
  out.push_back(version);
  out.append(15, '\0');
  for (size_t count : {t.isUt.size(), t.isStd.size(), size_t{t.leapCount},
                       t.times.size(), t.types.size(), t.designations.size()})
    PutBigEndian(out, count, 4);
}

void PutBlock(std::string& out, const TzifTable& t, int timeSize) {
  for (int64_t at : t.times)
    PutBigEndian(out, static_cast<uint64_t>(at), timeSize);
  for (uint8_t index : t.typeIndices) out.push_back(static_cast<char>(index));
  for (const TzifType& type : t.types) {
    PutBigEndian(out, static_cast<uint32_t>(type.offset), 4);
    out.push_back(static_cast<char>(type.isDst));
    out.push_back(static_cast<char>(type.designation));
  }
  out += t.designations;
  for (uint32_t i = 0; i < t.leapCount; ++i) {
    // One more leap second each 18 months or so from 1972 on.
    PutBigEndian(out, 78796800 + uint64_t{i} * 47304000, timeSize);
    PutBigEndian(out, i + 1, 4);
  }
  out += t.isStd;
  out += t.isUt;
}

// The 32-bit table that a version 2 or later file built here carries
// before its 64-bit one: a single type of offset 1234, which shows if it
// is read instead.
TzifTable DecoyTable() {
  TzifTable t;
  t.types = {{1234, 0, 0}};
  t.designations = std::string("DCY\0", 4);
  return t;
}
// Where the 64-bit header of such a file begins, and its counts.
constexpr size_t kV2Header = 44 + 6 + 4;
constexpr size_t kV2Counts = kV2Header + 20;

// A version 0 file, or a version 2 or later file with `footer` (without
// its newlines) after the 64-bit table.
std::string Tzif(char version, const TzifTable& t, std::string_view footer) {
  std::string out;
  if (version == 0) {
    PutHeader(out, 0, t);
    PutBlock(out, t, 4);
    return out;
  }
  PutHeader(out, version, DecoyTable());
  PutBlock(out, DecoyTable(), 4);
  PutHeader(out, version, t);
  PutBlock(out, t, 8);
  out += '\n';
  out += footer;
  out += '\n';
  return out;
}

// A zone's history in the shape zic writes it: local mean time, then
// standard and daylight time.
constexpr int64_t k1918 = -1633280400;  // 1918-03-31 07:00 UTC
constexpr int64_t k1918End = -1615140000;
constexpr int64_t k2007 = 1173596400;         // 2007-03-11 07:00 UTC
constexpr int64_t kEarliest32 = -2147483648;  // 1901-12-13 20:45:52 UTC
TzifTable History() {
  TzifTable t;
  t.times = {-2717650800, k1918, k1918End, k2007};
  t.typeIndices = {1, 2, 1, 2};
  t.types = {{-17762, 0, 0}, {-18000, 0, 4}, {-14400, 1, 8}};
  t.designations = std::string("LMT\0EST\0EDT\0", 12);
  t.isStd = std::string("\0\0\0", 3);
  t.isUt = std::string("\0\0\0", 3);
  return t;
}

Zone Parsed(const std::string& file) {
  Zone zone;
  EXPECT_TRUE(ParseTzif(file, &zone));
  return zone;
}

// A version 1 file: 32-bit times, no footer; its last type holds after its
// last change.
TEST(Tzif, ReadsVersion1) {
  TzifTable t = History();
  t.times[0] = kEarliest32;
  const Zone zone = Parsed(Tzif(0, t, ""));
  EXPECT_EQ(zone.OffsetAt(kEarliest32 - 1), -17762);
  EXPECT_EQ(zone.OffsetAt(kEarliest32), -18000);
  EXPECT_EQ(zone.OffsetAt(k1918 - 1), -18000);
  EXPECT_EQ(zone.OffsetAt(k1918), -14400);
  EXPECT_EQ(zone.OffsetAt(k1918End), -18000);
  EXPECT_EQ(zone.OffsetAt(k2007), -14400);
  EXPECT_EQ(zone.OffsetAt(4118083200), -14400) << "2100-07-01";
}

// Versions 2 to 4: the 64-bit table, then the footer's rule; an empty
// footer leaves the last type in effect.
TEST(Tzif, ReadsVersion2AndLaterWithTheirFooter) {
  for (char version : {'2', '3', '4'}) {
    const Zone ruled =
        Parsed(Tzif(version, History(), "EST5EDT,M3.2.0,M11.1.0"));
    EXPECT_EQ(ruled.OffsetAt(-2717650801), -17762) << version;
    EXPECT_EQ(ruled.OffsetAt(k1918End), -18000) << version;
    EXPECT_EQ(ruled.OffsetAt(k2007), -14400) << version;
    EXPECT_EQ(ruled.OffsetAt(1730613599), -14400) << "2024-11-03 01:59 EDT";
    EXPECT_EQ(ruled.OffsetAt(1730613600), -18000) << "2024-11-03 01:00 EST";
    EXPECT_EQ(ruled.OffsetAt(4118083200), -14400) << "2100-07-01";

    const Zone unruled = Parsed(Tzif(version, History(), ""));
    EXPECT_EQ(unruled.OffsetAt(1730613600), -14400) << version;
    EXPECT_EQ(unruled.OffsetAt(4118083200), -14400) << version;
  }
}

// Before the first change the first type holds, as RFC 8536 says, even
// when it is daylight time (glibc takes the first standard-time type);
// a file with no change at all follows its footer at every instant.
TEST(Tzif, FirstTypeThenFooterWithoutTable) {
  TzifTable t;
  t.times = {k2007};
  t.typeIndices = {1};
  t.types = {{-14400, 1, 0}, {-18000, 0, 0}};
  t.designations = std::string("ZZZ\0", 4);
  EXPECT_EQ(Parsed(Tzif('2', t, "")).OffsetAt(k2007 - 1), -14400);

  t.times.clear();
  t.typeIndices.clear();
  const Zone zone = Parsed(Tzif('3', t, "EST5EDT,M3.2.0,M11.1.0"));
  EXPECT_EQ(zone.OffsetAt(1710054000 - 1), -18000) << "2024-03-10 01:59 EST";
  EXPECT_EQ(zone.OffsetAt(1710054000), -14400) << "2024-03-10 03:00 EDT";
}

// Leap-second records are read past: the offsets are the same as without
// them.
TEST(Tzif, SkipsLeapSeconds) {
  TzifTable t = History();
  t.times[0] = kEarliest32;
  t.leapCount = 27;
  for (char version : {'\0', '2'}) {
    const Zone zone = Parsed(Tzif(version, t, "EST5EDT,M3.2.0,M11.1.0"));
    EXPECT_EQ(zone.OffsetAt(k2007 - 1), -18000) << int{version};
    EXPECT_EQ(zone.OffsetAt(k2007), -14400) << int{version};
  }
}

// A file cut short anywhere, or with anything after its end, is refused.
TEST(Tzif, RefusesCutOrExtendedFiles) {
  TzifTable t = History();
  t.times[0] = kEarliest32;
  for (char version : {'\0', '2'}) {
    const std::string file = Tzif(version, t, "EST5EDT,M3.2.0,M11.1.0");
    for (size_t length = 0; length < file.size(); ++length) {
      Zone zone;
      EXPECT_FALSE(ParseTzif(file.substr(0, length), &zone))
          << "version " << int{version} << ", " << length << " of "
          << file.size() << " bytes";
    }
    Zone zone;
    EXPECT_FALSE(ParseTzif(file + '\0', &zone)) << int{version};
  }
}

// Each thing RFC 8536 rules out, one at a time in an otherwise good file;
// the zone is then left as it was.
TEST(Tzif, RefusesMalformedFiles) {
  struct Case {
    const char* what;
    void (*table)(TzifTable&);
    void (*file)(std::string&);
  } cases[] = {
      {"no magic", nullptr, [](std::string& f) { f[0] = 'X'; }},
      {"version 1", nullptr, [](std::string& f) { f[4] = '1'; }},
      {"version 5", nullptr,
       [](std::string& f) { f[4] = f[kV2Header + 4] = '5'; }},
      {"versions differ", nullptr,
       [](std::string& f) { f[kV2Header + 4] = '3'; }},
      {"no second magic", nullptr, [](std::string& f) { f[kV2Header] = 'X'; }},
      {"no type",
       [](TzifTable& t) {
         t.times.clear();
         t.typeIndices.clear();
         t.types.clear();
         t.isStd.clear();
         t.isUt.clear();
       },
       nullptr},
      {"no designation",
       [](TzifTable& t) {
         t.designations.clear();
         for (TzifType& type : t.types) type.designation = 0;
       },
       nullptr},
      {"designation out of range",
       [](TzifTable& t) { t.types[2].designation = 12; }, nullptr},
      {"type index out of range", [](TzifTable& t) { t.typeIndices[1] = 3; },
       nullptr},
      {"times not ascending", [](TzifTable& t) { t.times[2] = t.times[1]; },
       nullptr},
      {"times descending", [](TzifTable& t) { t.times[3] = t.times[0] - 1; },
       nullptr},
      {"offset -2^31",
       [](TzifTable& t) {
         t.types[1].offset = std::numeric_limits<int32_t>::min();
       },
       nullptr},
      {"isdst 2", [](TzifTable& t) { t.types[2].isDst = 2; }, nullptr},
      {"fewer std indicators than types",
       [](TzifTable& t) { t.isStd.pop_back(); }, nullptr},
      {"fewer UT indicators than types",
       [](TzifTable& t) { t.isUt.pop_back(); }, nullptr},
      {"std indicator 2", [](TzifTable& t) { t.isStd[1] = 2; }, nullptr},
      {"UT indicator 2",
       [](TzifTable& t) {
         t.isStd[1] = 1;
         t.isUt[1] = 2;
       },
       nullptr},
      {"UT but wall clock", [](TzifTable& t) { t.isUt[1] = 1; }, nullptr},
      {"UT without std indicators",
       [](TzifTable& t) {
         t.isStd.clear();
         t.isUt[1] = 1;
       },
       nullptr},
      {"2^32 - 1 transitions", nullptr,
       [](std::string& f) {
         f.replace(kV2Counts + 12, 4, "\xff\xff\xff\xff");
       }},
      {"2^32 - 1 types", nullptr,
       [](std::string& f) {
         f.replace(kV2Counts + 16, 4, "\xff\xff\xff\xff");
       }},
      {"2^32 - 1 leap seconds", nullptr,
       [](std::string& f) { f.replace(kV2Counts + 8, 4, "\xff\xff\xff\xff"); }},
      {"32-bit block longer than the file", nullptr,  // by its charcnt
       [](std::string& f) { f.replace(40, 4, "\x7f\xff\xff\xff"); }},
      {"footer without its first newline", nullptr,
       [](std::string& f) { f[f.find('\n')] = 'X'; }},
      {"footer without its last newline", nullptr,
       [](std::string& f) { f.back() = ' '; }},
      {"footer not a TZ string", nullptr,
       [](std::string& f) { f.replace(f.size() - 3, 1, "#"); }},
      {"footer of two lines", nullptr,
       [](std::string& f) { f.insert(f.size() - 1, "\nEST5"); }},
  };
  for (const Case& c : cases) {
    TzifTable t = History();
    if (c.table) c.table(t);
    std::string file = Tzif('2', t, "EST5EDT,M3.2.0,M11.1.0");
    if (c.file) c.file(file);
    Zone zone = FromTz("<+0130>-1:30");
    EXPECT_FALSE(ParseTzif(file, &zone)) << c.what;
    EXPECT_EQ(zone.OffsetAt(k2007), 5400) << c.what;
  }
}

}  // namespace
}  // namespace mirvo
