// The body of the program's main, with the framework's start inputs passed
// in so that a test can make the start fail.
#pragma once

#include "platform/afx.h"

// Exit statuses.
constexpr int kExitStored = 0;           // the stamp was stored
constexpr int kExitFrameworkFailed = 1;  // the framework did not start
constexpr int kExitNotStored = 2;        // the stamp could not be stored

// Starts the framework with `instance` and `commandLine`, then records the
// time stamp named by argv[1] (the unnamed value when there is none; later
// arguments are ignored). Writes nothing to standard output. On a failed
// start writes "Fatal Error: MFC initialization failed" to standard error
// and records nothing; when the stamp cannot be stored writes one line
// naming the key and the system's reason. Returns the exit status.
int RunMirvo(int argc, char* argv[], HINSTANCE instance, LPSTR commandLine);
