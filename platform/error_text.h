// The system's own words for a Windows error code, on one line.
#pragma once

#include "afx.h"

// The message Windows gives for `code` ("Access is denied."), without a line
// end; a generic text for a code it has no message for.
CString ErrorText(LONG code);
