// Linux only: the start of the process, and the file lock of the store.
#include "linux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>

#include "win32_posix.h"

namespace mirvo {

bool TryLockWholeFile(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

}  // namespace mirvo

namespace {

std::string& CommandLine() {
  static std::string line;
  return line;
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, as
// careful Unix programs do before they open anything: otherwise the store's
// own files would take those numbers, and a message meant for standard
// error would be written into one of them. False when one could not be
// opened.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Lower numbers are open by now, so open(2) gives exactly this one.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

// The start of the process, before main: the C library hands start-up
// functions the process's own arguments, so the command line needs no file
// to read (there may be no /proc, or no descriptor to spare). Arguments are
// joined by blanks, those that hold blanks quoted, as on Windows. A process
// whose standard descriptors cannot be made safe gets no command line, so
// that the framework's start fails and nothing is recorded.
//
// Windows has no SIGPIPE either: a write to a closed pipe fails with an
// error and the program goes on to its exit status, so it is ignored here.
void StartProcess(int argc, char** argv, char** /*envp*/) {
  if (!OpenStandardDescriptors()) return;
  signal(SIGPIPE, SIG_IGN);
  std::string& line = CommandLine();
  try {
    for (int i = 0; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (i) line.push_back(' ');
      bool quote = arg.empty() || arg.find_first_of(" \t") != arg.npos;
      if (quote) line.push_back('"');
      line += arg;
      if (quote) line.push_back('"');
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(line);  // no command line: the framework's start fails
  }
}

// glibc passes argc, argv and envp to the functions of .init_array.
__attribute__((section(".init_array"),
               used)) void (*const kStartProcess)(int, char**,
                                                  char**) = StartProcess;

}  // namespace

LPSTR WINAPI GetCommandLineA(void) {
  std::string& line = CommandLine();
  return line.empty() ? nullptr : &line[0];
}
