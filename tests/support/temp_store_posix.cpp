/*
 * Holds the POSIX side of TempStore and the file helpers. SetUp gets an empty folder from
 * MakeTempDir and points MIRVO_REGISTRY_DIR at its "store" child. TearDown unsets the variable and
 * removes the whole folder.
 */
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "files_posix.h"
#include "temp_store.h"

namespace mirvo_test {

void TempStore::SetUp() {
  m_baseDir = MakeTempDir("mirvo-test-");
  ASSERT_NE(m_baseDir, "");
  m_storeDir = m_baseDir + "/store";
  setenv("MIRVO_REGISTRY_DIR", m_storeDir.c_str(), 1);
}

void TempStore::TearDown() {
  unsetenv("MIRVO_REGISTRY_DIR");
  RemoveTree(m_baseDir);
}

// SetUp only names the store directory, so anything at that path was made after SetUp.
bool TempStore::StoreUntouched() const { return !PathExists(m_storeDir); }

bool RunningUnderWine() { return false; }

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

std::string MakeTempDirAt(const std::string& parent,
                          const std::string& prefix) {
  std::string pattern = parent;
  // A slash is added only when missing, so "/tmp" and "/tmp/" both give "/tmp/mirvo-test-XXXXXX".
  if (pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so on success `pattern` already holds the new
  // folder's path.
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

std::string MakeTempDir(const std::string& prefix) {
  const char* tmp = getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp, so the folder's path is always absolute.
  return MakeTempDirAt(tmp && tmp[0] == '/' ? tmp : "/tmp", prefix);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Rights come back before the listing so that folders a test left unreadable can still be
    // emptied, depth first, before rmdir.
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace mirvo_test
