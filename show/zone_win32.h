// Windows only: the system's time zone, read through Windows' time-zone
// calls.
#pragma once

#include "platform/win32.h"
#include "show/zone.h"

namespace mirvo {

// Fills *zone with the system's current time zone: its rule for each year
// from a hundred years before the current one to the next, the years a
// stamp can name (GetDynamicTimeZoneInformation, then
// GetTimeZoneInformationForYear, which Windows 7 has), or its rule of the
// moment alone when automatic daylight saving time is turned off. Returns
// ERROR_SUCCESS then. Otherwise *zone holds the single rule that
// GetTimeZoneInformation gives, or UTC when that fails too, and the return
// value is the Windows error code of the call that failed first
// (ERROR_INVALID_DATA for a rule of a form Windows does not document).
DWORD LoadSystemZone(Zone* zone);

}  // namespace mirvo
