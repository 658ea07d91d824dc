// mirvo-show, run as a user runs it, against stores written for each case.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "support/files_posix.h"
#include "support/process_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo";

// A store whose project key holds names and texts that need escapes, the
// unnamed value, and values of other types.
const std::string kStore =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
    "\r\n"
    "\"Build\"=\"12/16/26 08:07:43\"\r\n"
    "@=\"12/15/26 01:02:03\"\r\n"
    "\"tab\tback\\\\slash\"=\"line\\nbreak\\r\\n\"\r\n"
    "\"-dash\"=\"01/01/01 00:00:00\"\r\n"
    "\"n\"=dword:0000002a\r\n"
    "\"e\"=hex(2):25,41,25,00\r\n"
    "\"open\"=hex(1):61,62\r\n\r\n";

class Show : public TempStore {
 protected:
  Outcome Run(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), MIRVO_SHOW_EXE);
    return RunCommand(args, options);
  }
};

// Each way of asking, against the store above: what is printed, and the
// status.
TEST_F(Show, PrintsWhatIsAskedFor) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      // A name compares without regard to ASCII case.
      {{"build"}, 0, "12/16/26 08:07:43\n", ""},
      {{""}, 0, "12/15/26 01:02:03\n", ""},
      {{"--", "-dash"}, 0, "01/01/01 00:00:00\n", ""},
      {{"n"}, 0, "dword:0000002a\n", ""},
      {{"Missing"},
       1,
       "",
       "mirvo-show: no value \"Missing\" under " + std::string(kKey) + " in " +
           StoreFile() + "\n"},
      {{"new\nline"},
       1,
       "",
       "mirvo-show: no value \"new\\nline\" under " + std::string(kKey) +
           " in " + StoreFile() + "\n"},
      {{},
       0,
       "Build\t12/16/26 08:07:43\n"
       "\t12/15/26 01:02:03\n"
       "tab\\tback\\\\slash\tline\\nbreak\\r\\n\n"
       "-dash\t01/01/01 00:00:00\n"
       "n\tdword:0000002a\n"
       "e\thex(2):25,41,25,00\n"
       "open\thex(1):61,62\n",
       ""},
      {{"-x"}, 2, "", "mirvo-show: unknown option -x; put -- before a name"},
      {{"a", "b"},
       2,
       "",
       "mirvo-show: more than one name (see mirvo-show --help)\n"},
      {{"--version"}, 0, "mirvo-show " MIRVO_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(o.status, c.status) << label;
    EXPECT_EQ(o.out, c.out) << label;
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err) << label;
  }
  EXPECT_EQ(ReadFile(StoreFile()), kStore);
  EXPECT_EQ(ListDir(m_storeDir),
            std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// No store yet, a store without the key, and one that cannot be read; none
// of them is created or changed.
TEST_F(Show, MissingAndBrokenStores) {
  Outcome o = Run({"Build"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "mirvo-show: no value \"Build\" under " + std::string(kKey) +
                       " in " + StoreFile() + "\n");
  o = Run({});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mirvo-show: no key " + std::string(kKey) + " in " +
                       StoreFile() + "\n");
  EXPECT_TRUE(StoreUntouched());

  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n");
  EXPECT_EQ(Run({}).status, 1);

  WriteFile(StoreFile(), "REGEDIT4\r\n\"stray\"=\"x\"\r\n");
  o = Run({"Build"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "mirvo-show: could not read " + std::string(kKey) +
                ": The configuration registry database is corrupt. (error "
                "1009; read " +
                StoreFile() +
                ": line 2: a value line before any key line; the file is left "
                "as it was: move it away to start a new store)\n");
  EXPECT_EQ(ListDir(m_storeDir),
            std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// Output that cannot be written is a failure said with its code, as the
// store's are, whatever was asked for.
TEST_F(Show, OutputThatCannotBeWritten) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const std::string said =
      "mirvo-show: could not write the output: There is not enough space on "
      "the disk. (error 112; write standard output: No space left on "
      "device)\n";
  for (const char* option : {"--json", "--prometheus", "--long"}) {
    Outcome o = RunCommand(
        {"/bin/sh", "-c", "\"$0\" \"$1\" >/dev/full", MIRVO_SHOW_EXE, option});
    EXPECT_EQ(o.status, 2) << option;
    EXPECT_EQ(o.err, said) << option;
  }
  // A check whose line is not shown is UNKNOWN.
  Outcome o =
      RunCommand({"/bin/sh", "-c", "\"$0\" --check -c 1d Build >/dev/full",
                  MIRVO_SHOW_EXE});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, said);
}

// --path names the file each location rule gives, whether it exists or
// not; with no rule to follow it fails with status 2.
TEST_F(Show, PathFollowsTheLocationRules) {
  const std::string base = m_baseDir;
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> set;
    std::string expected;
  } cases[] = {
      {"MIRVO_REGISTRY_DIR",
       {{"MIRVO_REGISTRY_DIR", base + "/own"}},
       base + "/own"},
      {"relative MIRVO_REGISTRY_DIR, from the current directory",
       {{"MIRVO_REGISTRY_DIR", "rel/dir"}},
       "CWD/rel/dir"},
      {"XDG_STATE_HOME",
       {{"MIRVO_REGISTRY_DIR", ""}, {"XDG_STATE_HOME", base + "/state"}},
       base + "/state/mirvo/registry"},
      {"relative XDG_STATE_HOME",
       {{"MIRVO_REGISTRY_DIR", ""},
        {"XDG_STATE_HOME", "state"},
        {"HOME", base + "/home"}},
       base + "/home/.local/state/mirvo/registry"},
      {"HOME",
       {{"MIRVO_REGISTRY_DIR", ""},
        {"XDG_STATE_HOME", ""},
        {"HOME", base + "/home"}},
       base + "/home/.local/state/mirvo/registry"},
      // A slash at a directory's end names the same directory.
      {"MIRVO_REGISTRY_DIR ending in slashes",
       {{"MIRVO_REGISTRY_DIR", base + "/own//"}},
       base + "/own"},
      {"XDG_STATE_HOME ending in a slash",
       {{"MIRVO_REGISTRY_DIR", ""}, {"XDG_STATE_HOME", base + "/state/"}},
       base + "/state/mirvo/registry"},
      {"HOME ending in a slash",
       {{"MIRVO_REGISTRY_DIR", ""},
        {"XDG_STATE_HOME", ""},
        {"HOME", base + "/home/"}},
       base + "/home/.local/state/mirvo/registry"},
      {"empty HOME: the account's home",
       {{"MIRVO_REGISTRY_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", ""}},
       "ACCOUNT/.local/state/mirvo/registry"},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const Outcome passwd =
      RunCommand({"/bin/sh", "-c", "getent passwd $(id -u) | cut -d: -f6"});
  const std::string account = passwd.out;
  for (Case& c : cases) {
    RunOptions options;
    options.setEnv = c.set;
    std::string expected = c.expected;
    if (expected.rfind("CWD", 0) == 0) expected = cwd + expected.substr(3);
    if (expected.rfind("ACCOUNT", 0) == 0)
      expected = account.substr(0, account.size() - 1) + expected.substr(7);
    Outcome o = Run({"--path"}, options);
    EXPECT_EQ(o.status, 0) << c.label << ": " << o.err;
    EXPECT_EQ(o.out, expected + "/HKEY_LOCAL_MACHINE.reg\n") << c.label;
  }
  EXPECT_EQ(ListDir(base), std::vector<std::string>{});

  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as an unknown user";
  RunOptions unknown;
  unknown.identity = RunOptions::Identity{54321, 54321, {}};
  // HOME unset, as a service may start.
  unknown.setEnv = {{"MIRVO_REGISTRY_DIR", ""}};
  unknown.unsetEnv = {"XDG_STATE_HOME", "HOME"};
  // Asking for the path or for a stamp, the answer is the same.
  for (const char* arg : {"--path", "Build"}) {
    Outcome o = Run({arg}, unknown);
    EXPECT_EQ(o.status, 2) << arg;
    EXPECT_EQ(o.out, "") << arg;
    EXPECT_EQ(o.err,
              "mirvo-show: could not read " + std::string(kKey) +
                  ": The system cannot find the path specified. (error 3; "
                  "find the store directory, "
                  "${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/registry or "
                  "$MIRVO_REGISTRY_DIR: none of MIRVO_REGISTRY_DIR, "
                  "XDG_STATE_HOME and HOME is set, and the account has no "
                  "home directory; set one of them)\n")
        << arg;
  }
}

// A zone 14 hours ahead of UTC, without daylight-saving time: a reader
// that ignored the zone would be 14 hours off.
constexpr char kZone[] = "MIR-14";

// The stamp `date` prints for the moment `seconds` from now in kZone.
std::string StampIn(long seconds) {
  const std::string cmd = "TZ=" + std::string(kZone) + " date -d @" +
                          std::to_string(time(nullptr) + seconds) +
                          " '+%m/%d/%y %H:%M:%S'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text = ReadAll(fileno(p));
  pclose(p);
  return text.substr(0, text.find('\n'));
}

// "Is it overdue?" against stamps made from the real clock a minute either
// side of each threshold, so that a slow start cannot move an answer.
TEST_F(Show, AnswersFromTheRealClock) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects"
            "\\Mirvo]\r\n"
            "\"Fresh\"=\"" +
                StampIn(-1800) + "\"\r\n" +  // half an hour
                "\"Below\"=\"" + StampIn(-3600 + 60) + "\"\r\n" +
                "\"Above\"=\"" + StampIn(-3600 - 60) + "\"\r\n" + "\"Old\"=\"" +
                StampIn(-3 * 3600) + "\"\r\n" + "\"Ahead\"=\"" + StampIn(3600) +
                "\"\r\n" + "\"Bad\"=\"13/01/26 00:00:00\"\r\n\r\n");
  const std::string store = ReadFile(StoreFile());
  RunOptions inZone;
  inZone.setEnv = {{"TZ", kZone}};
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--older-than", "1h", "Below"}, 1},
      {{"--older-than", "1h", "Above"}, 0},
      {{"--older-than", "1h", "Ahead"}, 0},
      {{"--older-than", "1h", "Missing"}, 0},
      {{"--older-than", "1h", "Bad"}, 0},
      {{"--check", "-w", "1h", "-c", "2h", "Fresh"}, 0},
      {{"--check", "-w", "1h", "-c", "2h", "Above"}, 1},
      {{"--check", "-w", "1h", "-c", "2h", "Old"}, 2},
      {{"--check", "-w", "1h", "-c", "2h", "Ahead"}, 1},
      {{"--check", "-w", "1h", "-c", "2h", "Missing"}, 2},
      {{"--check", "-i", "-w", "1h", "Missing"}, 0},
      {{"--check", "-w", "1h", "Bad"}, 3},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args, inZone);
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args.back();
    if (c.args[0] == "--check") {
      EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << c.args.back();
      EXPECT_EQ(o.err, "") << c.args.back();
    } else {
      EXPECT_EQ(o.out, "") << c.args.back();
    }
  }
  Outcome age = Run({"--age", "Fresh"}, inZone);
  EXPECT_EQ(age.status, 0);
  const long seconds = atol(age.out.c_str());
  EXPECT_TRUE(seconds >= 1800 && seconds < 1860) << age.out;

  // A corrupt store cannot be judged.
  WriteFile(StoreFile(), "REGEDIT4\r\n\"stray\"=\"x\"\r\n");
  EXPECT_EQ(Run({"--check", "-w", "1h", "Fresh"}).status, 3);
  EXPECT_EQ(Run({"--older-than", "1h", "Fresh"}).status, 2);
  EXPECT_EQ(Run({"--age", "Fresh"}).status, 2);
  EXPECT_EQ(ListDir(m_storeDir),
            std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// Stamps that mirvo wrote under names with quotes, backslashes, a line
// break and bytes 0x80 to 0xFF come out of --json as JSON that jq reads,
// names that are UTF-8 unchanged and the others with their bytes beside.
TEST_F(Show, JsonThatJqReads) {
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  const std::vector<std::string> names = {
      "Build", "say \"hi\"", "back\\slash", "two\nlines", "caf\xC3\xA9", high,
      ""};
  for (const std::string& name : names)
    ASSERT_EQ(RunCommand({MIRVO_EXE, name}).status, 0);
  Outcome o = RunCommand(
      {"/bin/sh", "-c",
       "\"$0\" --json | jq -j '.[] | (.name_hex // .name), \"\\u0000\", "
       "(.age | type), \"\\u0000\", .ambiguous, \"\\u0000\"'",
       MIRVO_SHOW_EXE});
  ASSERT_EQ(o.status, 0) << o.err;
  std::string expected;
  for (const std::string& name : names) {
    const bool utf8 = name != high;
    std::string hex;
    for (unsigned char c : name) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    expected += (utf8 ? name : hex) + std::string("\0number\0false\0", 14);
  }
  EXPECT_EQ(o.out, expected);
  for (const std::string& name : names) {
    Outcome one = RunCommand({"/bin/sh", "-c",
                              "\"$0\" --json -- \"$1\" | jq -e '.epoch > 0'",
                              MIRVO_SHOW_EXE, name});
    EXPECT_EQ(one.status, 0) << name << one.err;
  }
}

// The exposition file for node_exporter: the same text as --prometheus,
// mode 0644 whatever the umask, nothing left beside it, and a killed run's
// leftover temporary file taken over.
TEST_F(Show, TextfileHoldsTheExposition) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const std::string dir = m_baseDir + "/textfile";
  const std::string file = dir + "/mirvo.prom";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Outcome shown = Run({"--prometheus"});
  ASSERT_EQ(shown.status, 0);
  RunOptions tight;
  tight.umask = 077;
  for (const char* leftover : {"", "half a line"}) {
    if (*leftover) WriteFile(file + ".tmp", leftover);
    Outcome o = Run({"--textfile", file}, tight);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(ReadFile(file), shown.out);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"mirvo.prom"});
  }
}

// Whatever stops a run, the file a scrape reads stays byte for byte as it
// was, and the run says why in one line with status 2.
TEST_F(Show, TextfileFailuresLeaveTheFileAsItWas) {
  ASSERT_EQ(chmod(m_baseDir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  const std::string dir = m_baseDir + "/textfile";
  const std::string file = dir + "/mirvo.prom", temp = file + ".tmp";
  const std::string victim = m_baseDir + "/victim";
  const bool root = geteuid() == 0;
  struct Case {
    const char* label;
    std::function<void()> prepare;
    RunOptions options;
    std::string says;  // what the line says after "mirvo-show: could not "
    bool asRoot;       // the case needs root
  };
  RunOptions nobody, small;
  nobody.unprivileged = true;
  small.fileSizeLimit = 200;
  small.ignoreFileSizeSignal = true;
  const Case cases[] = {
      // The store is read first; a store that does not parse writes nothing.
      {"unreadable store",
       [&] { WriteFile(StoreFile(), "REGEDIT4\r\n\"stray\"=\"x\"\r\n"); },
       {},
       "read " + std::string(kKey) +
           ": The configuration registry database is corrupt. (error 1009",
       false},
      // A directory the user may not write: the temporary file cannot be
      // made.
      {"directory not writable", [] {}, nobody,
       "write " + file + ": Access is denied. (error 5; open " + temp +
           ": Permission denied)",
       true},
      // Writing past RLIMIT_FSIZE fails with EFBIG, as a full disk fails
      // with ENOSPC.
      {"file-size limit", [] {}, small,
       "write " + file +
           ": The file size exceeds the limit allowed and cannot be saved. "
           "(error 223; write " +
           temp + ": File too large)",
       false},
      // A symbolic link at the temporary name is never followed.
      {"symbolic link at the temporary name",
       [&] { ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0); },
       {},
       "write " + file + ": Access is denied. (error 5; open " + temp +
           ": it is a symbolic link, which is never followed; remove it to "
           "let the file be written)",
       false},
      // Nor is a directory, or a file of another user's, written through.
      {"directory at the temporary name",
       [&] { ASSERT_EQ(mkdir(temp.c_str(), 0755), 0); },
       {},
       "write " + file + ": Access is denied. (error 5; open " + temp +
           ": it is a directory, not a regular file)",
       false},
      {"another user's file at the temporary name",
       [&] {
         WriteFile(temp, "theirs");
         ASSERT_EQ(chown(temp.c_str(), 54321, 54321), 0);
       },
       {},
       "write " + file + ": The file exists. (error 80; create " + temp +
           ": another user's file is in its place; remove it to let the file "
           "be written)",
       true},
      // A second name of another file (a hard link) is not emptied either.
      {"a hard link at the temporary name",
       [&] { ASSERT_EQ(link(victim.c_str(), temp.c_str()), 0); },
       {},
       "write " + file + ": The file exists. (error 80; create " + temp +
           ": it is a second name of a file; remove it to let the file be "
           "written)",
       false},
  };
  const std::string before = "# an exposition a scrape reads\n";
  for (const Case& c : cases) {
    if (c.asRoot && !root) continue;
    RemoveTree(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteFile(file, before);
    WriteFile(victim, "precious");
    WriteFile(StoreFile(), kStore);
    ASSERT_EQ(chmod(StoreFile().c_str(), 0644), 0);
    c.prepare();
    const std::vector<std::string> left = ListDir(dir);
    Outcome o = Run({"--textfile", file}, c.options);
    EXPECT_EQ(o.status, 2) << c.label;
    EXPECT_EQ(o.out, "") << c.label;
    const std::string says = "mirvo-show: could not " + c.says;
    EXPECT_EQ(o.err.substr(0, says.size()), says) << c.label;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.label << o.err;
    EXPECT_EQ(ReadFile(file), before) << c.label;
    EXPECT_EQ(ReadFile(victim), "precious") << c.label;
    EXPECT_EQ(ListDir(dir), left) << c.label;
  }
}

// A relative --textfile is taken from the current directory, as a job run
// in the collector's folder names it, and a failure names the file by its
// absolute path; a path that names a directory is refused.
TEST_F(Show, TextfileRelativeAndDirectoryPaths) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const std::string dir = m_baseDir + "/textfile";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  RunOptions inDir;
  inDir.prepare = [&] { return chdir(dir.c_str()) == 0; };
  const Outcome shown = Run({"--prometheus"});
  Outcome o = Run({"--textfile", "mirvo.prom"}, inDir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(dir + "/mirvo.prom"), shown.out);
  const struct {
    const char* path;
    std::string err;
  } cases[] = {
      {"missing/mirvo.prom",
       "mirvo-show: could not write missing/mirvo.prom: The system cannot "
       "find the path specified. (error 3; open the directory of " +
           dir + "/missing/mirvo.prom: No such file or directory)\n"},
      {"sub/",
       "mirvo-show: could not write sub/: The specified path is invalid. "
       "(error 161; replace " +
           dir + "/sub/: it names a directory, not a file)\n"},
      {"..",
       "mirvo-show: could not write ..: The specified path is invalid. (error "
       "161; replace " +
           dir + "/..: it names a directory, not a file)\n"},
      {".",
       "mirvo-show: could not write .: The specified path is invalid. (error "
       "161; replace " +
           dir + "/.: it names a directory, not a file)\n"},
  };
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    o = Run({"--textfile", c.path}, inDir);
    EXPECT_EQ(o.status, 2) << c.path;
    EXPECT_EQ(o.err, c.err) << c.path;
  }
  EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"mirvo.prom", "sub"}));
  EXPECT_EQ(ListDir(dir + "/sub"), std::vector<std::string>{});
}

// A run that finds another holding the temporary file waits for it, then
// writes the file itself.
TEST_F(Show, TextfileWaitsForAnotherWriter) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const std::string file = m_baseDir + "/mirvo.prom";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Another writer, between making its temporary file and renaming it.
    const int fd = open((file + ".tmp").c_str(), O_RDWR | O_CREAT, 0644);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    const char c = fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 'L' : '?';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    sleep(1);
    _exit(0);
  }
  close(ready[1]);
  char got = '?';
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  ASSERT_EQ(got, 'L');
  Outcome o = Run({"--textfile", file});
  EXPECT_EQ(WaitFor(holder), 0);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(file), Run({"--prometheus"}).out);
  EXPECT_EQ(ListDir(m_baseDir),
            (std::vector<std::string>{"mirvo.prom", "store"}));
}

// Runs at once take turns: however their writes and renames interleave, a
// reader only ever finds a whole exposition.
TEST_F(Show, TextfileWritersTakeTurns) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), kStore);
  const std::string file = m_baseDir + "/mirvo.prom";
  ASSERT_EQ(Run({"--textfile", file}).status, 0);
  const std::string whole = ReadFile(file);
  const int runs = AddressSanitized() || UnderEmulator() ? 20 : 100;
  std::vector<pid_t> writers;
  for (int i = 0; i < 3; ++i)
    writers.push_back(StartQuietly(
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt $2 ]; do \"$0\" --textfile \"$1\" || exit 1; "
         "i=$((i+1)); done",
         MIRVO_SHOW_EXE, file, std::to_string(runs)}));
  std::vector<int> statuses(writers.size(), -1);
  size_t reads = 0, torn = 0, ended = 0;
  for (; ended < writers.size(); ++reads) {
    if (ReadFile(file) != whole) ++torn;
    for (size_t i = 0; i < writers.size(); ++i) {
      if (statuses[i] >= 0) continue;
      statuses[i] = PollFor(writers[i]);
      ended += statuses[i] >= 0;
    }
  }
  EXPECT_EQ(statuses, std::vector<int>(writers.size(), 0));
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
  EXPECT_EQ(ListDir(m_baseDir),
            (std::vector<std::string>{"mirvo.prom", "store"}));
}

// The zone is read once a run, however many stamps are read in it, and
// never for what needs no zone.
TEST_F(Show, ReadsTheZoneOnce) {
  if (UnderEmulator()) GTEST_SKIP() << "strace cannot trace the emulator";
  // LeakSanitizer cannot work under ptrace: a sanitized build runs
  // without it here.
  RunOptions options;
  options.setEnv = {{"TZ", "America/New_York"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}};
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(
        RunCommand({MIRVO_EXE, "Step" + std::to_string(i)}, options).status, 0);
  const std::string trace = m_baseDir + "/trace";
  const struct {
    std::vector<std::string> args;
    size_t opens;
  } cases[] = {
      {{"--json"}, 1}, {{"--long"}, 1}, {{"--check", "-w", "1d", "Step3"}, 1},
      {{"Step3"}, 0},  {{}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {
        "/usr/bin/strace",   "-f", "-qq", "-e",
        "trace=open,openat", "-o", trace, MIRVO_SHOW_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = RunCommand(args, options);
    const std::string opened = ReadFile(trace);
    ASSERT_EQ(o.status, 0) << o.out << "/" << o.err << opened;
    size_t opens = 0;
    for (size_t at = 0; (at = opened.find("zoneinfo", at)) != opened.npos; ++at)
      ++opens;
    EXPECT_EQ(opens, c.opens) << (c.args.empty() ? "" : c.args[0]) << opened;
    EXPECT_EQ(opened.find("/etc/localtime"), opened.npos) << opened;
  }
}

// A zone file that is there but cannot be read is said, with the file and
// the system's reason, wherever an answer needs the zone: taken as UTC,
// every instant would be off by the zone's offset. A zone that is not
// there is UTC, as the C library has it, and a TZ string needs no file.
TEST_F(Show, ZoneThatCannotBeReadIsSaid) {
  ASSERT_EQ(chmod(m_baseDir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  WriteFile(StoreFile(), kStore);
  ASSERT_EQ(chmod(StoreFile().c_str(), 0644), 0);
  const std::string zones = m_baseDir + "/zoneinfo";
  ASSERT_EQ(mkdir(zones.c_str(), 0755), 0);
  for (const char* name : {"Locked", "EST5EDT"}) {
    WriteFile(zones + "/" + name, ReadFile("/usr/share/zoneinfo/EST5EDT"));
    ASSERT_EQ(chmod((zones + "/" + name).c_str(), 0), 0);
  }
  const auto in = [&](const std::string& tz) {
    RunOptions options;
    options.unprivileged = true;
    options.setEnv = {{"TZ", tz}, {"TZDIR", zones}};
    return options;
  };
  const std::string said =
      "could not read the zone: Access is denied. (error 5; open " + zones +
      "/Locked: Permission denied)\n";
  const struct {
    std::string tz;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"Locked", {"--age", "Build"}, 2, "", "mirvo-show: " + said},
      {"Locked", {"--json"}, 2, "", "mirvo-show: " + said},
      {"Locked", {"--older-than", "1d", "Build"}, 2, "", "mirvo-show: " + said},
      {"Locked",
       {"--check", "-w", "1d", "Build"},
       3,
       "MIRVO UNKNOWN: " + said,
       ""},
      // The text of a value needs no zone.
      {"Locked", {"Build"}, 0, "12/16/26 08:07:43\n", ""},
      // No such zone file: UTC, as for the C library.
      {"Nowhere/Zone", {"--json", "Build"}, 0, "", ""},
      // A TZ string names its zone whole.
      {"EST5EDT", {"--json", "Build"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args, in(c.tz));
    EXPECT_EQ(o.status, c.status) << c.tz << " " << c.args[0];
    if (c.args[0] == "--json") {
      EXPECT_EQ(o.err, c.err) << c.tz;
      if (c.status == 0) {
        EXPECT_NE(o.out.find(c.tz == "EST5EDT" ? "T08:07:43-05:00"
                                               : "T08:07:43+00:00"),
                  o.out.npos)
            << c.tz << o.out;
      }
      continue;
    }
    EXPECT_EQ(o.out, c.out) << c.tz << " " << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.tz << " " << c.args[0];
  }
}

}  // namespace
}  // namespace mirvo_test
