// mirvo-show, the reader of the stamps on Linux: prints one value of the
// project key, or all of them, from the store that mirvo writes. It finds
// the store as mirvo does and reads it with the store's own reader, without
// the lock (a reader always sees a whole file); it never writes and never
// creates anything.
#pragma once

#include <stdio.h>

// Exit statuses.
constexpr int kShowFound = 0;    // printed what was asked for
constexpr int kShowMissing = 1;  // no such value, or no key or store yet
constexpr int kShowFailed = 2;   // the store could not be read, or bad usage

// Runs mirvo-show with its arguments, printing on `out` and `err`; returns
// the exit status.
//   mirvo-show [--] NAME   the text of the value NAME and a line end
//   mirvo-show             every value: name, a tab, the text; one a line
//   mirvo-show --path      the store file's absolute path
//   mirvo-show --help | --version
// In the listing a tab, CR, LF or backslash in a name or a text is written
// \t, \r, \n or \\, so that one value is one line; a value that is not a
// string of one terminating zero is shown as the store file writes it
// (dword:0000002a, hex(2):...).
int RunShow(int argc, char* argv[], FILE* out, FILE* err);
