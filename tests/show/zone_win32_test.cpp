#include "show/zone_win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "show/stamp.h"

namespace mirvo {
namespace {

// The offset Windows itself applies now, seconds east.
int32_t WindowsOffsetNow() {
  TIME_ZONE_INFORMATION info;
  const DWORD id = GetTimeZoneInformation(&info);
  LONG bias = info.Bias;
  if (id == TIME_ZONE_ID_STANDARD) bias += info.StandardBias;
  if (id == TIME_ZONE_ID_DAYLIGHT) bias += info.DaylightBias;
  return static_cast<int32_t>(-bias * 60);
}

// Whatever the zone, the reader's offset now is the one Windows applies.
TEST(LocalZone, HasWindowsOffsetNow) {
  EXPECT_EQ(LocalZone().OffsetAt(static_cast<int64_t>(std::time(nullptr))),
            WindowsOffsetNow());
}

// Wine takes its zone from TZ, and its registry holds Windows' rules for
// each year of these zones: the changes of 2024, and in New York those of
// 2006, before the United States' rule of 2007. A stamp of the hour the
// clock goes back is its earlier instant, one of the hour it skips is
// moved on by the gap, as the reader decides them.
TEST(LocalZoneOfTz, FollowsTheRulesOfEachYear) {
  struct Change {
    int64_t at;
    int32_t before, after;
  };
  struct Case {
    const char* tz;
    Change changes[3];
    CivilTime repeated;
    int64_t repeatedAt;
    CivilTime skipped;
    int64_t skippedAt;
  } cases[] = {
      {"America/New_York",
       {{1710054000, -18000, -14400},
        {1730613600, -14400, -18000},
        {1143961200, -18000, -14400}},
       {2024, 11, 3, 1, 30, 0},
       1730611800,
       {2024, 3, 10, 2, 30, 0},
       1710055800},
      {"Europe/Berlin",
       {{1711846800, 3600, 7200},
        {1729990800, 7200, 3600},
        {1143334800, 3600, 7200}},
       {2024, 10, 27, 2, 30, 0},
       1729989000,
       {2024, 3, 31, 2, 30, 0},
       1711848600},
  };
  const char* tz = std::getenv("TZ");
  for (const Case& c : cases) {
    if (!tz || std::strcmp(tz, c.tz) != 0) continue;
    Zone zone;
    EXPECT_EQ(LoadSystemZone(&zone), static_cast<DWORD>(ERROR_SUCCESS));
    for (const Change& change : c.changes) {
      EXPECT_EQ(LocalZone().OffsetAt(change.at - 1), change.before)
          << c.tz << " before " << change.at;
      EXPECT_EQ(LocalZone().OffsetAt(change.at), change.after)
          << c.tz << " at " << change.at;
    }
    const LocalInstant repeated = ResolveLocalTime(c.repeated, LocalZone());
    EXPECT_EQ(repeated.kind, LocalInstant::kRepeated) << c.tz;
    EXPECT_EQ(repeated.epoch, c.repeatedAt) << c.tz;
    const LocalInstant skipped = ResolveLocalTime(c.skipped, LocalZone());
    EXPECT_EQ(skipped.kind, LocalInstant::kSkipped) << c.tz;
    EXPECT_EQ(skipped.epoch, c.skippedAt) << c.tz;
    return;
  }
  ADD_FAILURE() << "TZ is " << (tz ? tz : "unset")
                << ", not a zone this test knows";
}

}  // namespace
}  // namespace mirvo
