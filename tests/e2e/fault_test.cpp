// The real program under faults: killed at random moments, refused the
// space or the rights to write, or given a store it cannot read. The store
// must always stay whole, and no stamp that was reported stored may be lost.
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <regex>
#include <set>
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

// Runs the program under strace with these arguments before it.
// LeakSanitizer cannot work under ptrace, so a sanitized build runs there
// without it.
Outcome UnderStrace(std::vector<std::string> straceArgs,
                    const std::string& name) {
  straceArgs.insert(straceArgs.begin(), "/usr/bin/strace");
  straceArgs.push_back(MIRVO_EXE);
  straceArgs.push_back(name);
  RunOptions options;
  options.setEnv = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  return RunCommand(straceArgs, options);
}

class Faults : public TempStore {
 protected:
  void SetUp() override {
    TempStore::SetUp();
    ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  }
};

// Runs killed with SIGKILL before, during and after their write leave a
// store that parses and holds every stamp whose run finished; their
// temporary files do not pile up.
TEST_F(Faults, KilledRunsNeverBreakTheStore) {
  // A large store makes the write, where a kill does harm, a long window.
  WriteFile(StoreFile(), StoreWithValues(5000));
  // A run's length is the shortest seen so far, warm-ups and every run
  // that finished: runs slowed by other tests sharing the machine (a load
  // test starting hundreds at once) would otherwise stretch every delay.
  using Clock = std::chrono::steady_clock;
  Clock::duration oneRun = Clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    ASSERT_EQ(WaitFor(StartQuietly({MIRVO_EXE, "Warmup"})), 0);
    oneRun = std::min(oneRun, Clock::now() - start);
  }

  std::mt19937 random(20261216);
  std::set<std::string> finished = {"Warmup"};
  int killed = 0, killedMidWrite = 0;
  // A sanitized run costs many times more, and what that build looks for
  // is memory errors: fewer runs there still land kills in the write.
  const int runs = AddressSanitized() ? 150 : 500;
  const std::string temp = m_storeDir + "/" + kTempName;
  for (int i = 0; i < runs; ++i) {
    std::string name = "Run" + std::to_string(i);
    // Every fourth run is killed the moment its new file appears, so that
    // kills land inside the write however short it is next to the rest of
    // a run (a sanitized run spends most of its time starting); the others
    // after a random delay.
    const bool atTheWrite = i % 4 == 3;
    if (atTheWrite) unlink(temp.c_str());
    auto start = Clock::now();
    pid_t pid = StartQuietly({MIRVO_EXE, name});
    int status = -1;
    if (atTheWrite) {
      while (!PathExists(temp) && (status = PollFor(pid)) < 0) {
      }
    } else {
      std::uniform_int_distribution<long> delay(0, 2 * oneRun.count());
      std::this_thread::sleep_for(Clock::duration(delay(random)));
    }
    if (status < 0) {
      kill(pid, SIGKILL);
      status = WaitFor(pid);
    }
    if (status == 0) {
      finished.insert(name);
      oneRun = std::min(oneRun, Clock::now() - start);
    } else {
      ASSERT_EQ(status, 128 + SIGKILL) << name;
      ++killed;
      killedMidWrite += PathExists(temp);
    }

    std::vector<mirvo::RegValue> values;
    ASSERT_TRUE(ReadProjectValues(StoreFile(), &values)) << "after " << name;
    std::set<std::string> present;
    for (const mirvo::RegValue& v : values) present.insert(v.name);
    for (const std::string& n : finished)
      ASSERT_TRUE(present.count(n)) << n << " lost after " << name;
    ASSERT_EQ(present.count("Old4999"), 1u) << "after " << name;
    std::vector<std::string> files = ListDir(m_storeDir);
    ASSERT_LE(files.size(), 3u);
    for (const std::string& f : files)
      ASSERT_TRUE(f == kFileName || f == kTempName || f == kStoreFiles[1]) << f;
  }
  std::printf("%zu runs finished, %d killed (%d while writing)\n",
              finished.size() - 1, killed, killedMidWrite);
  EXPECT_GT(killed, 0);
  EXPECT_GT(killedMidWrite, 0) << "no kill landed inside the write";
  EXPECT_GT(finished.size(), 1u);
  // The next run clears a leftover temporary file.
  ASSERT_EQ(WaitFor(StartQuietly({MIRVO_EXE, "After"})), 0);
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

// A run killed on entering each system call of its update in turn, the
// first call of a kind, then the second, and so on until the run gets
// through: after each kill the store parses and keeps every stamp stored
// before, and the run that gets through stores its own. Unlike random
// kills, this lands in every gap of the update, however short. It starts
// once from a store directory that does not exist yet, so that making the
// directories and the keys is killed at every step too, and once from a
// store of 100 values.
TEST_F(Faults, KilledAtEveryStepOfTheUpdate) {
  const char* calls[] = {"openat", "read",     "write",    "fchmod", "fsync",
                         "close",  "renameat", "unlinkat", "fcntl",  "mkdir"};
  const std::string fresh = m_baseDir + "/fresh/store";
  int kills = 0;
  for (bool fromNothing : {true, false}) {
    const std::string dir = fromNothing ? fresh : m_storeDir;
    const std::string file = dir + "/" + kFileName;
    setenv("MIRVO_REGISTRY_DIR", dir.c_str(), 1);
    if (!fromNothing) WriteFile(file, StoreWithValues(100));
    std::set<std::string> stored;
    for (const char* call : calls) {
      if (fromNothing) RemoveTree(m_baseDir + "/fresh");
      bool gotThrough = false;
      for (int nth = 1; nth <= 64 && !gotThrough; ++nth) {
        std::string name = std::string(call) + std::to_string(nth);
        std::string inject = "inject=" + std::string(call) +
                             ":signal=SIGKILL:when=" + std::to_string(nth);
        Outcome o = UnderStrace({"-o", "/dev/null", "-e",
                                 std::string("trace=") + call, "-e", inject},
                                name);
        std::vector<mirvo::RegValue> values;
        if (PathExists(file)) {
          ASSERT_TRUE(ReadProjectValues(file, &values)) << name;
        } else {
          ASSERT_TRUE(fromNothing && stored.empty()) << name;
        }
        std::set<std::string> present;
        for (const mirvo::RegValue& v : values) present.insert(v.name);
        for (const std::string& n : stored)
          ASSERT_TRUE(present.count(n)) << n << " lost after " << name;
        if (!fromNothing) {
          ASSERT_EQ(present.count("Old99"), 1u) << name;
        }
        if (o.status == 0) {
          ASSERT_TRUE(HasStamp(file, name)) << name;
          stored.insert(name);
          gotThrough = true;
          continue;
        }
        ASSERT_EQ(o.status, 128 + SIGKILL) << name << ": " << o.err;
        ++kills;
      }
      EXPECT_TRUE(gotThrough) << call << (fromNothing ? ", from nothing" : "");
      if (fromNothing) stored.clear();
    }
  }
  std::printf("%d kills at system calls\n", kills);
  EXPECT_GT(kills, 0);
}

// A run that may not write what it needs, or cannot find its store, leaves
// the old store byte for byte as it was; one that survives says why, on one
// line, with status 2.
TEST_F(Faults, WriteFailuresLeaveTheOldStore) {
  const std::string store = StoreWithValues(1000);
  struct Case {
    const char* label;
    RunOptions options;
    int status;  // 2, or 128 + the signal that ends the run
    std::string err;
    bool needsRoot;  // to run as a user whose rights bind
  } cases[] = {
      {"file size limit, killed by SIGXFSZ", {}, 128 + SIGXFSZ, "", false},
      {"file size limit, SIGXFSZ ignored",
       {},
       2,
       ErrorLine(ERROR_FILE_TOO_LARGE,
                 "The file size exceeds the limit allowed and cannot be saved.",
                 "write " + StoreFile() + ".tmp: File too large"),
       false},
      {"store directory not writable",
       {},
       2,
       ErrorLine(ERROR_ACCESS_DENIED, "Access is denied.",
                 "open " + StoreFile() + ".lock: Permission denied"),
       true},
      {"no directory named, and an account without a home",
       {},
       2,
       ErrorLine(ERROR_PATH_NOT_FOUND,
                 "The system cannot find the path specified.",
                 "find the store directory, "
                 "${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/registry or "
                 "$MIRVO_REGISTRY_DIR: none of MIRVO_REGISTRY_DIR, "
                 "XDG_STATE_HOME and HOME is set, and the account has no home "
                 "directory; set one of them"),
       true},
  };
  std::vector<Case> extra;
  cases[0].options.fileSizeLimit = store.size() / 2;
  cases[1].options.fileSizeLimit = store.size() / 2;
  cases[1].options.ignoreFileSizeSignal = true;
  cases[2].options.unprivileged = true;
  // A user whose HOME is empty has the store below the home the password
  // file gives; for nobody that is a folder that does not exist.
  const std::string home = getpwnam("nobody")->pw_dir;
  if (!PathExists(home)) {
    Case homeless{"an empty HOME, and the account's home missing",
                  {},
                  2,
                  ErrorLine(ERROR_ACCESS_DENIED, "Access is denied.",
                            "create " + home + " for " + home +
                                "/.local/state/mirvo/registry/"
                                "HKEY_LOCAL_MACHINE.reg: Permission denied"),
                  true};
    homeless.options.unprivileged = true;
    homeless.options.setEnv = {{"HOME", ""}, {"MIRVO_REGISTRY_DIR", ""}};
    homeless.options.unsetEnv = {"XDG_STATE_HOME"};
    extra.push_back(homeless);
  }
  // A user that the password file does not know, as in a bare container.
  cases[3].options.identity = RunOptions::Identity{54321, 54321, {}};
  cases[3].options.setEnv = {{"HOME", ""}};
  cases[3].options.unsetEnv = {"MIRVO_REGISTRY_DIR", "XDG_STATE_HOME"};
  int skipped = 0;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), extra.begin(), extra.end());
  for (Case& c : all) {
    if (c.needsRoot && geteuid() != 0) {
      ++skipped;
      continue;
    }
    WriteFile(StoreFile(), store);
    chmod(m_baseDir.c_str(), 0755);
    chmod(StoreFile().c_str(), 0644);
    chmod(m_storeDir.c_str(), c.options.unprivileged ? 0555 : 0755);
    Outcome o = RunCommand({MIRVO_EXE, "Build"}, c.options);
    chmod(m_storeDir.c_str(), 0755);
    EXPECT_EQ(o.status, c.status) << c.label;
    EXPECT_EQ(o.err, c.err) << c.label;
    EXPECT_EQ(o.out, "") << c.label;
    EXPECT_TRUE(ReadFile(StoreFile()) == store) << c.label;
    unlink((m_storeDir + "/" + kTempName).c_str());
  }
  if (skipped)
    GTEST_SKIP() << skipped << " cases need root, to run as another user";
}

// A store path that names a file, not a directory, or a directory the user
// may not open: reported, and what is there untouched.
TEST_F(Faults, StorePathThatIsNoUsableDirectory) {
  const std::string path = m_baseDir + "/plain-file";
  WriteFile(path, "REGEDIT4\r\n\r\n");
  RunOptions options;
  options.setEnv = {{"MIRVO_REGISTRY_DIR", path}};
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, ErrorLine(ERROR_PATH_NOT_FOUND,
                             "The system cannot find the path specified.",
                             "open the store directory of " + path +
                                 "/HKEY_LOCAL_MACHINE.reg: Not a directory"));
  EXPECT_EQ(ReadFile(path), "REGEDIT4\r\n\r\n");

  if (geteuid() != 0) GTEST_SKIP() << "the closed directory needs root";
  WriteFile(StoreFile(), StoreWithValues(3));
  chmod(m_baseDir.c_str(), 0755);
  chmod(m_storeDir.c_str(), 0);
  options.setEnv.clear();
  options.unprivileged = true;
  o = RunCommand({MIRVO_EXE, "Build"}, options);
  chmod(m_storeDir.c_str(), 0755);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, ErrorLine(ERROR_ACCESS_DENIED, "Access is denied.",
                             "open the store directory of " + StoreFile() +
                                 ": Permission denied"));
  EXPECT_TRUE(ReadFile(StoreFile()) == StoreWithValues(3));
}

// A store the reader cannot parse is refused, reported and left byte for
// byte as it was.
TEST_F(Faults, CorruptStoresAreRefusedAndKept) {
  const std::string good = StoreWithValues(3);
  std::string garbage;
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>(random()));
  const std::string head =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n";
  struct Case {
    const char* label;
    std::string text;
    int line;  // where the reader stops, and why
    const char* why;
  } cases[] = {
      {"truncated in the middle of a line", good.substr(0, good.size() - 9), 12,
       "value data that is not a string, dword: or hex: form the store can "
       "read"},
      {"binary garbage", garbage, 1, "a zero byte, which no line may hold"},
      {"key line with no closing bracket",
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\r\n", 3,
       "a key line that names no key of the root"},
      {"value line with no closing quote", head + "\"Build=\"x\"\r\n", 4,
       "no '=' after the value name"},
      {"missing header", good.substr(10), 1, "the first line is not REGEDIT4"},
      {"wrong header", "REGEDIT5" + good.substr(8), 1,
       "the first line is not REGEDIT4"},
      {"key under another root", "REGEDIT4\r\n\r\n[HKEY_USERS\\x]\r\n", 3,
       "a key line that names no key of the root"},
      {"key deletion", "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n", 3,
       "a key line that names no key of the root"},
      {"value deletion", head + "\"Build\"=-\r\n", 4,
       "value data that is not a string, dword: or hex: form the store can "
       "read"},
  };
  for (const Case& c : cases) {
    WriteFile(StoreFile(), c.text);
    Outcome o = RunCommand({MIRVO_EXE, "Build"});
    EXPECT_EQ(o.status, 2) << c.label;
    EXPECT_EQ(o.err,
              ErrorLine(ERROR_BADDB,
                        "The configuration registry database is corrupt.",
                        "read " + StoreFile() + ": line " +
                            std::to_string(c.line) + ": " + c.why +
                            "; the file is left as it was: move it away to "
                            "start a new store"))
        << c.label;
    EXPECT_TRUE(ReadFile(StoreFile()) == c.text) << c.label;
    EXPECT_EQ(ListDir(m_storeDir), std::vector<std::string>{kFileName})
        << c.label;
  }
}

// Checks an strace log of one run: every rename of the temporary file over
// the store file comes after an fsync of the temporary file and is followed
// by an fsync of the store directory.
::testing::AssertionResult UpdatesInDurableOrder(const std::string& log,
                                                 const std::string& dir) {
  const std::regex openDir("open(?:at)?\\(.*\"" + dir +
                           "\", [^)]*O_DIRECTORY.*\\) = (\\d+)");
  const std::regex openTemp("openat\\((\\d+), \"" + std::string(kTempName) +
                            "\", O_WRONLY.*\\) = (\\d+)");
  const std::regex sync("f(?:data)?sync\\((\\d+)\\) += 0");
  const std::regex rename("renameat2?\\((\\d+), \"" + std::string(kTempName) +
                          "\", (\\d+), \"" + kFileName + "\".*\\) = 0");
  std::string dirFd = "none", tempFd = "none";
  bool tempSynced = false, dirSyncOwed = false;
  int renames = 0;
  std::smatch m;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    if (std::regex_search(line, m, openDir)) {
      dirFd = m[1];
    } else if (std::regex_search(line, m, openTemp)) {
      tempFd = m[2];
      tempSynced = false;
    } else if (std::regex_search(line, m, sync)) {
      if (m[1] == tempFd) tempSynced = true;
      if (m[1] == dirFd) dirSyncOwed = false;
    } else if (std::regex_search(line, m, rename)) {
      if (!tempSynced)
        return ::testing::AssertionFailure()
               << "renamed before fsync: " << line;
      if (dirSyncOwed)
        return ::testing::AssertionFailure()
               << "directory not synced: " << line;
      ++renames;
      dirSyncOwed = true;
      tempFd = "none";
    }
  }
  if (renames == 0)
    return ::testing::AssertionFailure() << "no rename\n" << log;
  if (dirSyncOwed)
    return ::testing::AssertionFailure() << "directory not synced at the end";
  return ::testing::AssertionSuccess();
}

// The order that makes an update durable, seen in the system calls: the new
// file is written to the temporary name and fsync'd, renamed over the old
// file, and then the directory is fsync'd.
TEST_F(Faults, UpdatesAreDurableInOrder) {
  const std::string trace = m_baseDir + "/trace";
  Outcome o = UnderStrace({"-o", trace, "-e",
                           "trace=open,openat,fsync,fdatasync,rename,renameat,"
                           "renameat2"},
                          "Build");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(UpdatesInDurableOrder(ReadFile(trace), m_storeDir));
}

// Each directory a run makes is made durable too: after its mkdir, its
// parent directory is opened and fsync'd, so that a power loss cannot take
// the new store directory, and the first stamp with it, away.
TEST_F(Faults, NewDirectoriesAreDurable) {
  // Below the test's folder, and, as root, directly below "/", whose own
  // name is a parent's too.
  std::vector<std::string> tops = {m_baseDir + "/new"};
  if (geteuid() == 0) {
    std::string top = MakeTempDirAt("/", "mirvo-durable-");
    ASSERT_NE(top, "");
    rmdir(top.c_str());
    tops.push_back(top);
  }
  for (const std::string& top : tops) {
    const std::string dir = top + "/store";
    const std::string trace = m_baseDir + "/trace";
    RunOptions options;
    options.setEnv = {{"MIRVO_REGISTRY_DIR", dir},
                      {"ASAN_OPTIONS", "detect_leaks=0"}};
    Outcome o = RunCommand(
        {"/usr/bin/strace", "-o", trace, "-e",
         "trace=mkdir,mkdirat,open,openat,fsync", MIRVO_EXE, "Build"},
        options);
    const std::string log = ReadFile(trace);
    RemoveTree(top);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::regex made(
        "mkdir(?:at)?\\((?:AT_FDCWD, )?\"([^\"]*)\", .*\\) += 0");
    const std::regex opened("open(?:at)?\\(.*\"([^\"]*)\", [^)]*\\) += (\\d+)");
    const std::regex synced("fsync\\((\\d+)\\) += 0");
    std::map<std::string, std::string> openPaths;  // fd -> path
    std::set<std::string> owed;                    // parents still to sync
    std::vector<std::string> madeDirs;
    std::istringstream lines(log);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, m, made)) {
        madeDirs.push_back(m[1]);
        size_t slash = madeDirs.back().rfind('/');
        owed.insert(slash == 0 ? "/" : madeDirs.back().substr(0, slash));
      } else if (std::regex_search(line, m, opened)) {
        openPaths[m[2]] = m[1];
      } else if (std::regex_search(line, m, synced)) {
        owed.erase(openPaths[m[1]]);
      }
    }
    EXPECT_EQ(madeDirs, (std::vector<std::string>{top, dir}));
    EXPECT_TRUE(owed.empty()) << *owed.begin();
  }
}

// When the store directory's fsync fails after a rename, the file already
// holds what that update wrote: the run says status 2, and says exactly
// what is in the file. Into an empty store the first update makes the keys
// and the second sets the stamp; into one with the key there is only the
// second.
TEST_F(Faults, AFailedDirectorySyncSaysWhatIsInTheFile) {
  const struct {
    const char* label;
    bool withKey;
    bool stamped;
    const char* made;
  } cases[] = {
      {"while making the keys", false, false,
       "the new keys are in the file but may not survive a crash; the stamp "
       "was not written"},
      {"while setting the value", true, true,
       "the stamp is in the file but may not survive a crash"},
  };
  for (const auto& c : cases) {
    unlink(StoreFile().c_str());
    if (c.withKey) WriteFile(StoreFile(), StoreWithValues(3));
    // Each update fsyncs the new file, then the directory.
    Outcome o = UnderStrace({"-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:error=EIO:when=2"},
                            "Build");
    EXPECT_EQ(o.status, 2) << c.label;
    EXPECT_EQ(o.err, ErrorLine(ERROR_REGISTRY_IO_FAILED,
                               "An I/O operation initiated by the registry "
                               "failed unrecoverably.",
                               "fsync the directory of " + StoreFile() +
                                   ": Input/output error; " + c.made))
        << c.label;
    std::vector<mirvo::RegValue> values;
    EXPECT_TRUE(ReadProjectValues(StoreFile(), &values)) << c.label;
    EXPECT_EQ(HasStamp(StoreFile(), "Build"), c.stamped) << c.label;
  }
}

}  // namespace
}  // namespace mirvo_test
