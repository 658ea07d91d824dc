#include "time_stamp.h"

#include <stdio.h>

CString FormatTimeStamp(const SYSTEMTIME& time) {
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%02u/%02u/%02u %02u:%02u:%02u",
           unsigned{time.wMonth}, unsigned{time.wDay}, time.wYear % 100u,
           unsigned{time.wHour}, unsigned{time.wMinute},
           unsigned{time.wSecond});
  return stamp;
}

CRegStatus WriteTimeStamp(LPCSTR name, LocalClock clock) {
  // One reading for both halves: two would pair the old day's time with the
  // new day's date in a run that straddles midnight.
  SYSTEMTIME now;
  clock(&now);
  // No real reading has month 0: a clock that could not be read gives it.
  if (now.wMonth == 0) return CRegStatus(ERROR_INVALID_TIME);
  CString stamp = FormatTimeStamp(now);

  CRegistryKey key;
  CRegStatus status = key.Create(HKEY_LOCAL_MACHINE, kProjectKeyPath);
  if (!status) return status;
  status = key.SetValue(stamp, CString(name));
  key.Close();
  return status;
}
