#include "error_text.h"

LPCSTR ErrorText(LONG code) {
  static char text[512];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  if (n == 0) return "Unknown error.";
  // Windows ends its messages with a line end; the caller's line has its own.
  while (n > 0 &&
         (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
    --n;
  text[n] = '\0';
  return text;
}

// Windows' own registry calls say no more than their code.
LPCSTR ErrorDetail(LONG /*code*/) { return ""; }
