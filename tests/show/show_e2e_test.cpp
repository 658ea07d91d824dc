// mirvo-show, run as a user runs it, against stores written for each case.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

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
  unknown.setEnv = {{"MIRVO_REGISTRY_DIR", ""}, {"HOME", ""}};
  unknown.unsetEnv = {"XDG_STATE_HOME"};
  Outcome o = Run({"--path"}, unknown);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "mirvo-show: could not read " + std::string(kKey) +
                ": The system cannot find the path specified. (error 3; find "
                "the store directory: none of MIRVO_REGISTRY_DIR, "
                "XDG_STATE_HOME and HOME is set, and the account has no home "
                "directory; set one of them)\n");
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

}  // namespace
}  // namespace mirvo_test
