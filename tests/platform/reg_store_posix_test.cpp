// The registry calls of the POSIX stand-in, against a store in a fresh
// temporary directory.
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/win32.h"
#include "support/files_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

using RegStore = TempStore;

const BYTE* Bytes(const std::string& s) {
  return reinterpret_cast<const BYTE*>(s.data());
}

LONG Set(HKEY key, const char* name, DWORD type, const std::string& data) {
  return RegSetValueExA(key, name, 0, type, Bytes(data),
                        static_cast<DWORD>(data.size()));
}

// The first update creates the store directory, private to the user, and a
// file with every key on the path.
TEST_F(RegStore, CreatesEveryKeyOnThePath) {
  HKEY key = OpenKey("SOFTWARE\\Orvane\\Projects\\Mirvo");
  ASSERT_NE(key, nullptr);
  struct stat st;
  ASSERT_EQ(stat(m_storeDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFile(StoreFile()),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n\r\n");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

// Setting a value replaces that one and keeps every other key and value,
// including those of types the tool never writes, byte for byte.
TEST_F(RegStore, SettingAValueKeepsEverythingElse) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  const std::string before =
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
      "\"keep\"=hex(7):61,00,00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n"
      "\"First\"=\"01/01/01 01:01:01\"\r\n"
      "\"Build\"=\"02/02/02 02:02:02\"\r\n"
      "\"n\"=dword:00000007\r\n\r\n";
  WriteFile(StoreFile(), before);
  chmod(StoreFile().c_str(), 0640);
  HKEY key = OpenKey("software\\orvane\\projects\\mirvo");
  ASSERT_NE(key, nullptr);
  // Opening an existing key changes nothing on disk.
  EXPECT_EQ(ReadFile(StoreFile()), before);
  ASSERT_EQ(Set(key, "BUILD", REG_SZ, Sz("12/16/26 08:00:00")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "New", REG_SZ, Sz("x")), ERROR_SUCCESS);
  // Only the lines of the two values change; every other byte stays.
  EXPECT_EQ(ReadFile(StoreFile()),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
            "\"keep\"=hex(7):61,00,00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n"
            "\"First\"=\"01/01/01 01:01:01\"\r\n"
            "\"Build\"=\"12/16/26 08:00:00\"\r\n"
            "\"n\"=dword:00000007\r\n"
            "\"New\"=\"x\"\r\n\r\n");
  struct stat st;
  ASSERT_EQ(stat(StoreFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  RegCloseKey(key);
}

// Awkward names and data come back exactly as they were set.
TEST_F(RegStore, AwkwardNamesAndDataComeBack) {
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high.push_back(static_cast<char>(b));
  const std::string names[] = {
      "quote\"d",  "back\\slash",
      "[bracket]", "line\r\nbreak",
      "a=b",       ";semi",
      "@",         "",
      high,        std::string(16383, 'n'),
  };
  const std::string path =
      "K \"]\\[x;=@\\" + high + "\\" + std::string(255, 'k');
  HKEY key = OpenKey(path.c_str());
  ASSERT_NE(key, nullptr);
  for (const std::string& name : names)
    ASSERT_EQ(Set(key, name.c_str(), REG_SZ, Sz(name + "\\\"\r\n;=" + high)),
              ERROR_SUCCESS);
  RegCloseKey(key);
  // Reopened with other letter case.
  const std::string upper =
      "k \"]\\[X;=@\\" + high + "\\" + std::string(255, 'K');
  key = OpenKey(upper.c_str());
  for (const std::string& name : names)
    EXPECT_TRUE(
        HasValue(key, name.c_str(), REG_SZ, Sz(name + "\\\"\r\n;=" + high)))
        << name.substr(0, 20);
  RegCloseKey(key);
}

// A file that does not parse is refused and left exactly as it was.
TEST_F(RegStore, CorruptFileIsRefusedAndLeftAlone) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  const std::string corrupt =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n"
      "\"Build\"=\"11/07/0";
  WriteFile(StoreFile(), corrupt);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          "SOFTWARE\\Orvane\\Projects\\Mirvo", &key),
            ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Other", &key), ERROR_BADDB);
  EXPECT_EQ(ReadFile(StoreFile()), corrupt);
  EXPECT_EQ(ListDir(m_storeDir),
            std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// Names are data in the file: none reaches the file system.
TEST_F(RegStore, NamesNeverBecomePaths) {
  const char* names[] = {"..",
                         "..\\..\\escape",
                         "../../escape",
                         "/tmp/escape",
                         "HKEY_LOCAL_MACHINE.reg.tmp",
                         "sub/../../x"};
  for (const char* name : names) {
    HKEY key = OpenKey(name);
    ASSERT_NE(key, nullptr) << name;
    EXPECT_EQ(Set(key, name, REG_SZ, Sz(name)), ERROR_SUCCESS) << name;
    EXPECT_TRUE(HasValue(key, name, REG_SZ, Sz(name))) << name;
    RegCloseKey(key);
  }
  EXPECT_EQ(ListDir(m_baseDir), std::vector<std::string>{"store"});
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

// A temporary file left by a run killed while writing is replaced, not
// piled up, by the next update.
TEST_F(RegStore, LeftoverTemporaryFileIsReplaced) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(m_storeDir + "/HKEY_LOCAL_MACHINE.reg.tmp", "REGEDIT4\r\n[half");
  HKEY key = OpenKey("K");
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

// Where the store lives when MIRVO_REGISTRY_DIR is not set.
TEST_F(RegStore, FollowsTheXdgStateDirectory) {
  unsetenv("MIRVO_REGISTRY_DIR");
  const char* savedHome = getenv("HOME");
  std::string home = savedHome ? savedHome : "";
  struct Case {
    const char* label;
    const char* home;
    const char* state;
    std::string expected;  // the file, below the base directory
  } cases[] = {
      {"XDG_STATE_HOME", "h", "s", "/s/mirvo/registry/HKEY_LOCAL_MACHINE.reg"},
      {"HOME only", "h", nullptr,
       "/h/.local/state/mirvo/registry/HKEY_LOCAL_MACHINE.reg"},
      {"relative XDG_STATE_HOME", "h", "relative",
       "/h/.local/state/mirvo/registry/HKEY_LOCAL_MACHINE.reg"},
  };
  for (const Case& c : cases) {
    setenv("HOME", (m_baseDir + "/" + c.home).c_str(), 1);
    if (c.state && c.state[0] != 'r')
      setenv("XDG_STATE_HOME", (m_baseDir + "/" + c.state).c_str(), 1);
    else if (c.state)
      setenv("XDG_STATE_HOME", c.state, 1);
    else
      unsetenv("XDG_STATE_HOME");
    HKEY key = OpenKey("K");
    RegCloseKey(key);
    EXPECT_TRUE(PathExists(m_baseDir + c.expected)) << c.label;
    RemoveTree(m_baseDir + "/h");
    RemoveTree(m_baseDir + "/s");
  }
  if (savedHome) setenv("HOME", home.c_str(), 1);
}

// A store path that is a file is no place for a store.
TEST_F(RegStore, StorePathThatIsAFileFails) {
  WriteFile(m_storeDir, "not a directory");
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "K", &key), ERROR_PATH_NOT_FOUND);
  // Reading fails too, rather than finding no value.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "v", nullptr, nullptr, nullptr,
                             &size),
            ERROR_PATH_NOT_FOUND);
  char name[16];
  size = sizeof name;
  EXPECT_EQ(RegEnumValueA(HKEY_LOCAL_MACHINE, 0, name, &size, nullptr, nullptr,
                          nullptr, nullptr),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadFile(m_storeDir), "not a directory");
}

// The stand-in's handles: any value that is not one it handed out, or one
// it closed, is refused, even one between two real handles.
TEST_F(RegStore, OnlyHandedOutHandlesAreKeys) {
  HKEY first = OpenKey("A");
  HKEY second = OpenKey("B");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const uintptr_t a = reinterpret_cast<uintptr_t>(first);
  const uintptr_t b = reinterpret_cast<uintptr_t>(second);
  for (uintptr_t made : {a + 1, a + 2, b + 4, b + 8}) {
    HKEY fake = reinterpret_cast<HKEY>(made);
    EXPECT_EQ(Set(fake, "v", REG_SZ, Sz("x")), ERROR_INVALID_HANDLE) << made;
    EXPECT_EQ(RegCloseKey(fake), ERROR_INVALID_HANDLE) << made;
  }
  RegCloseKey(first);
  RegCloseKey(second);
}

// A key that another writer's file no longer holds, while a handle to it
// is open, answers ERROR_KEY_DELETED, as a key deleted on Windows does;
// the root and the keys still there read on.
TEST_F(RegStore, AKeyGoneUnderAnOpenHandle) {
  HKEY gone = OpenKey("K\\Sub");
  HKEY kept = OpenKey("K");
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(Set(gone, "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  WriteFile(StoreFile(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"k\"=\"y\"\r\n");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(gone, "v", nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  char name[16];
  size = sizeof name;
  EXPECT_EQ(
      RegEnumValueA(gone, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
      ERROR_KEY_DELETED);
  EXPECT_EQ(Set(gone, "v", REG_SZ, Sz("z")), ERROR_KEY_DELETED);
  EXPECT_TRUE(HasValue(kept, "k", REG_SZ, Sz("y")));
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "v", nullptr, nullptr, nullptr,
                             &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(gone);
  RegCloseKey(kept);
}

// Enumeration refuses what Windows refuses, and passes on a store that
// cannot be read instead of reporting no values.
TEST_F(RegStore, EnumerationRefusals) {
  HKEY key = OpenKey("K");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(Set(key, "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  char name[16];
  DWORD size = sizeof name, reserved = 0;
  EXPECT_EQ(RegEnumValueA(nullptr, 0, name, &size, nullptr, nullptr, nullptr,
                          nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(
      RegEnumValueA(key, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(
      RegEnumValueA(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(
      RegEnumValueA(key, 0, name, &size, &reserved, nullptr, nullptr, nullptr),
      ERROR_INVALID_PARAMETER);
  WriteFile(StoreFile(), "not a registry file");
  size = sizeof name;
  EXPECT_EQ(
      RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
      ERROR_BADDB);
  DWORD dataSize = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &dataSize),
            ERROR_BADDB);
  RegCloseKey(key);
}

}  // namespace
}  // namespace mirvo_test
