// The Windows calls and types the tool uses: the real ones from <windows.h>
// on Windows, our POSIX stand-in everywhere else.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "win32_posix.h"
#endif
