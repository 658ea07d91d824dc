// Linux only: stamps read in the zones of the system's zone database.
// Expected instants were worked out with GNU date, for instance
//   TZ=America/New_York date -d '2024-11-03 01:30:00 EDT' +%s
#include <gtest/gtest.h>
#include <time.h>

#include <random>

#include "show/stamp.h"
#include "show/zone_posix.h"

namespace mirvo_test {
namespace {

using mirvo::LocalInstant;

constexpr int64_t kNow = 1797508800;  // 2026-12-17 12:00:00 UTC

mirvo::Zone Load(const char* tz) {
  mirvo::Zone zone;
  EXPECT_TRUE(mirvo::LoadZoneFromTz(tz, &zone)) << tz;
  return zone;
}

// Each zone's changes: the repeated hour's earlier instant, the skipped
// hour moved on by its gap, and the last second before and the first
// after each change; a 30-minute change (Lord Howe) and one at midnight
// (São Paulo, 2018) among them.
TEST(StampInZones, ChangesOfOffset) {
  const struct {
    const char* tz;
    const char* stamp;
    int64_t epoch;
    LocalInstant::Kind kind;
  } cases[] = {
      {"America/New_York", "11/03/24 00:59:59", 1730609999,
       LocalInstant::kExact},
      {"America/New_York", "11/03/24 01:00:00", 1730610000,
       LocalInstant::kRepeated},
      {"America/New_York", "11/03/24 01:30:00", 1730611800,
       LocalInstant::kRepeated},
      {"America/New_York", "11/03/24 01:59:59", 1730613599,
       LocalInstant::kRepeated},
      {"America/New_York", "11/03/24 02:00:00", 1730617200,
       LocalInstant::kExact},
      {"America/New_York", "03/10/24 01:59:59", 1710053999,
       LocalInstant::kExact},
      {"America/New_York", "03/10/24 02:30:00", 1710055800,
       LocalInstant::kSkipped},
      {"America/New_York", "03/10/24 03:00:00", 1710054000,
       LocalInstant::kExact},
      {"America/New_York", "12/17/26 04:30:07", 1797499807,
       LocalInstant::kExact},
      {"Europe/Berlin", "03/31/24 01:59:59", 1711846799, LocalInstant::kExact},
      {"Europe/Berlin", "03/31/24 02:30:00", 1711848600,
       LocalInstant::kSkipped},
      {"Europe/Berlin", "10/27/24 02:30:00", 1729989000,
       LocalInstant::kRepeated},
      {"Europe/Berlin", "10/27/24 03:00:00", 1729994400, LocalInstant::kExact},
      {"Australia/Lord_Howe", "04/07/24 01:29:59", 1712413799,
       LocalInstant::kExact},
      {"Australia/Lord_Howe", "04/07/24 01:30:00", 1712413800,
       LocalInstant::kRepeated},
      {"Australia/Lord_Howe", "04/07/24 02:00:00", 1712417400,
       LocalInstant::kExact},
      {"Australia/Lord_Howe", "10/06/24 02:15:00", 1728143100,
       LocalInstant::kSkipped},
      {"America/Sao_Paulo", "11/03/18 23:59:59", 1541300399,
       LocalInstant::kExact},
      {"America/Sao_Paulo", "11/04/18 00:30:00", 1541302200,
       LocalInstant::kSkipped},
      {"America/Sao_Paulo", "11/04/18 01:00:00", 1541300400,
       LocalInstant::kExact},
      {"America/Sao_Paulo", "02/17/18 23:30:00", 1518917400,
       LocalInstant::kRepeated},
      {"UTC", "12/17/26 04:30:07", 1797481807, LocalInstant::kExact},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "10/27/24 02:30:00", 1729989000,
       LocalInstant::kRepeated},
      {"<+0330>-3:30", "06/01/26 12:00:00", 1780302600, LocalInstant::kExact},
  };
  for (const auto& c : cases) {
    const mirvo::Zone zone = Load(c.tz);
    LocalInstant instant;
    ASSERT_TRUE(mirvo::StampInstant(c.stamp, kNow, zone, &instant))
        << c.tz << " " << c.stamp;
    EXPECT_EQ(instant.epoch, c.epoch) << c.tz << " " << c.stamp;
    EXPECT_EQ(instant.kind, c.kind) << c.tz << " " << c.stamp;
  }
}

// The C library's mktime, asked to guess the repeated hour, answers from
// what the process converted before; the reader's answer depends on
// nothing but the stamp and the zone.
TEST(StampInZones, OrderOfConversionsDoesNotMatter) {
  const mirvo::Zone zone = Load("America/New_York");
  LocalInstant first, winter, again;
  ASSERT_TRUE(mirvo::StampInstant("11/03/24 01:30:00", kNow, zone, &first));
  ASSERT_TRUE(mirvo::StampInstant("01/15/24 12:00:00", kNow, zone, &winter));
  ASSERT_TRUE(mirvo::StampInstant("11/03/24 01:30:00", kNow, zone, &again));
  EXPECT_EQ(first.epoch, 1730611800);
  EXPECT_EQ(again.epoch, first.epoch);
}

// Writer and reader must share a zone: a stamp written in New York and
// read in Berlin is taken as six hours earlier, so six hours older.
TEST(StampInZones, ReadInAnotherZone) {
  LocalInstant newYork, berlin;
  ASSERT_TRUE(mirvo::StampInstant("12/17/26 04:30:07", kNow,
                                  Load("America/New_York"), &newYork));
  ASSERT_TRUE(mirvo::StampInstant("12/17/26 04:30:07", kNow,
                                  Load("Europe/Berlin"), &berlin));
  EXPECT_EQ(newYork.epoch - berlin.epoch, 6 * 3600);
}

// Round trip against the C library: the stamp of any moment, as
// localtime_r gives its fields, is read back as that moment, or, in an
// hour shown twice, as the earlier of the two that show it.
TEST(StampInZones, ReadsBackWhatTheClockShowed) {
  std::mt19937_64 random(20261217);
  for (const char* tz :
       {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
        "America/Sao_Paulo", "Pacific/Chatham", "Europe/Dublin"}) {
    const mirvo::Zone zone = Load(tz);
    setenv("TZ", tz, 1);
    tzset();
    for (int i = 0; i < 2000; ++i) {
      // Moments within the last 99 years, so that the century is known.
      const time_t moment =
          kNow - static_cast<time_t>(random() % (99LL * 365 * 86400));
      struct tm fields;
      ASSERT_NE(localtime_r(&moment, &fields), nullptr);
      char stamp[32];
      strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &fields);
      LocalInstant instant;
      ASSERT_TRUE(mirvo::StampInstant(stamp, kNow, zone, &instant))
          << tz << " " << stamp;
      if (instant.kind == LocalInstant::kRepeated) {
        EXPECT_LE(instant.epoch, moment) << tz << " " << stamp;
        EXPECT_GT(instant.epoch + 3 * 3600, moment) << tz << " " << stamp;
      } else {
        EXPECT_EQ(instant.epoch, moment) << tz << " " << stamp;
        EXPECT_EQ(instant.kind, LocalInstant::kExact) << tz << " " << stamp;
      }
    }
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace mirvo_test
