#include "app/entry_fixture.h"

namespace mirvo_test {
namespace {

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
    EXPECT_TRUE(StoreUntouched()) << c.label;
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

// With no application object alive the framework does not start.
TEST(Framework, DoesNotStartWithoutAnApplicationObject) {
  char commandLine[] = "mirvo Build";
  ASSERT_EQ(AfxGetApp(), nullptr);
  EXPECT_FALSE(AfxWinInit(GetModuleHandleA(nullptr), nullptr, commandLine, 0));
}

}  // namespace
}  // namespace mirvo_test
