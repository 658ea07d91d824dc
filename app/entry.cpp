#include "entry.h"

#include <stdio.h>

#include <new>

#include "app/time_stamp.h"
#include "platform/error_text.h"

int RunMirvo(int argc, char* argv[], HINSTANCE instance, LPSTR commandLine) {
  if (!AfxWinInit(instance, nullptr, commandLine, 0)) {
    fputs("Fatal Error: MFC initialization failed\n", stderr);
    fflush(stderr);
    return kExitFrameworkFailed;
  }
  // Memory can run short in the recorder's own texts too; the report
  // below needs none.
  CRegStatus status(ERROR_OUTOFMEMORY);
  try {
    status = WriteTimeStamp(argc > 1 ? argv[1] : nullptr);
  } catch (const std::bad_alloc&) {
  }
  if (status) return kExitStored;
  // The value name is the caller's text and may hold line breaks: it is
  // left out, so that the report stays one line.
  LPCSTR detail = ErrorDetail(status.Code());
  fprintf(stderr,
          "mirvo: could not record the time stamp under "
          "HKEY_LOCAL_MACHINE\\%s: %s (error %ld%s%s)\n",
          kProjectKeyPath, ErrorText(status.Code()),
          static_cast<long>(status.Code()), *detail ? "; " : "", detail);
  fflush(stderr);
  return kExitNotStored;
}
