// The time-stamp recorder: stores the local date and time of the run as the
// REG_SZ value `name` under HKEY_LOCAL_MACHINE\SOFTWARE\Orvane\Projects\Mirvo.
#pragma once

#include "platform/afx.h"
#include "registry/registry_key.h"

// The project key, below HKEY_LOCAL_MACHINE.
constexpr char kProjectKeyPath[] = "SOFTWARE\\Orvane\\Projects\\Mirvo";

// A reading of the local clock; GetLocalTime, or a test's own clock.
typedef VOID(WINAPI* LocalClock)(LPSYSTEMTIME);

// The stamp for one clock reading: "MM/DD/YY HH:MM:SS", every field
// zero-padded to two digits, the year taken modulo 100, the hour 00 to 23.
CString FormatTimeStamp(const SYSTEMTIME& time);

// Reads the clock once and stores the stamp of that reading as the value
// `name` (null or empty: the key's unnamed value) of the project key,
// creating the key and any missing keys above it. Replaces an earlier value
// of that name and leaves every other value alone. Returns true when the
// stamp was stored; otherwise the error of the step that failed. The value
// is then as it was, but keys that were created on the way stay created,
// as Windows leaves them. A clock that could not be read (a reading of
// month 0) stores nothing and gives ERROR_INVALID_TIME.
CRegStatus WriteTimeStamp(LPCSTR name, LocalClock clock = GetLocalTime);
