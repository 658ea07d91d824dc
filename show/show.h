// mirvo-show, the reader of the stamps on Linux: prints the values of the
// project key from the store that mirvo writes, and answers the question
// they are kept for, is it overdue? It finds the store as mirvo does and
// reads it with the store's own reader, without the lock (a reader always
// sees a whole file); it never writes and never creates anything.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>

#include "show/zone.h"

// Exit statuses of every way of asking but --older-than and --check.
constexpr int kShowFound = 0;    // printed what was asked for
constexpr int kShowMissing = 1;  // no such value, or no key or store yet
constexpr int kShowFailed = 2;   // the store could not be read, or bad usage

// Exit statuses of --older-than.
constexpr int kShowDue = 0;
constexpr int kShowNotDue = 1;

// Exit statuses of --check, as the Monitoring Plugins define them.
constexpr int kCheckOk = 0;
constexpr int kCheckWarning = 1;
constexpr int kCheckCritical = 2;
constexpr int kCheckUnknown = 3;

// A stamp lying this far or less ahead of the clock is taken as now: the
// clocks of a writer and a reader on two machines differ a little.
constexpr int64_t kAheadAllowed = 5 * 60;

// Where a run's time comes from: the clock, read at most once, and the
// reader's zone, loaded when first needed.
struct ShowClock {
  int64_t (*now)();  // seconds since 1970-01-01 UTC
  const mirvo::Zone& (*zone)();
  // Why the zone could not be read, as mirvo::LocalZoneFailure says; none
  // when null.
  long (*zoneFailure)(std::string* what) = nullptr;
};

// The system's clock and the zone of TZ or /etc/localtime.
int64_t SystemNow();
constexpr ShowClock kSystemClock = {SystemNow, mirvo::LocalZone,
                                    mirvo::LocalZoneFailure};

// Runs mirvo-show with its arguments, printing on `out` and `err`; returns
// the exit status. `--help` says what each way of asking prints.
int RunShow(int argc, char* argv[], FILE* out, FILE* err,
            const ShowClock& clock = kSystemClock);
