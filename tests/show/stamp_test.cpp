// A stamp's instant, century and marks, durations and ages in words, on
// zones made from TZ strings, so that every platform checks the same.
// Expected instants were worked out with GNU date (date -u -d ... +%s).
#include "show/stamp.h"

#include <gtest/gtest.h>

namespace mirvo_test {
namespace {

using mirvo::LocalInstant;
using mirvo::Zone;

Zone ZoneOf(const char* tz) {
  mirvo::ZoneRule rule;
  EXPECT_TRUE(mirvo::ParsePosixTz(tz, &rule)) << tz;
  Zone zone;
  zone.Set(rule.stdOffset, {}, rule, true);
  return zone;
}

constexpr int64_t kNow = 1797508800;  // 2026-12-17 12:00:00 UTC

// The year of a two-digit stamp is the latest that lies less than a year
// ahead of now; a date that year does not have tries a century earlier.
TEST(StampInstant, CenturyIsTheLatestLessThanAYearAhead) {
  const Zone utc;
  const struct {
    int64_t now;
    const char* stamp;
    int64_t epoch;
  } cases[] = {
      {kNow, "12/17/26 04:30:07", 1797481807},
      // Three days ahead of the clock: ahead, not a century old.
      {kNow, "12/20/26 04:30:07", 1797741007},
      {kNow, "01/01/68 00:00:00", -63158400},
      {kNow, "01/01/69 00:00:00", -31536000},
      {kNow, "12/31/99 23:59:59", 946684799},
      {kNow, "01/01/00 00:00:00", 946684800},
      // The last second less than a year ahead, and the first that is not.
      {kNow, "12/17/27 11:59:59", 1829044799},
      {kNow, "12/17/27 12:00:00", -1326715200},
      // In 2069, 68 and 69 are this century's and 70 the last one's.
      {3137270400, "07/04/68 00:00:00", 3108585600},
      {3137270400, "07/04/69 00:00:00", 3140121600},
      {3137270400, "07/04/70 00:00:00", 15897600},
      // At the end of 2099, 00 is the coming year, a day ahead.
      {4102358400, "01/01/00 00:00:00", 4102444800},
      {4102358400, "12/31/00 00:00:00", 978220800},
      // 2100 has no February 29: the stamp is from 2000.
      {4139078400, "02/29/00 00:00:00", 951782400},
  };
  for (const auto& c : cases) {
    LocalInstant instant;
    ASSERT_TRUE(mirvo::StampInstant(c.stamp, c.now, utc, &instant)) << c.stamp;
    EXPECT_EQ(instant.epoch, c.epoch) << c.stamp << " at " << c.now;
    EXPECT_EQ(instant.kind, LocalInstant::kExact) << c.stamp;
  }
}

// Only a real date and time in the exact form mirvo writes is a stamp.
TEST(StampInstant, RefusesWhatIsNotAStamp) {
  const Zone utc;
  const char* const cases[] = {
      "",
      "12/17/26 04:30:0",
      "12/17/26 04:30:077",
      " 12/17/26 04:30:07",
      "12/17/26  04:30:07",
      "12-17-26 04:30:07",
      "12/17/26T04:30:07",
      "12/17/26 04.30.07",
      "12/1x/26 04:30:07",
      "+1/17/26 04:30:07",
      "12/17/26 04:30:0\n",
      "00/17/26 04:30:07",
      "13/17/26 04:30:07",
      "12/00/26 04:30:07",
      "12/32/26 04:30:07",
      "02/30/24 04:30:07",
      "04/31/26 04:30:07",
      // 2027 and 1927 are no leap years, nor any year ending in 27.
      "02/29/27 04:30:07",
      "12/17/26 24:00:00",
      "12/17/26 04:60:07",
      "12/17/26 04:30:60",
      // The bytes next to the digits, and bytes past ASCII, in every part.
      "12/17/26 04:30:0:",
      "12/17/26 04:30:/7",
      "12/17/2: 04:30:07",
      "/2/17/26 04:30:07",
      "12:17/26 04:30:07",
      "12/17/26 04/30:07",
      "12/17/26:04:30:07",
      "\xb1"
      "2/17/26 04:30:07",
      "12/17/26 04:30:0\xb7",
      "12/17/26 \xb0"
      "4:30:07",
      "12/17/26\xa0"
      "04:30:07",
  };
  for (const char* text : cases) {
    LocalInstant instant;
    EXPECT_FALSE(mirvo::StampInstant(text, kNow, utc, &instant)) << text;
  }
  LocalInstant instant;
  EXPECT_TRUE(mirvo::StampInstant("02/29/24 23:59:59", kNow, utc, &instant));
}

// In a zone whose clock goes forward at 02:00 on the second Sunday of
// March and back at 02:00 on the first Sunday of November: the hour shown
// twice is its earlier instant, the hour skipped is moved on by the gap,
// and the seconds either side of each change are exact.
TEST(StampInstant, RepeatedAndSkippedHours) {
  const Zone zone = ZoneOf("EST5EDT,M3.2.0,M11.1.0");
  const struct {
    const char* stamp;
    int64_t epoch;
    LocalInstant::Kind kind;
    const char* time;
  } cases[] = {
      {"03/10/24 01:59:59", 1710053999, LocalInstant::kExact,
       "2024-03-10T01:59:59-05:00"},
      {"03/10/24 02:00:00", 1710054000, LocalInstant::kSkipped,
       "2024-03-10T03:00:00-04:00"},
      {"03/10/24 02:30:00", 1710055800, LocalInstant::kSkipped,
       "2024-03-10T03:30:00-04:00"},
      {"03/10/24 03:00:00", 1710054000, LocalInstant::kExact,
       "2024-03-10T03:00:00-04:00"},
      {"11/03/24 00:59:59", 1730609999, LocalInstant::kExact,
       "2024-11-03T00:59:59-04:00"},
      {"11/03/24 01:00:00", 1730610000, LocalInstant::kRepeated,
       "2024-11-03T01:00:00-04:00"},
      {"11/03/24 01:30:00", 1730611800, LocalInstant::kRepeated,
       "2024-11-03T01:30:00-04:00"},
      {"11/03/24 01:59:59", 1730613599, LocalInstant::kRepeated,
       "2024-11-03T01:59:59-04:00"},
      {"11/03/24 02:00:00", 1730617200, LocalInstant::kExact,
       "2024-11-03T02:00:00-05:00"},
      {"12/17/26 04:30:07", 1797499807, LocalInstant::kExact,
       "2026-12-17T04:30:07-05:00"},
  };
  for (const auto& c : cases) {
    LocalInstant instant;
    ASSERT_TRUE(mirvo::StampInstant(c.stamp, kNow, zone, &instant)) << c.stamp;
    EXPECT_EQ(instant.epoch, c.epoch) << c.stamp;
    EXPECT_EQ(instant.kind, c.kind) << c.stamp;
    EXPECT_EQ(mirvo::Iso8601(instant), c.time) << c.stamp;
  }
}

// One reader reads many stamps in a run, keeping what their dates share:
// each answer is the one the stamp gets read alone, in whatever order,
// also on the date a year ahead, where the time of day decides the
// century, and for a time that is wrong on a date just read.
TEST(StampReader, EachAnswerIsTheStampsAlone) {
  const char* const stamps[] = {
      "12/17/26 04:30:07", "12/17/26 04:30:08", "12/17/26 24:00:00",
      "12/17/26 04:30:07", "12/17/27 11:59:59", "12/17/27 12:00:00",
      "12/17/27 11:59:59", "12/17/26 04:30:0:", "12/17/26 04:30:09",
      "02/29/00 00:00:00", "02/29/00 23:59:59", "11/03/24 01:30:00",
      "11/03/24 02:30:00", "03/10/24 02:30:00", "03/10/24 01:30:00",
      "13/17/26 04:30:07", "12/17/26 04:30:07",
  };
  for (const char* tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "MIR-14"}) {
    const Zone zone = ZoneOf(tz);
    const mirvo::StampReader reader(kNow, zone);
    for (const char* text : stamps) {
      LocalInstant run{}, alone{};
      const bool read = reader.Instant(text, &run);
      ASSERT_EQ(read, mirvo::StampInstant(text, kNow, zone, &alone))
          << tz << " " << text;
      if (!read) continue;
      EXPECT_EQ(run.epoch, alone.epoch) << tz << " " << text;
      EXPECT_EQ(run.offset, alone.offset) << tz << " " << text;
      EXPECT_EQ(run.kind, alone.kind) << tz << " " << text;
      EXPECT_EQ(mirvo::Iso8601(run), mirvo::Iso8601(alone))
          << tz << " " << text;
    }
  }
}

// Decimal numbers, every length and sign, as the listings write them.
TEST(AppendDecimal, EveryLengthAndSign) {
  const struct {
    int64_t number;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {-1, "-1"},
      {-300, "-300"},
      {12345678, "12345678"},
      {99999999, "99999999"},
      {100000000, "100000000"},
      {999999999, "999999999"},
      {1000000000, "1000000000"},
      {1797499807, "1797499807"},
      {9999999999, "9999999999"},
      {10000000000, "10000000000"},
      {-1326715200, "-1326715200"},
      {9999999999999999, "9999999999999999"},
      {10000000000000000, "10000000000000000"},
      {1234567890123456789, "1234567890123456789"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    mirvo::AppendDecimal(out, c.number);
    EXPECT_EQ(out, std::string("x") + c.text);
  }
}

// A zone ahead of UTC, with a half-hour offset and with one of seconds, as
// zones had before standard time.
TEST(StampInstant, OffsetsInTheTimeText) {
  const struct {
    const char* tz;
    const char* time;
  } cases[] = {
      {"<+0530>-5:30", "2026-12-17T04:30:07+05:30"},
      {"UTC0", "2026-12-17T04:30:07+00:00"},
      {"<-0456>4:56:02", "2026-12-17T04:30:07-04:56:02"},
  };
  for (const auto& c : cases) {
    LocalInstant instant;
    ASSERT_TRUE(
        mirvo::StampInstant("12/17/26 04:30:07", kNow, ZoneOf(c.tz), &instant))
        << c.tz;
    EXPECT_EQ(mirvo::Iso8601(instant), c.time) << c.tz;
  }
}

// Durations as systemd writes them, summed; anything else is refused.
TEST(ParseDuration, AcceptsSystemdUnitsOnly) {
  const struct {
    const char* text;
    int64_t seconds;  // -1: refused
  } cases[] = {
      {"90", 90},
      {"0", 0},
      {"45s", 45},
      {"45sec", 45},
      {"90min", 5400},
      {"5m", 300},
      {"26h", 93600},
      {"2hr", 7200},
      {"1d", 86400},
      {"1w", 604800},
      {"1d 12h", 129600},
      {"1d12h", 129600},
      {" 1 d  12 h ", 129600},
      {"1d\t12h", 129600},
      {"1h 30", 3630},
      {"", -1},
      {"  ", -1},
      {"h", -1},
      {"-5m", -1},
      {"1.5h", -1},
      {"1 day", -1},
      {"10ms", -1},
      {"1mins", -1},
      {"1M", -1},
      {"1d,2h", -1},
      {"99999999999999999999", -1},
      {"1000000w", -1},
      {"30000w 30000w", -1},  // each term below a thousand years, the sum past
  };
  for (const auto& c : cases) {
    int64_t seconds = -7;
    EXPECT_EQ(mirvo::ParseDuration(c.text, &seconds), c.seconds >= 0)
        << '"' << c.text << '"';
    EXPECT_EQ(seconds, c.seconds >= 0 ? c.seconds : -7) << '"' << c.text << '"';
  }
}

// Ages in words keep their two largest units.
TEST(AgeInWords, TwoLargestUnits) {
  const struct {
    int64_t age;
    const char* words;
  } cases[] = {
      {0, "0 s ago"},
      {59, "59 s ago"},
      {60, "1 min ago"},
      {725, "12 min 5 s ago"},
      {3600, "1 h ago"},
      {11520, "3 h 12 min ago"},
      {86399, "23 h 59 min ago"},
      {187200, "2 d 4 h ago"},
      {-1, "in the future"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mirvo::AgeInWords(c.age), c.words) << c.age;
}

}  // namespace
}  // namespace mirvo_test
