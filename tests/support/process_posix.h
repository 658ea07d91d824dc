// Test support on POSIX: running programs as child processes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvo_test {

struct RunOptions {
  // Environment changes in the child: set these, and remove those.
  std::vector<std::pair<std::string, std::string>> setEnv;
  std::vector<std::string> unsetEnv;
  // Run as the user "nobody" when the test runs as root, so that file
  // permissions bind. The program then runs from a temporary copy that
  // user can reach, wherever the original lives.
  bool unprivileged = false;
  // Run as this user and group, with these supplementary groups, when the
  // test runs as root; the account need not exist. The program runs from a
  // reachable copy, as for `unprivileged`.
  struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
  };
  std::optional<Identity> identity;
  // The child's umask, when set.
  std::optional<mode_t> umask;
  // Descriptors among 0, 1 and 2 to close in the child before the program
  // starts.
  std::vector<int> closeDescriptors;
  // A limit on the size of files the child may write (RLIMIT_FSIZE).
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // Start the child with SIGXFSZ ignored, so that writing past the limit
  // fails with EFBIG instead of killing it.
  bool ignoreFileSizeSignal = false;
  // Limits on the child's address space (RLIMIT_AS) and on its number of
  // open descriptors (RLIMIT_NOFILE).
  rlim_t memoryLimit = RLIM_INFINITY;
  rlim_t openFilesLimit = RLIM_INFINITY;
  // Run in the child just before the program, still with the test's
  // rights (a mount namespace of its own, say); false ends the child with
  // status 126.
  std::function<bool()> prepare;
  // Give the child a standard error that no one reads: a pipe whose
  // reading end is closed.
  bool unreadErrors = false;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Runs args[0] with args, waits for it and collects what it printed.
//
// In a coverage build a program writes its counts into the build tree when
// it ends, which a run as another user may not do: such a run writes them
// below other-users/ in the build tree instead, in a folder of that user's
// own, for the coverage command to merge. A run under a file size limit
// cannot write them whole: they are thrown away, and libgcov's lines saying
// so are left out of `err`.
Outcome RunCommand(std::vector<std::string> args,
                   const RunOptions& options = {});

// Starts args[0] with args and `options`, its output thrown away; returns
// its pid.
pid_t StartQuietly(const std::vector<std::string>& args,
                   const RunOptions& options = {});

// Starts args[0] with args, its standard output thrown away and its
// standard error on a pipe, whose reading end *errors receives; returns its
// pid.
pid_t StartReadingErrors(const std::vector<std::string>& args, int* errors);

// Starts `program` once for each argument, all at once, with output thrown
// away, and waits for every run; true when all exited with status 0.
bool RunAtOnce(const std::string& program,
               const std::vector<std::string>& arguments);

// Waits for a child; its exit status, or 128 + the signal that ended it.
int WaitFor(pid_t pid);

// Without waiting: as WaitFor when the child has ended, -1 while it runs.
int PollFor(pid_t pid);

std::string ReadAll(int fd);

// True when the tests, and so the program they run, are built with
// AddressSanitizer, which makes each run cost many times more.
inline bool AddressSanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// True in a coverage build (MIRVO_COVERAGE): the programs count each line
// and branch they run, which takes memory and files of its own.
inline bool CoverageBuild() { return MIRVO_COVERAGE_BUILD_DIR[0] != '\0'; }

// True when the tests and the programs they run are run by an emulator
// (qemu-user, for a cross build), which needs address space, descriptors
// and system calls of its own.
inline bool UnderEmulator() {
#ifdef MIRVO_UNDER_EMULATOR
  return true;
#else
  return false;
#endif
}

}  // namespace mirvo_test
