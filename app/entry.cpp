#include "entry.h"

#include <stdio.h>

#include "app/time_stamp.h"
#include "platform/error_text.h"

int RunMirvo(int argc, char* argv[], HINSTANCE instance, LPSTR commandLine) {
  if (!AfxWinInit(instance, nullptr, commandLine, 0)) {
    fputs("Fatal Error: MFC initialization failed\n", stderr);
    fflush(stderr);
    return kExitFrameworkFailed;
  }
  CRegStatus status = WriteTimeStamp(argc > 1 ? argv[1] : nullptr);
  if (status) return kExitStored;
  // The value name is the caller's text and may hold line breaks: it is
  // left out, so that the report stays one line.
  fprintf(stderr,
          "mirvo: could not record the time stamp under "
          "HKEY_LOCAL_MACHINE\\%s: %s (error %ld)\n",
          kProjectKeyPath, static_cast<LPCSTR>(ErrorText(status.Code())),
          static_cast<long>(status.Code()));
  fflush(stderr);
  return kExitNotStored;
}
