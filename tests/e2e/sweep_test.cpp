// Both programs with each system call of a clean run failed in turn, as
// SQLite's I/O-error tests fail each of their calls: strace logs a clean
// run, then fails one call at a time with each error its manual page
// lists that fits it, the starting state laid afresh before each run. A
// run must never crash or hang; it stores its stamp (or shows what it was
// asked) or says why not on one line, and loses nothing either way.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files_posix.h"
#include "support/process_posix.h"
#include "support/store_file_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr char kFileName[] = "HKEY_LOCAL_MACHINE.reg";
constexpr char kTempName[] = "HKEY_LOCAL_MACHINE.reg.tmp";

// The errors each call is failed with: those its manual page lists among
// EIO, ENOSPC, EACCES, EMFILE, ENOMEM and EINTR, and a lock table that is
// full (ENOLCK, as over NFS). ENOSPC fits an open only when it creates the
// file; fcntl is failed only where it takes a lock.
const std::map<std::string, std::vector<std::string>> kErrors = {
    {"openat", {"EACCES", "EMFILE", "ENOMEM", "EINTR"}},
    {"read", {"EIO", "EINTR"}},
    {"write", {"EIO", "ENOSPC", "EINTR"}},
    {"close", {"EIO", "ENOSPC", "EINTR"}},
    {"fsync", {"EIO", "ENOSPC", "EINTR"}},
    {"fcntl", {"EACCES", "EINTR", "ENOLCK"}},
    {"ftruncate", {"EIO", "EINTR"}},
    {"renameat", {"EACCES", "ENOSPC", "ENOMEM"}},
    {"unlinkat", {"EACCES", "EIO", "ENOMEM"}},
    {"mkdir", {"EACCES", "ENOSPC", "ENOMEM"}},
    {"newfstatat", {"EACCES", "ENOMEM"}},
    {"fchmod", {"EIO", "ENOMEM"}},
    {"fchown", {"EIO", "ENOMEM"}},
    {"mmap", {"ENOMEM"}},
    {"getrandom", {"EINTR"}},
    {"getcwd", {"EACCES", "ENOMEM"}},
};

// One call of a traced run: its name, its first argument, the line strace
// wrote, which call of that name it was from the process's start, as
// strace's injection counts them, and the file it works on: the name an
// open opens, or the one its descriptor was opened by.
struct Call {
  std::string name, first, line;
  int nth;
  std::string file;
};

std::vector<Call> CallsIn(const std::string& log) {
  static const std::regex kLine(R"(^\d+ +(\w+)\(([^,)]*).*$)");
  static const std::regex kOpened(
      R"re(^\d+ +openat\([^"]*"([^"]*)".* = (\d+)$)re");
  std::map<std::string, int> seen;
  std::map<std::string, std::string> names;  // of open descriptors
  std::vector<Call> calls;
  std::istringstream in(ReadFile(log));
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, m, kLine)) continue;
    Call call{m[1], m[2], line, ++seen[m[1]], ""};
    if (std::regex_match(line, m, kOpened)) {
      call.file = names[m[2]] = m[1];
    } else if (names.count(call.first)) {
      call.file = names[call.first];
    }
    calls.push_back(call);
  }
  return calls;
}

// The errors `call` is failed with. The programs' own calls start with
// StartProcess's look at descriptor 0; those before it are the dynamic
// loader's and the C library's start-up. Under AddressSanitizer memory
// comes from the sanitizer, whose own failure is no finding. strace fails
// a call by not making it, where a failed close still releases its
// descriptor: a lock file's descriptor left open would keep the lock from
// the run's own next update, so that close is not failed. Nor is reading
// the zone for mirvo (`zone` false): it takes the C library's local time,
// which is UTC without a word when the zone file cannot be read
// (GetLocalTime has no way to fail). mirvo-show reads the zone itself and
// says on one line when it cannot.
std::vector<std::string> ErrorsFor(const Call& call, bool zone) {
  auto found = kErrors.find(call.name);
  if (found == kErrors.end()) return {};
  if (call.name == "fcntl" && call.line.find("SETLK") == std::string::npos)
    return {};
  if (call.name == "mmap" && AddressSanitized()) return {};
  const std::string& file = call.file;
  if (call.name == "close" && file.size() > 5 &&
      file.compare(file.size() - 5, 5, ".lock") == 0)
    return {};
  if (!zone && file.compare(0, 20, "/usr/share/zoneinfo/") == 0) return {};
  std::vector<std::string> errors = found->second;
  if (call.name == "openat" && call.line.find("O_CREAT") != std::string::npos)
    errors.push_back("ENOSPC");
  return errors;
}

std::string TracedNames() {
  std::string names;
  for (const auto& [name, errors] : kErrors)
    names += (names.empty() ? "" : ",") + name;
  return names;
}

// One call failed with one error.
struct Fault {
  Call call;
  std::string error;
  // An interrupted call is tried again, and a lock another process holds
  // (EACCES) is waited for: either way the run gets through as a clean one
  // does.
  bool getsThrough() const {
    return error == "EINTR" || (call.name == "fcntl" && error == "EACCES");
  }
};

// `args` under strace, within 20 seconds, logging the calls `trace` names
// to `log`, and failing (or holding) the call `inject` names when not
// empty.
std::vector<std::string> TracedCommand(const std::vector<std::string>& args,
                                       const std::string& log,
                                       const std::string& trace,
                                       const std::string& inject) {
  std::vector<std::string> command = {
      "/usr/bin/timeout", "20", "/usr/bin/strace", "-f", "-qq", "-o", log, "-e",
      "trace=" + trace};
  if (!inject.empty()) command.insert(command.end(), {"-e", inject});
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// A traced program's options: LeakSanitizer cannot run under ptrace.
RunOptions UnderPtrace() {
  RunOptions options;
  options.setEnv = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  return options;
}

// Runs TracedCommand's command and collects what it printed.
Outcome Traced(const std::vector<std::string>& args, const std::string& log,
               const std::string& trace, const std::string& inject) {
  return RunCommand(TracedCommand(args, log, trace, inject), UnderPtrace());
}

// Lays the starting state with `lay` and traces a clean run of `args`,
// which `judge` is given as the reference; then, for each of the
// programs' own calls of that run and each error that fits it, lays the
// state afresh, fails that call alone and has `judge` check the run.
// The zone's calls are failed too when `zone` is true. Returns the number
// of faulted runs.
int Sweep(const std::string& work, bool zone,
          const std::vector<std::string>& args,
          const std::function<void()>& lay,
          const std::function<void(const Fault&, const Outcome& clean,
                                   const Outcome& run)>& judge) {
  const std::string log = work + "/trace";
  lay();
  const Outcome clean = Traced(args, log, TracedNames(), "");
  EXPECT_EQ(clean.err.find("Sanitizer"), std::string::npos) << clean.err;
  std::vector<Call> calls = CallsIn(log);
  // A coverage build's program writes its counts into the build tree as
  // it ends: those calls are libgcov's, and a count file left half written
  // would spoil the measurement of every later run.
  calls.erase(std::find_if(calls.begin(), calls.end(),
                           [](const Call& call) {
                             return call.line.find(".gcda\"") !=
                                    std::string::npos;
                           }),
              calls.end());
  size_t own = 0;
  while (own < calls.size() &&
         !(calls[own].name == "fcntl" && calls[own].first == "0"))
    ++own;
  EXPECT_LT(own, calls.size()) << "no start of the program's own calls";
  int runs = 0;
  for (size_t i = own; i < calls.size(); ++i) {
    for (const std::string& error : ErrorsFor(calls[i], zone)) {
      const Fault fault{calls[i], error};
      SCOPED_TRACE(fault.call.line + " failed with " + error);
      lay();
      const Outcome run =
          Traced(args, log, fault.call.name,
                 "inject=" + fault.call.name + ":error=" + error +
                     ":when=" + std::to_string(fault.call.nth));
      ++runs;
      // The failed call must be the one of the clean run (a buffer it
      // filled shows as its address when it fails).
      bool hit = false;
      for (const Call& call : CallsIn(log))
        if (call.name == fault.call.name && call.nth == fault.call.nth)
          hit =
              (call.first == fault.call.first || fault.call.first[0] == '"') &&
              call.line.find("(INJECTED)") != std::string::npos;
      EXPECT_TRUE(hit) << "the run took another way";
      EXPECT_LT(run.status, 124) << "hung or killed: " << run.err;
      EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
      judge(fault, clean, run);
    }
  }
  return runs;
}

// True when `text` is one line saying why, with the Windows error code and
// the path `where`.
::testing::AssertionResult OneFailureLine(const std::string& text,
                                          const std::string& prefix,
                                          const std::string& where) {
  static const std::regex kCode(R"(\(error \d+; )");
  if (text.empty() || text.find('\n') != text.size() - 1 ||
      text.compare(0, prefix.size(), prefix) != 0 ||
      !std::regex_search(text, kCode) || text.find(where) == std::string::npos)
    return ::testing::AssertionFailure()
           << "not one line \"" << prefix << "...(error N; ..." << where
           << "...\": " << text;
  return ::testing::AssertionSuccess();
}

// The values of the project key by name: type and data.
std::map<std::string, std::string> ValuesOf(const std::string& file) {
  std::map<std::string, std::string> values;
  if (!PathExists(file)) return values;
  std::vector<mirvo::RegValue> read;
  EXPECT_TRUE(ReadProjectValues(file, &read));
  for (const mirvo::RegValue& value : read)
    values[value.name] = std::to_string(value.type) + ":" + value.data;
  return values;
}

// The files of a folder, their content and permission bits, to lay again.
using Snapshot = std::map<std::string, std::pair<std::string, mode_t>>;

Snapshot Take(const std::string& dir) {
  Snapshot files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0)
      files[name] = {ReadFile(dir + "/" + name), st.st_mode & 07777};
  }
  return files;
}

void Lay(const std::string& dir, const Snapshot& files) {
  RemoveTree(dir);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const auto& [name, file] : files) {
    WriteFile(dir + "/" + name, file.first);
    chmod((dir + "/" + name).c_str(), file.second);
  }
}

class Sweeps : public TempStore {
 protected:
  void SetUp() override {
    TempStore::SetUp();
    if (UnderEmulator())
      GTEST_SKIP() << "strace sees the emulator's calls, not the program's";
    // A zone with an offset, read from its file, so that reading it is
    // failed too, and a zone read wrongly shows.
    const char* tz = getenv("TZ");
    if (tz) m_tz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Relative paths are taken from the base directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_cwd = cwd;
    ASSERT_EQ(chdir(m_baseDir.c_str()), 0);
    m_start = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    if (!m_cwd.empty()) {
      EXPECT_EQ(chdir(m_cwd.c_str()), 0);
    }
    if (m_tz)
      setenv("TZ", m_tz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    TempStore::TearDown();
  }
  void Report(int runs) const {
    std::printf("%d faulted runs in %.1f s\n", runs,
                std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                              m_start)
                    .count());
  }

  std::optional<std::string> m_tz;
  std::string m_cwd;
  std::chrono::steady_clock::time_point m_start;
};

// mirvo's update from each starting state it meets: the name stored
// already, a new name, a new name after a hex list that the file's end
// cuts off, an empty store directory, an empty one that a group shares
// (set-group-ID, the group may write), and no directory at all.
TEST_F(Sweeps, EveryCallOfAnUpdate) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  WriteFile(StoreFile(), StoreWithValues(3));
  ASSERT_EQ(RunCommand({MIRVO_EXE, "Old2"}).status, 0);  // makes the lock
  WriteFile(StoreFile(), StoreWithValues(3));
  const Snapshot withValues = Take(m_storeDir);
  Snapshot withCutList = withValues;
  withCutList[kFileName].first += "\"Bin\"=hex:01,02,\\\r\n";
  const auto layShared = [&] {
    Lay(m_storeDir, {});
    ASSERT_EQ(chmod(m_storeDir.c_str(), 02775), 0);
  };
  const std::string fresh = m_baseDir + "/fresh/store";
  struct State {
    const char* label;
    const char* name;
    std::string dir;
    std::function<void()> lay;
  } states[] = {
      {"the name stored already", "Old1", m_storeDir,
       [&] { Lay(m_storeDir, withValues); }},
      {"a new name", "New", m_storeDir, [&] { Lay(m_storeDir, withValues); }},
      {"a new name after a cut list", "New", m_storeDir,
       [&] { Lay(m_storeDir, withCutList); }},
      {"an empty store directory", "New", m_storeDir,
       [&] { Lay(m_storeDir, {}); }},
      {"an empty directory a group shares", "New", m_storeDir, layShared},
      {"no directory at all", "New", fresh,
       [&] { RemoveTree(m_baseDir + "/fresh"); }},
      {"no directory at all, named from the current one", "New", "fresh/store",
       [&] { RemoveTree(m_baseDir + "/fresh"); }},
  };
  int runs = 0;
  for (const State& state : states) {
    SCOPED_TRACE(state.label);
    setenv("MIRVO_REGISTRY_DIR", state.dir.c_str(), 1);
    const std::string file = state.dir + "/" + kFileName;
    // Messages name a relative directory from the current one.
    const std::string shown =
        state.dir[0] == '/' ? state.dir : m_baseDir + "/" + state.dir;
    state.lay();
    const std::map<std::string, std::string> before = ValuesOf(file);
    const std::string name = state.name;
    runs += Sweep(
        m_baseDir, false, {MIRVO_EXE, name}, state.lay,
        [&](const Fault& fault, const Outcome& clean, const Outcome& run) {
          ASSERT_EQ(clean.status, 0) << clean.err;
          EXPECT_EQ(run.out, "");
          std::map<std::string, std::string> after = ValuesOf(file);
          if (run.status == 0 ||
              run.err.find("is in the file") != std::string::npos) {
            EXPECT_TRUE(HasStamp(file, name)) << run.err;
            after.erase(name);
            std::map<std::string, std::string> others = before;
            others.erase(name);
            EXPECT_EQ(after, others) << run.err;
          } else {
            EXPECT_EQ(after, before) << run.err;
          }
          // A failed close of the new file may mean that its data never
          // reached the disk: the run says so and keeps the old store.
          const bool closeOfNew = fault.call.name == "close" &&
                                  fault.error != "EINTR" &&
                                  fault.call.file == kTempName;
          if (fault.getsThrough()) {
            EXPECT_EQ(run.status, 0) << run.err;
          } else if (closeOfNew) {
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(OneFailureLine(run.err, "mirvo: could not record",
                                       "close " + shown + "/" + kTempName));
          } else if (run.status != 0) {
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(
                OneFailureLine(run.err, "mirvo: could not record", file));
          }
          // The next run stores its stamp and leaves only the
          // store's own files.
          Outcome next = RunCommand({MIRVO_EXE, "Next"});
          EXPECT_EQ(next.status, 0) << next.err;
          EXPECT_TRUE(HasStamp(file, "Next"));
          EXPECT_EQ(ListDir(state.dir), kStoreFiles);
        });
  }
  Report(runs);
}

// A stamp `seconds` before now, as mirvo writes it in the test's zone.
std::string StampAgo(int seconds) {
  const time_t then = time(nullptr) - seconds;
  struct tm local;
  localtime_r(&then, &local);
  char text[32];
  strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
  return text;
}

// Digits replaced by one '#' a run, so that outputs that hold ages compare
// across runs seconds apart; the ages below keep the same words meanwhile.
std::string WithoutDigits(const std::string& text) {
  static const std::regex kDigits("[0-9]+");
  return std::regex_replace(text, kDigits, "#");
}

// mirvo-show's every way of asking, against a store with stamps and a
// value that is not one; --textfile with its file missing and present.
TEST_F(Sweeps, EveryCallOfTheReader) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  WriteFile(StoreFile(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\"
            "Mirvo]\r\n\"Backup\"=\"" +
                StampAgo(2 * 3600 + 1800) + "\"\r\n\"Build\"=\"" +
                StampAgo(3 * 86400 + 5 * 3600 + 1800) +
                "\"\r\n\"Note\"=\"not a stamp\"\r\n\r\n");
  const Snapshot store = Take(m_storeDir);
  const std::string textDir = m_baseDir + "/textfile";
  const std::string prom = textDir + "/mirvo.prom";
  const std::string old = "# the old contents\n";
  struct Way {
    std::vector<std::string> args;
    int status;     // of a clean run: 1 for a job not due
    bool textfile;  // and its file there already, with `old`
    bool present;
  } ways[] = {
      {{"Backup"}, 0, false, false},
      {{}, 0, false, false},
      {{"--json", "Backup"}, 0, false, false},
      {{"--json"}, 0, false, false},
      {{"--long"}, 0, false, false},
      {{"--age", "Backup"}, 0, false, false},
      {{"--older-than", "1d", "Backup"}, 1, false, false},
      {{"--check", "-w", "1d", "-c", "2d", "Backup"}, 0, false, false},
      {{"--prometheus"}, 0, false, false},
      {{"--path"}, 0, false, false},
      {{"--textfile", prom}, 0, true, false},
      {{"--textfile", prom}, 0, true, true},
      // Named from the current directory.
      {{"--textfile", "textfile/mirvo.prom"}, 0, true, true},
  };
  int runs = 0;
  for (const Way& way : ways) {
    std::vector<std::string> args = {MIRVO_SHOW_EXE};
    args.insert(args.end(), way.args.begin(), way.args.end());
    std::string label;
    for (const std::string& arg : args) label += " " + arg;
    SCOPED_TRACE(label + (way.present ? ", its file present" : ""));
    const bool check = way.args.size() && way.args[0] == "--check";
    const auto lay = [&] {
      Lay(m_storeDir, store);
      RemoveTree(textDir);
      mkdir(textDir.c_str(), 0755);
      if (way.present) WriteFile(prom, old);
    };
    // What a clean --textfile writes.
    lay();
    ASSERT_EQ(RunCommand(args).status, way.status);
    const std::string made = way.textfile ? ReadFile(prom) : "";
    runs += Sweep(
        m_baseDir, true, args, lay,
        [&](const Fault& fault, const Outcome& clean, const Outcome& run) {
          ASSERT_EQ(clean.status, way.status) << clean.err;
          // The reader never writes the store.
          EXPECT_TRUE(Take(m_storeDir) == store);
          const bool same =
              run.status == clean.status &&
              WithoutDigits(run.out) == WithoutDigits(clean.out) &&
              run.err == clean.err;
          if (fault.getsThrough()) {
            EXPECT_TRUE(same) << run.status << "\n" << run.out << run.err;
          } else if (!same) {
            // A failure says why, and never passes for a missing value,
            // a job not due or an output that was written.
            EXPECT_EQ(run.status, check ? 3 : 2) << run.out << run.err;
            // A check says it on its own line, unless that line is what
            // could not be written.
            const bool onOut = check && run.err.empty();
            const std::string& said = onOut ? run.out : run.err;
            // Where it failed: the store, the zone, the textfile, or the
            // output.
            std::string where = StoreFile();
            if (said.find("the zone") != std::string::npos)
              where = "/usr/share/zoneinfo/Europe/Berlin";
            if (way.textfile && said.find(prom) != std::string::npos)
              where = prom;
            if (said.find("standard output") != std::string::npos)
              where = "standard output";
            EXPECT_TRUE(OneFailureLine(
                said,
                onOut ? "MIRVO UNKNOWN: could not" : "mirvo-show: could not",
                where));
          }
          if (!way.textfile) return;
          // The old file whole or the new one whole; the next run writes it
          // and leaves nothing beside it.
          const std::string now = ReadFile(prom);
          if (run.status == 0) {
            EXPECT_EQ(now, made);
          }
          EXPECT_TRUE(now == made || now == (way.present ? old : "")) << now;
          Outcome next = RunCommand(args);
          EXPECT_EQ(next.status, 0) << next.err;
          EXPECT_EQ(ReadFile(prom), made);
          EXPECT_EQ(ListDir(textDir), std::vector<std::string>{"mirvo.prom"});
        });
  }
  Report(runs);
}

// The first line of /proc/PID/syscall: the call a process is in, and its
// arguments, in hexadecimal.
std::string CallOf(pid_t pid) {
  std::string line = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
  return line.substr(0, line.find('\n'));
}

// The one child of process `pid`, or 0.
pid_t ChildOf(pid_t pid) {
  const std::string p = std::to_string(pid);
  return atoi(ReadFile("/proc/" + p + "/task/" + p + "/children").c_str());
}

// A store that another program appends to while the reader reads it, as an
// editor may, is read to its new end: the reader's first read of it is
// held for a while, the file grows meanwhile, and the value appended is
// exported with the others.
TEST_F(Sweeps, AStoreThatGrowsWhileReadIsReadWhole) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  const std::string head =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\"
      "Mirvo]\r\n\"Backup\"=\"01/02/26 03:04:05\"\r\n";
  // More than the first read asks for, and than twice the room it has.
  std::string late;
  for (int i = 0; i < 20; ++i)
    late += "\"Late" + std::to_string(i) + "\"=\"01/02/26 03:04:05\"\r\n";
  WriteFile(StoreFile(), head);
  const std::string prom = m_baseDir + "/mirvo.prom";
  const std::vector<std::string> show = {MIRVO_SHOW_EXE, "--textfile", prom};
  const std::string log = m_baseDir + "/trace";
  ASSERT_EQ(Traced(show, log, "openat,read", "").status, 0);
  int nth = 0;
  for (const Call& call : CallsIn(log))
    if (call.name == "read" && call.file == kFileName && !nth) nth = call.nth;
  ASSERT_GT(nth, 0) << "the store is never read";

  const pid_t timeout =
      StartQuietly(TracedCommand(show, log, "read",
                                 "inject=read:delay_enter=3000000:when=" +
                                     std::to_string(nth)),
                   UnderPtrace());
  ASSERT_GT(timeout, 0);
  // Waits, within the run's own 20 seconds, until the reader has been in
  // its read of the store's size and one byte more for a tenth of a second.
  char count[32];
  snprintf(count, sizeof count, " 0x%zx ", head.size() + 1);
  const auto start = std::chrono::steady_clock::now();
  bool waiting = false;
  while (!waiting &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // timeout runs strace, which runs the reader; strace's first children
    // may be its own short tests of the kernel.
    const pid_t strace = ChildOf(timeout);
    const pid_t reader = strace ? ChildOf(strace) : 0;
    if (!reader) continue;
    const std::string call = CallOf(reader);
    if (call.rfind("0 ", 0) != 0 || call.find(count) == std::string::npos)
      continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting = CallOf(reader) == call;
  }
  if (waiting) {
    const int fd = open(StoreFile().c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(write(fd, late.data(), late.size()),
              static_cast<ssize_t>(late.size()));
    close(fd);
  }
  EXPECT_EQ(WaitFor(timeout), 0);
  ASSERT_TRUE(waiting) << "the reader was never seen in its read";
  const std::string shown = ReadFile(prom);
  EXPECT_NE(shown.find("{name=\"Backup\"}"), std::string::npos) << shown;
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(shown.find("{name=\"Late" + std::to_string(i) + "\"}"),
              std::string::npos)
        << shown;
}

}  // namespace
}  // namespace mirvo_test
