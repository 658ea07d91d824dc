// Linux only: which zone a TZ value names, as the C library reads it.
#pragma once

#include "show/zone.h"

namespace mirvo {

// Fills *zone with the zone that a TZ variable of value `tz` names (null:
// TZ is unset): unset, /etc/localtime; empty, UTC; ":NAME" or "NAME", the
// zone file NAME (below $TZDIR, or /usr/share/zoneinfo, unless NAME is an
// absolute path), and when there is no such file, NAME as a POSIX TZ
// string. UTC, and false, when none of them gives a zone.
bool LoadZoneFromTz(const char* tz, Zone* zone);

}  // namespace mirvo
