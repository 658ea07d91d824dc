// The system's own words for a Windows error code, on one line.
#pragma once

#include "afx.h"

// The message Windows gives for `code` ("Access is denied."), without a line
// end; a generic text for a code it has no message for. Needs no memory, so
// it can report that memory ran out. Valid until the next call.
LPCSTR ErrorText(LONG code);

// More about the last failure that gave `code`, where the platform knows
// it: on Linux, the step of the registry store that failed and the system's
// reason ("rename: Device or resource busy"). Empty otherwise.
LPCSTR ErrorDetail(LONG code);
