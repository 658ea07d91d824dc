/*
 * Gives each test an empty folder under /tmp and names its "store" child to the program through
 * MIRVO_REGISTRY_DIR. TearDown unsets the variable and removes the folder. The file also holds
 * whole-file helpers, a recursive remover and registry checks for the tests.
 */
#include "temp_store.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace mirvo_test {

void TempStore::SetUp() {
  char pattern[] = "/tmp/mirvo-test-XXXXXX";
  // A failed mkdtemp ends SetUp here with m_baseDir empty. TearDown's RemoveTree then finds
  // nothing at that path and returns.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_baseDir = pattern;
  // The store directory is only named here, not made, so a test can tell whether the program
  // created it.
  m_storeDir = m_baseDir + "/store";
  setenv("MIRVO_REGISTRY_DIR", m_storeDir.c_str(), 1);
}

void TempStore::TearDown() {
  unsetenv("MIRVO_REGISTRY_DIR");
  RemoveTree(m_baseDir);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat rather than stat: a symbolic link is unlinked itself and never followed into what it
  // points to.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Restoring the owner's rights first lets the listing and the removals succeed in folders a
    // test made unreadable or unwritable.
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

::testing::AssertionResult HasValue(HKEY key, const char* name, DWORD type,
                                    const std::string& data) {
  DWORD size = 0, gotType = 0;
  LONG result = RegQueryValueExA(key, name, nullptr, &gotType, nullptr, &size);
  if (result != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "query of the size gave " << result;
  std::string got(size, '\0');
  result = RegQueryValueExA(key, name, nullptr, &gotType,
                            reinterpret_cast<BYTE*>(&got[0]), &size);
  if (result != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "query gave " << result;
  got.resize(size);
  if (gotType != type || got != data)
    return ::testing::AssertionFailure()
           << "type " << gotType << " data " << ::testing::PrintToString(got)
           << ", expected type " << type << " data "
           << ::testing::PrintToString(data);
  return ::testing::AssertionSuccess();
}

HKEY OpenKey(const char* path) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key);
  // EXPECT_EQ records the failure but lets the test go on, and a null key is handed back.
  EXPECT_EQ(result, ERROR_SUCCESS) << "creating " << path;
  return result == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace mirvo_test
