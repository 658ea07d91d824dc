#include "app/time_stamp.h"

#include "support/temp_store.h"

namespace mirvo_test {
namespace {

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute,
                WORD second, WORD ms = 0) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

// The stamp is MM/DD/YY HH:MM:SS, every field two digits.
TEST(FormatTimeStamp, FormsTheStamp) {
  struct Case {
    SYSTEMTIME time;
    const char* stamp;
  } cases[] = {
      {Time(2004, 11, 7, 10, 31, 46), "11/07/04 10:31:46"},
      {Time(2001, 1, 2, 3, 4, 5), "01/02/01 03:04:05"},
      {Time(1999, 12, 31, 23, 59, 59, 999), "12/31/99 23:59:59"},
      {Time(2000, 1, 1, 0, 0, 0), "01/01/00 00:00:00"},
      {Time(2026, 12, 16, 9, 0, 7), "12/16/26 09:00:07"},
      {Time(2100, 6, 30, 12, 0, 0), "06/30/00 12:00:00"},
  };
  for (const Case& c : cases) {
    CString stamp = FormatTimeStamp(c.time);
    EXPECT_STREQ(stamp, c.stamp);
    EXPECT_EQ(stamp.GetLength(), 17);
  }
}

// A clock that passes midnight between two readings: the first reading is
// the last moment of 1999, every later one the first of 2000.
int g_readings = 0;
VOID WINAPI MidnightClock(LPSYSTEMTIME t) {
  *t = g_readings++ == 0 ? Time(1999, 12, 31, 23, 59, 59, 999)
                         : Time(2000, 1, 1, 0, 0, 0);
}

VOID WINAPI FixedClock(LPSYSTEMTIME t) { *t = Time(2004, 11, 7, 10, 31, 46); }

// What the Linux clock gives when it cannot be read: every field 0.
VOID WINAPI UnreadClock(LPSYSTEMTIME t) { *t = SYSTEMTIME{}; }

using TimeStamp = TempStore;

// Both halves of the stamp come from one reading, so a run that straddles
// midnight stores a moment that happened.
TEST_F(TimeStamp, OneReadingAcrossMidnight) {
  g_readings = 0;
  ASSERT_TRUE(WriteTimeStamp("Build", MidnightClock));
  EXPECT_EQ(g_readings, 1);
  HKEY key = OpenKey(kProjectKeyPath);
  EXPECT_TRUE(HasValue(key, "Build", REG_SZ, Sz("12/31/99 23:59:59")));
  RegCloseKey(key);
}

// A null or empty name stamps the key's unnamed value; other names keep
// their stamps.
TEST_F(TimeStamp, NullAndEmptyNamesStampTheUnnamedValue) {
  ASSERT_TRUE(WriteTimeStamp("Build", FixedClock));
  ASSERT_TRUE(WriteTimeStamp(nullptr, FixedClock));
  HKEY key = OpenKey(kProjectKeyPath);
  EXPECT_TRUE(HasValue(key, "", REG_SZ, Sz("11/07/04 10:31:46")));
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>("old"), 4),
            ERROR_SUCCESS);
  ASSERT_TRUE(WriteTimeStamp("", FixedClock));
  EXPECT_TRUE(HasValue(key, "", REG_SZ, Sz("11/07/04 10:31:46")));
  EXPECT_TRUE(HasValue(key, "Build", REG_SZ, Sz("11/07/04 10:31:46")));
  RegCloseKey(key);
}

// A clock that could not be read stores no stamp rather than a wrong one.
TEST_F(TimeStamp, AnUnreadClockStoresNothing) {
  EXPECT_EQ(WriteTimeStamp("Build", UnreadClock).Code(), ERROR_INVALID_TIME);
  EXPECT_TRUE(StoreUntouched());
}

}  // namespace
}  // namespace mirvo_test
