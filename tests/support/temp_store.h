// Test support: a clean registry store for each test, and checks of what it
// holds, the same on every platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace mirvo_test {

// Gives each test a registry in which HKEY_LOCAL_MACHINE\SOFTWARE\Orvane
// does not exist yet. On POSIX that is a store directory, not yet created,
// in an empty temporary folder, named by MIRVO_REGISTRY_DIR while the test
// runs; on Windows the key is deleted before and after the test.
class TempStore : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // True when HKEY_LOCAL_MACHINE\SOFTWARE\Orvane was never created; on
  // POSIX, when the store directory was not even made.
  bool StoreUntouched() const;

  // POSIX only: the temporary folder, the store directory within it, and
  // the file of HKEY_LOCAL_MACHINE within that.
  std::string m_baseDir;
  std::string m_storeDir;
  std::string StoreFile() const {
    return m_storeDir + "/HKEY_LOCAL_MACHINE.reg";
  }
};

// Reads a value back through RegQueryValueExA and compares its type and
// bytes; use in EXPECT_TRUE, which reports the caller's line.
::testing::AssertionResult HasValue(HKEY key, const char* name, DWORD type,
                                    const std::string& data);

// The names of a key's values, in order, joined by '|'.
std::string ValueNames(HKEY key);

// Creates or opens `path` below HKEY_LOCAL_MACHINE; null on failure.
HKEY OpenKey(const char* path);

// True when the registry under test is Wine's.
bool RunningUnderWine();

// A REG_SZ's bytes: the text and its terminating zero.
inline std::string Sz(const std::string& text) { return text + '\0'; }

}  // namespace mirvo_test
