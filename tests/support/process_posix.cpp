#include "process_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "files_posix.h"

namespace mirvo_test {

namespace {

// In a coverage build: where the child's program writes its counts, by
// GCOV_PREFIX, which replaces the build tree's path in the counts' file
// names. `otherUser` says that the child no longer runs as the test does.
void PlaceCoverageCounts(const RunOptions& options, bool otherUser) {
  if (options.fileSizeLimit != RLIM_INFINITY) {
    setenv("GCOV_PREFIX", "/dev/null", 1);  // no folder: thrown away
    return;
  }
  if (!otherUser) return;
  const std::string build = MIRVO_COVERAGE_BUILD_DIR;
  int depth = 0;
  for (char c : build) depth += c == '/';
  setenv("GCOV_PREFIX",
         (build + "/other-users/" + std::to_string(getuid())).c_str(), 1);
  setenv("GCOV_PREFIX_STRIP", std::to_string(depth).c_str(), 1);
}

// In the child: applies the options and runs the program; never returns.
[[noreturn]] void Exec(const std::vector<std::string>& args,
                       const RunOptions& options) {
  for (const auto& [name, value] : options.setEnv)
    setenv(name.c_str(), value.c_str(), 1);
  for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
  if (options.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
  if (options.prepare && !options.prepare()) _exit(126);
  const bool otherUser =
      (options.unprivileged || options.identity) && geteuid() == 0;
  if (otherUser && CoverageBuild()) {
    // A folder in which each user makes one of its own.
    const std::string others =
        std::string(MIRVO_COVERAGE_BUILD_DIR) + "/other-users";
    mkdir(others.c_str(), 0);
    chmod(others.c_str(), 01777);
  }
  if (options.unprivileged && geteuid() == 0) {
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
      _exit(126);
  }
  if (const auto& who = options.identity; who && geteuid() == 0) {
    if (setgroups(who->groups.size(), who->groups.data()) != 0 ||
        setgid(who->gid) != 0 || setuid(who->uid) != 0)
      _exit(126);
  }
  if (CoverageBuild()) PlaceCoverageCounts(options, otherUser);
  if (options.umask) umask(*options.umask);
  // The program starts with the standard three alone, whatever the test
  // runner left open.
  close_range(3, ~0U, 0);
  for (int fd : options.closeDescriptors) close(fd);
  const std::pair<int, rlim_t> limits[] = {
      {RLIMIT_FSIZE, options.fileSizeLimit},
      {RLIMIT_AS, options.memoryLimit},
      {RLIMIT_NOFILE, options.openFilesLimit}};
  for (const auto& [resource, value] : limits) {
    struct rlimit limit = {value, value};
    if (value != RLIM_INFINITY && setrlimit(resource, &limit) != 0) _exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// A program that "nobody" runs may sit below folders that user cannot
// enter, such as a clone in root's home (mode 0700). This puts a copy of it
// in a temporary folder that anyone may enter, removed with the object.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program) {
    char pattern[] = "/tmp/mirvo-exe-XXXXXX";
    if (!mkdtemp(pattern)) return;
    m_dir = pattern;
    std::string copy = m_dir + "/" + program.substr(program.rfind('/') + 1);
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    out.close();
    if (out && chmod(copy.c_str(), 0755) == 0 && chmod(pattern, 0755) == 0)
      m_path = copy;
  }
  ~ReachableCopy() {
    if (!m_dir.empty()) RemoveTree(m_dir);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  // The copy's path; empty when it could not be made.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_dir, m_path;
};

}  // namespace

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  return text;
}

namespace {

// `text` without the lines in which libgcov says that it could not write
// a program's counts.
std::string WithoutCoverageLines(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("profiling:", 0) == 0 ||
        line.rfind("libgcov profiling error:", 0) == 0)
      continue;
    kept += line;
    if (!lines.eof()) kept += '\n';
  }
  return kept;
}

int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

int WaitFor(pid_t pid) {
  int wstatus;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return StatusOf(wstatus);
}

int PollFor(pid_t pid) {
  int wstatus;
  return waitpid(pid, &wstatus, WNOHANG) == pid ? StatusOf(wstatus) : -1;
}

Outcome RunCommand(std::vector<std::string> args, const RunOptions& options) {
  std::unique_ptr<ReachableCopy> copy;
  if ((options.unprivileged || options.identity) && geteuid() == 0) {
    copy = std::make_unique<ReachableCopy>(args[0]);
    if (copy->Path().empty()) return Outcome{};
    args[0] = copy->Path();
  }
  int out[2], err[2];
  // Close-on-exec, so that the program starts with the standard three alone.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return Outcome{};
  if (options.unreadErrors) {
    close(err[0]);
    err[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);  // read below: empty
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    Exec(args, options);
  }
  close(out[1]);
  close(err[1]);
  Outcome o;
  o.err = ReadAll(err[0]);
  if (CoverageBuild() && options.fileSizeLimit != RLIM_INFINITY)
    o.err = WithoutCoverageLines(o.err);
  o.out = ReadAll(out[0]);
  close(out[0]);
  close(err[0]);
  o.status = WaitFor(pid);
  return o;
}

pid_t StartQuietly(const std::vector<std::string>& args,
                   const RunOptions& options) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(devnull, 1);
    dup2(devnull, 2);
    Exec(args, options);
  }
  return pid;
}

pid_t StartReadingErrors(const std::vector<std::string>& args, int* errors) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(devnull, 1);
    dup2(err[1], 2);
    Exec(args, RunOptions{});
  }
  close(err[1]);
  *errors = err[0];
  return pid;
}

bool RunAtOnce(const std::string& program,
               const std::vector<std::string>& arguments) {
  std::vector<pid_t> pids;
  for (const std::string& argument : arguments)
    pids.push_back(StartQuietly({program, argument}));
  bool allSucceeded = true;
  for (pid_t pid : pids) allSucceeded &= WaitFor(pid) == 0;
  return allSucceeded;
}

}  // namespace mirvo_test
