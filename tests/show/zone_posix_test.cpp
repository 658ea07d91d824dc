#include "show/zone_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/files_posix.h"

namespace mirvo {
namespace {

using mirvo_test::MakeTempDir;
using mirvo_test::RemoveTree;
using mirvo_test::WriteFile;

// 1901-01-01 and 2200-01-01, 00:00 UTC: the span compared with glibc.
constexpr int64_t k1901 = -2177452800;
constexpr int64_t k2200 = 7258118400;
// The Gregorian calendar's mean year, 365.2425 days: `year`'s January 1 is
// within two days of (year - 1970) * kMeanYear.
constexpr int64_t kMeanYear = 31556952;

// "2024-03-10 07:00:00 UTC (1710054000)", for a failure message.
std::string Utc(int64_t at) {
  const time_t t = static_cast<time_t>(at);
  struct tm tm;
  char text[64] = "?";
  if (gmtime_r(&t, &tm)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(text) + " UTC (" + std::to_string(at) + ")";
}

// The offset glibc's localtime_r gives at `at`, under the TZ and TZDIR of
// the moment (set them, then call tzset).
int32_t GlibcOffset(int64_t at) {
  const time_t t = static_cast<time_t>(at);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return INT32_MIN;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// Sets TZ for glibc; null unsets it. glibc reads its zone again only when
// TZ changes, not TZDIR: another value first makes it read.
void SetTz(const char* tz) {
  setenv("TZ", "XXX0", 1);
  tzset();
  if (tz)
    setenv("TZ", tz, 1);
  else
    unsetenv("TZ");
  tzset();
}

// Puts TZ and TZDIR back as they were at the end of the test.
class ZoneEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tz = Saved("TZ");
    m_tzdir = Saved("TZDIR");
  }
  void TearDown() override {
    Restore("TZ", m_tz);
    Restore("TZDIR", m_tzdir);
    tzset();
  }

 private:
  static std::optional<std::string> Saved(const char* name) {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name,
                      const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  std::optional<std::string> m_tz, m_tzdir;
};

// Compares a zone with glibc at one instant after another, counting the
// instants where they differ and keeping the first few for the message.
class Comparison {
 public:
  explicit Comparison(const Zone& zone) : m_zone(zone) {}

  // Where glibc is known to be wrong: for the first `seconds` of each year
  // (UTC) the zone must give `offset` instead.
  void ExceptAtNewYear(int32_t seconds, int32_t offset) {
    m_newYearSeconds = seconds;
    m_newYearOffset = offset;
  }

  void At(int64_t at) {
    const int32_t ours = m_zone.OffsetAt(at);
    const int32_t expected = InNewYear(at) ? m_newYearOffset : GlibcOffset(at);
    ++m_instants;
    if (ours == expected) return;
    if (m_differences++ < 5)
      m_examples += "\n  " + Utc(at) + ": " + std::to_string(ours) +
                    ", expected " + std::to_string(expected);
  }

  // Every change of offset in `year`, by glibc and by the zone, found to
  // the second: each compared one second before, at and after it.
  void ChangesIn(int year) {
    const int64_t start = (int64_t{year} - 1970) * kMeanYear - 2 * 86400;
    const int64_t end = start + 366 * 86400 + 4 * 86400;
    const int64_t kStep = 6 * 3600;
    for (int64_t at = start; at < end; at += kStep) {
      At(at);
      Step(at, at + kStep, GlibcOffset);
      Step(at, at + kStep, [this](int64_t t) { return m_zone.OffsetAt(t); });
    }
  }

  ::testing::AssertionResult Agrees() const {
    if (m_differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "differs from glibc at " << m_differences << " of " << m_instants
           << " instants:" << m_examples;
  }

 private:
  // When `offset` differs at `from` and `to`, finds the first second of
  // the new offset by halving, and compares around it.
  template <typename Offset>
  void Step(int64_t from, int64_t to, Offset offset) {
    const int32_t before = offset(from);
    if (offset(to) == before) return;
    while (to - from > 1) {
      const int64_t middle = from + (to - from) / 2;
      (offset(middle) == before ? from : to) = middle;
    }
    for (int64_t at : {to - 1, to, to + 1}) At(at);
  }

  bool InNewYear(int64_t at) const {
    const time_t t = static_cast<time_t>(at);
    struct tm tm;
    return m_newYearSeconds > 0 && gmtime_r(&t, &tm) &&
           tm.tm_yday * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec <
               m_newYearSeconds;
  }

  const Zone& m_zone;
  int32_t m_newYearSeconds = 0;
  int32_t m_newYearOffset = 0;
  int m_instants = 0;
  int m_differences = 0;
  std::string m_examples;
};

// Compares `zone` with glibc's zone for TZ=`tz` (null: unset) over the
// years where tables and their rules hand over, and at pseudo-random
// instants up to 2200, from `from` on; but for the first `newYearSeconds`
// of each year, where the zone must give `newYearOffset`.
::testing::AssertionResult SameAsGlibc(const Zone& zone, const char* tz,
                                       int64_t from, int32_t newYearSeconds = 0,
                                       int32_t newYearOffset = 0) {
  SetTz(tz);
  Comparison comparison(zone);
  comparison.ExceptAtNewYear(newYearSeconds, newYearOffset);
  for (int year : {1901, 1916, 1918, 1942, 1945, 1968, 1971, 1996,
                   2000, 2008, 2011, 2018, 2023, 2024, 2025, 2036,
                   2037, 2038, 2039, 2050, 2087, 2088, 2100, 2199}) {
    if (from <= (int64_t{year} - 1970) * kMeanYear) comparison.ChangesIn(year);
  }
  std::mt19937_64 random(20240310);
  std::uniform_int_distribution<int64_t> instants(from, k2200 - 1);
  for (int i = 0; i < 3000; ++i) comparison.At(instants(random));
  return comparison.Agrees();
}

// The same for the zone that LoadZoneFromTz finds for `tz`.
::testing::AssertionResult AgreesWithGlibc(const char* tz, int64_t from,
                                           int32_t newYearSeconds = 0,
                                           int32_t newYearOffset = 0) {
  Zone zone;
  if (!LoadZoneFromTz(tz, &zone))
    return ::testing::AssertionFailure() << "not loaded";
  return SameAsGlibc(zone, tz, from, newYearSeconds, newYearOffset);
}

using ZoneVsGlibc = ZoneEnvironment;

// Zone files of every kind: DST north and south, half-hour and 45-minute
// offsets, half an hour of DST, negative DST (Dublin), a table to 2087
// with a footer of no DST (Casablanca), DST of two hours (Troll), and
// footers with changes past 24:00 (Jerusalem) and before 00:00 (Nuuk).
TEST_F(ZoneVsGlibc, ZoneFiles) {
  for (const char* tz :
       {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
        "America/Sao_Paulo", "Asia/Kolkata", "Pacific/Chatham",
        "Africa/Casablanca", "Europe/Dublin", "UTC", "Antarctica/Troll",
        "Asia/Jerusalem", "America/Nuuk"})
    EXPECT_TRUE(AgreesWithGlibc(tz, k1901)) << tz;
}

// TZ strings, which glibc reads when no zone file has the name. glibc
// applies a string's rule from 1970 on: for an earlier year it takes 1970's
// changes, so that the northern strings have no DST before 1970 and the
// southern ones have it all year. The rule is meant for every year, and
// the zone follows it; the two are compared from 1970 on.
//
// A string without a rule ("XST3XDT") is left out: glibc fits the changes
// of its posixrules file to it, and the zone takes M3.2.0,M11.1.0 (see
// ParsePosixTz).
TEST_F(ZoneVsGlibc, TzStrings) {
  for (const char* tz : {
           "EST5EDT,M3.2.0,M11.1.0",
           "<+0330>-3:30",
           "CET-1CEST,M3.5.0,M10.5.0/3",
           "NZST-12NZDT,M9.5.0,M4.1.0/3",
           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
           "IST-1GMT0,M10.5.0,M3.5.0/1",
           // Julian days, which skip February 29; zero-based days, which
           // count it.
           "XST3XDT,J60,J300/1:30",
           "<-0130>1:30<+0030>-0:30,59/0,300/23:59:59",
           // Times of day before 00:00 and past 24:00.
           "IST-2IDT,M3.4.4/26,M10.5.0",
           "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
           "<+07>-7<+08>,M2.1.1/-167,M10.5.6/167",
           // DST that ends at the instant it starts: none.
           "<+10>-10<+11>,M4.1.0/2,M4.1.0/3",
       })
    EXPECT_TRUE(AgreesWithGlibc(tz, 0)) << tz;
}

// DST all year, as RFC 8536 writes it: each year's DST ends at 01:00 EDT
// on January 1 of the next, the instant the next year's starts. glibc weighs
// an instant against its own UTC year's two changes only, and so shows
// EST from 00:00 to 05:00 UTC on each January 1; the zone shows EDT.
TEST_F(ZoneVsGlibc, PermanentDst) {
  EXPECT_TRUE(AgreesWithGlibc("EST5EDT4,0/0,J365/25", 0, 5 * 3600, -14400));
}

// A version 2 zone file written here: +01:00 before its first change,
// then +02:00 (DST) and +01:00 in turn from each change on, and `footer`.
std::string ZoneFile(const std::vector<int64_t>& changes,
                     const std::string& footer) {
  std::string file;
  auto put = [&file](uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      file.push_back(static_cast<char>(value >> (8 * i) & 0xff));
  };
  auto header = [&](uint32_t timecnt, uint32_t typecnt, uint32_t charcnt) {
    file += "TZif2";
    file.append(15, '\0');
    for (uint32_t count : {0u, 0u, 0u, timecnt, typecnt, charcnt})
      put(count, 4);
  };
  // The 32-bit block as zic writes it for 64-bit readers: one type.
  header(0, 1, 1);
  put(3600, 4);
  file.append(3, '\0');
  header(static_cast<uint32_t>(changes.size()), 2, 8);
  for (int64_t at : changes) put(static_cast<uint64_t>(at), 8);
  for (size_t i = 0; i < changes.size(); ++i) file.push_back(i % 2 ? 0 : 1);
  put(3600, 4);
  file += std::string("\0\0", 2);
  put(7200, 4);
  file += "\1\4";
  file += std::string("+01\0+02\0", 8);
  return file + "\n" + footer + "\n";
}

// A folder of the test's own, removed at its end.
class ZoneFolder : public ZoneEnvironment {
 protected:
  void SetUp() override {
    ZoneEnvironment::SetUp();
    m_dir = MakeTempDir("mirvo-zone-");
    ASSERT_NE(m_dir, "");
  }
  void TearDown() override {
    RemoveTree(m_dir);
    ZoneEnvironment::TearDown();
  }
  std::string m_dir;
};

constexpr int64_t k2001 = 978307200;  // 2001-01-01 00:00 UTC

// TZ names a zone by path, by a name below the zone folder, with or
// without the colon; empty, it is UTC by name.
TEST_F(ZoneVsGlibc, NamesAndPaths) {
  for (const char* tz :
       {":America/New_York", "/usr/share/zoneinfo/Europe/Berlin",
        ":/usr/share/zoneinfo/Asia/Kolkata", "Europe/../Asia/Tokyo", "", ":"})
    EXPECT_TRUE(AgreesWithGlibc(tz, k1901)) << '"' << tz << '"';
}

// With TZ unset, glibc reads /etc/localtime, and without one uses UTC.
TEST_F(ZoneVsGlibc, UnsetIsEtcLocaltime) {
  const bool hasLocaltime = access("/etc/localtime", R_OK) == 0;
  Zone unset, localtime;
  EXPECT_EQ(LoadZoneFromTz(nullptr, &unset), hasLocaltime);
  EXPECT_EQ(LoadZoneFromTz("/etc/localtime", &localtime), hasLocaltime);
  EXPECT_TRUE(SameAsGlibc(unset, nullptr, k1901));
  EXPECT_TRUE(SameAsGlibc(localtime, nullptr, k1901));
}

// The zone the reader uses is the one of the process's own TZ.
TEST_F(ZoneVsGlibc, LocalZoneFollowsTz) {
  const char* tz = getenv("TZ");
  const std::string value = tz ? tz : "";
  EXPECT_TRUE(SameAsGlibc(LocalZone(), tz ? value.c_str() : nullptr, k1901))
      << (tz ? value : "TZ unset");
}

// TZDIR, when set and not empty, replaces /usr/share/zoneinfo for names
// that are not paths; the zones of the system are then not found by name.
TEST_F(ZoneFolder, TzdirHoldsTheZones) {
  ASSERT_EQ(mkdir((m_dir + "/Test").c_str(), 0755), 0);
  WriteFile(m_dir + "/Test/Zone",
            ZoneFile({k2001, k2001 + 86400}, "<+01>-1<+02>,M3.5.0,M10.5.0/3"));
  setenv("TZDIR", m_dir.c_str(), 1);
  EXPECT_TRUE(AgreesWithGlibc("Test/Zone", k1901));
  EXPECT_TRUE(AgreesWithGlibc(":Test/Zone", k1901));
  Zone zone;
  ASSERT_TRUE(LoadZoneFromTz("Test/Zone", &zone));
  EXPECT_EQ(zone.OffsetAt(k2001 - 1), 3600);
  EXPECT_EQ(zone.OffsetAt(k2001), 7200);
  EXPECT_EQ(zone.OffsetAt(k2001 + 86400), 3600);
  EXPECT_EQ(zone.OffsetAt(k2001 + 180 * 86400), 7200) << "2001-06-30";
  EXPECT_FALSE(LoadZoneFromTz("Europe/Berlin", &zone));
  EXPECT_TRUE(SameAsGlibc(zone, "Europe/Berlin", k1901));

  setenv("TZDIR", "", 1);
  EXPECT_TRUE(AgreesWithGlibc("Europe/Berlin", k1901));
}

// What is not a zone file and not a TZ string gives UTC, and false; the
// zone loaded before is gone. None of it is a zone file that could not be
// read, whatever the reason it is not one.
TEST_F(ZoneFolder, WhatIsNotAZoneIsUtc) {
  const std::string loop = m_dir + "/loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = m_dir + "/text";
  WriteFile(text, "EST5EDT,M3.2.0,M11.1.0\n");
  // A good zone file of more than a mebibyte (glibc takes it).
  std::vector<int64_t> changes;
  for (int64_t i = 0; i < 120000; ++i) changes.push_back(i * 3600);
  const std::string big = m_dir + "/big";
  WriteFile(big, ZoneFile(changes, ""));
  Zone parsed;
  ASSERT_TRUE(ParseTzif(mirvo_test::ReadFile(big), &parsed));

  struct Case {
    std::string tz;
    bool glibcToo;  // glibc also gives UTC (it would wait on the FIFO)
  } cases[] = {
      {"No/Such_Zone", true},
      {"America", true},              // a folder
      {"Europe/Berlin/Zone", true},   // below a file (ENOTDIR)
      {std::string(300, 'Z'), true},  // a name too long (ENAMETOOLONG)
      {loop, true},                   // a link to itself (ELOOP)
      {"/usr/share/zoneinfo", true},
      {"/dev/null", true},
      {text, true},
      {fifo, false},
      {big, false},
  };
  for (const Case& c : cases) {
    Zone zone;
    ASSERT_TRUE(LoadZoneFromTz("Asia/Kolkata", &zone));
    ZoneFileFailure failure;
    EXPECT_FALSE(LoadZoneFromTz(c.tz.c_str(), &zone, &failure)) << c.tz;
    EXPECT_EQ(failure.error, 0) << c.tz << ": " << failure.step;
    for (int64_t at : {k1901, int64_t{0}, k2001, k2200})
      EXPECT_EQ(zone.OffsetAt(at), 0) << c.tz << " at " << Utc(at);
    if (c.glibcToo) {
      EXPECT_TRUE(SameAsGlibc(zone, c.tz.c_str(), k1901)) << c.tz;
    }
  }
}

}  // namespace
}  // namespace mirvo
