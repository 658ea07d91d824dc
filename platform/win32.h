// The Windows calls and types the tool uses: the real ones from <windows.h>
// on Windows, our POSIX stand-in everywhere else.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "win32_posix.h"
#endif
