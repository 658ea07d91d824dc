// Linux only: which zone a TZ value names, as the C library reads it.
#pragma once

#include "show/zone.h"

namespace mirvo {

// Fills *zone with the zone that a TZ variable of value `tz` names (null:
// TZ is unset): unset, /etc/localtime; empty, UTC; ":NAME" or "NAME", the
// zone file NAME (below $TZDIR, or /usr/share/zoneinfo, unless NAME is an
// absolute path), and when there is no such file, NAME as a POSIX TZ
// string. UTC, and false, when none of them gives a zone.
//
// When false because a zone file was there but could not be read, and
// `failure` is not null, *failure receives the errno value and the step
// ("open PATH", "fstat PATH" or "read PATH"); its error stays 0 otherwise.
struct ZoneFileFailure {
  int error = 0;
  std::string step;
};
bool LoadZoneFromTz(const char* tz, Zone* zone,
                    ZoneFileFailure* failure = nullptr);

}  // namespace mirvo
