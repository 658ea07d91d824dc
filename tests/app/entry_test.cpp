#include "app/entry.h"

#include <sys/stat.h>

#include "support/temp_store.h"

namespace mirvo_test {
namespace {

class Entry : public TempStore {
 protected:
  // Runs the tool's main body with the given start inputs; returns the exit
  // status and keeps what it wrote to each stream.
  int Run(std::vector<const char*> args, HINSTANCE instance,
          LPSTR commandLine) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = RunMirvo(static_cast<int>(args.size()), argv.data(), instance,
                          commandLine);
    m_err = ::testing::internal::GetCapturedStderr();
    m_out = ::testing::internal::GetCapturedStdout();
    return status;
  }
  int Run(std::vector<const char*> args) {
    return Run(args, GetModuleHandleA(nullptr), GetCommandLineA());
  }

  CWinApp m_app;
  std::string m_out, m_err;
  char m_commandLine[16] = "mirvo Build";
};

// A framework that does not start: the one fixed line, status 1, and the
// store is never touched.
TEST_F(Entry, FailedStartReportsAndRecordsNothing) {
  struct Case {
    const char* label;
    HINSTANCE instance;
    LPSTR commandLine;
  } cases[] = {
      {"no instance", nullptr, m_commandLine},
      {"no command line", GetModuleHandleA(nullptr), nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({"mirvo", "Build"}, c.instance, c.commandLine), 1) << c.label;
    EXPECT_EQ(m_err, "Fatal Error: MFC initialization failed\n") << c.label;
    EXPECT_EQ(m_out, "") << c.label;
    EXPECT_FALSE(PathExists(m_storeDir)) << c.label;
  }
}

// The start fills in the application object.
TEST_F(Entry, StartFillsInTheApplication) {
  ASSERT_EQ(Run({"mirvo", "Build"}), 0);
  EXPECT_EQ(m_app.m_hInstance, GetModuleHandleA(nullptr));
  EXPECT_EQ(m_app.m_lpCmdLine, GetCommandLineA());
  EXPECT_EQ(m_app.m_pszAppName, nullptr);
  EXPECT_EQ(m_err, "");
  EXPECT_EQ(m_out, "");
}

// A stamp that cannot be stored: one line naming the key and the reason,
// status 2, and the value name, which may hold line breaks, not echoed.
TEST_F(Entry, StoreFailureIsReported) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), "not a registry file");
  EXPECT_EQ(Run({"mirvo", "evil\nname"}), 2);
  EXPECT_EQ(m_err,
            "mirvo: could not record the time stamp under "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: The "
            "configuration registry database is corrupt. (error 1009)\n");
  EXPECT_EQ(m_out, "");
  EXPECT_EQ(ReadFile(StoreFile()), "not a registry file");
}

}  // namespace
}  // namespace mirvo_test
