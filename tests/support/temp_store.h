// Test support: a fresh registry store per test, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace mirvo_test {

// Gives each test an empty temporary folder with a store directory inside it
// that does not exist yet, named by MIRVO_REGISTRY_DIR while the test runs.
class TempStore : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string StoreFile() const {
    return m_storeDir + "/HKEY_LOCAL_MACHINE.reg";
  }

  std::string m_baseDir;   // the temporary folder
  std::string m_storeDir;  // m_baseDir + "/store"
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
void RemoveTree(const std::string& path);

// Reads a value back through RegQueryValueExA and compares its type and
// bytes; failures are reported at the caller's line.
::testing::AssertionResult HasValue(HKEY key, const char* name, DWORD type,
                                    const std::string& data);

// Creates or opens `path` below HKEY_LOCAL_MACHINE; null on failure, which
// is reported at the caller's line.
HKEY OpenKey(const char* path);

// A REG_SZ's bytes: the text and its terminating zero.
inline std::string Sz(const std::string& text) { return text + '\0'; }

}  // namespace mirvo_test
