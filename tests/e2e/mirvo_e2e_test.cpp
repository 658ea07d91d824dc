// The built program, run as a user runs it, against a fresh store.
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <regex>

#include "support/files_posix.h"
#include "support/process_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr char kKeyLine[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n";
// UTC+14, as far from UTC as local time gets; no zone database needed.
constexpr char kFarZone[] = "MIR-14";

// The program is run in the far zone.
RunOptions InFarZone() {
  RunOptions options;
  options.setEnv = {{"TZ", kFarZone}};
  return options;
}
const RunOptions kInFarZone = InFarZone();

Outcome Mirvo(std::vector<std::string> args = {}) {
  args.insert(args.begin(), MIRVO_EXE);
  return RunCommand(args, kInFarZone);
}

// What `date` prints for a moment, in a zone, in the stamp's form.
std::string DateAt(time_t t, const char* zone = kFarZone) {
  std::string cmd = "TZ=" + std::string(zone) + " date -d @" +
                    std::to_string(t) + " '+%m/%d/%y %H:%M:%S'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text = ReadAll(fileno(p));
  pclose(p);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The stamp stored under `line`'s value name, from the file as it is.
std::string StampOf(const std::string& file, const std::string& valueLine) {
  std::smatch m;
  std::regex re(std::regex_replace(
                    valueLine, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                "\"([^\"]*)\"\r\n");
  return std::regex_search(file, m, re) ? m[1].str() : "";
}

const std::regex kStamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");

using MirvoRun = TempStore;

// One run creates every key on the path and stores the local time as date
// prints it in the same zone, within a second or two.
TEST_F(MirvoRun, StoresTheLocalTime) {
  time_t before = time(nullptr);
  Outcome o = Mirvo({"Build"});
  time_t after = time(nullptr);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  const std::string file = ReadFile(StoreFile());
  std::string stamp = StampOf(file, "\"Build\"=");
  EXPECT_EQ(file,
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects]\r\n\r\n" +
                std::string(kKeyLine) + "\"Build\"=\"" + stamp + "\"\r\n\r\n");
  bool matched = false;
  for (time_t t = before - 1; t <= after + 1; ++t)
    matched |= DateAt(t) == stamp;
  EXPECT_TRUE(matched) << stamp << " against " << DateAt(before);
  // The zone matters: the hour is not that of universal time.
  EXPECT_NE(stamp.substr(9, 2), DateAt(before, "UTC0").substr(9, 2));
}

// No argument stamps the key's unnamed value; of three arguments only the
// first names the value.
TEST_F(MirvoRun, ArgumentsNameTheValue) {
  ASSERT_EQ(Mirvo().status, 0);
  ASSERT_EQ(Mirvo({"Deploy", "Second", "Third"}).status, 0);
  const std::string file = ReadFile(StoreFile());
  EXPECT_TRUE(std::regex_match(StampOf(file, "@="), kStamp)) << file;
  EXPECT_TRUE(std::regex_match(StampOf(file, "\"Deploy\"="), kStamp)) << file;
  EXPECT_EQ(file.find("Second"), std::string::npos);
  EXPECT_EQ(file.find("Third"), std::string::npos);
}

// The shell's quoting makes one argument with blanks one value name.
TEST_F(MirvoRun, QuotedArgumentIsOneName) {
  Outcome o = RunCommand(
      {"/bin/sh", "-c", std::string(MIRVO_EXE) + " \"Nightly build 2\" x"},
      kInFarZone);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::regex_match(
      StampOf(ReadFile(StoreFile()), "\"Nightly build 2\"="), kStamp));
}

// A second run replaces its own stamp and keeps everything else.
TEST_F(MirvoRun, SecondRunReplacesOnlyItsName) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
            "\"x\"=hex(2):41,00\r\n\r\n" +
                std::string(kKeyLine) +
                "\"Build\"=\"01/01/01 00:00:00\"\r\n"
                "\"Test\"=\"02/02/02 00:00:00\"\r\n\r\n");
  ASSERT_EQ(Mirvo({"build"}).status, 0);
  const std::string file = ReadFile(StoreFile());
  EXPECT_NE(StampOf(file, "\"Build\"="), "01/01/01 00:00:00");
  EXPECT_TRUE(std::regex_match(StampOf(file, "\"Build\"="), kStamp));
  EXPECT_EQ(StampOf(file, "\"Test\"="), "02/02/02 00:00:00");
  EXPECT_NE(
      file.find(
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"x\"=hex(2):41,00\r\n"),
      std::string::npos);
  EXPECT_EQ(file.find("\"build\""), std::string::npos);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

// Runs at once are serialized: different names all stay, one name keeps
// one complete stamp.
TEST_F(MirvoRun, RunsAtOnceLoseNothing) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("Step" + std::to_string(i));
  ASSERT_TRUE(RunAtOnce(MIRVO_EXE, names));
  std::string file = ReadFile(StoreFile());
  for (const std::string& name : names)
    EXPECT_TRUE(std::regex_match(StampOf(file, "\"" + name + "\"="), kStamp))
        << name;

  ASSERT_TRUE(RunAtOnce(MIRVO_EXE, std::vector<std::string>(40, "Same")));
  file = ReadFile(StoreFile());
  EXPECT_EQ(CountOf(file, "\"Same\"="), 1u);
  EXPECT_TRUE(std::regex_match(StampOf(file, "\"Same\"="), kStamp));
  EXPECT_EQ(CountOf(file, "\r\n"), 10u + names.size() + 1);
}

// A store the user may not write: one line on standard error, status 2, and
// the store as it was.
TEST_F(MirvoRun, UnwritableStoreIsReported) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run as a user whose rights bind";
  ASSERT_EQ(Mirvo({"Build"}).status, 0);
  const std::string before = ReadFile(StoreFile());
  chmod(m_baseDir.c_str(), 0755);
  chmod(StoreFile().c_str(), 0644);
  chmod(m_storeDir.c_str(), 0555);
  RunOptions asNobody;
  asNobody.unprivileged = true;
  Outcome o = RunCommand({MIRVO_EXE, "Other"}, asNobody);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "mirvo: could not record the time stamp under "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: Access is "
            "denied. (error 5; open " +
                StoreFile() + ".lock: Permission denied)\n");
  EXPECT_EQ(ReadFile(StoreFile()), before);
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

}  // namespace
}  // namespace mirvo_test
