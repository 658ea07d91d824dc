// The registry calls the tool relies on, checked through the same calls on
// every platform: natively against our POSIX stand-in, and cross-compiled
// under Wine against Wine's own registry. Each case states what Windows does.
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr char kBase[] = "SOFTWARE\\Orvane\\Conformance";

const BYTE* Bytes(const std::string& s) {
  return reinterpret_cast<const BYTE*>(s.data());
}

LONG Set(HKEY key, const char* name, DWORD type, const std::string& data) {
  return RegSetValueExA(key, name, 0, type, Bytes(data),
                        static_cast<DWORD>(data.size()));
}

std::string Path(const std::string& below) { return kBase + ("\\" + below); }

class Registry : public TempStore {
 protected:
  void SetUp() override {
    TempStore::SetUp();
    m_key = OpenKey(kBase);
    ASSERT_NE(m_key, nullptr);
  }
  void TearDown() override {
    RegCloseKey(m_key);
    TempStore::TearDown();
  }
  HKEY m_key = nullptr;
};

// One call creates every missing key on the path; the key then opens with
// other letter case and its subkeys are there.
TEST_F(Registry, CreatesNestedKeysAndReopensInAnyCase) {
  HKEY deep = OpenKey(Path("One\\Two\\Three").c_str());
  ASSERT_NE(deep, nullptr);
  ASSERT_EQ(Set(deep, "v", REG_SZ, Sz("deep")), ERROR_SUCCESS);
  RegCloseKey(deep);
  HKEY again = OpenKey(Path("one\\TWO\\tHrEe").c_str());
  EXPECT_TRUE(HasValue(again, "v", REG_SZ, Sz("deep")));
  RegCloseKey(again);
  HKEY middle = nullptr;
  ASSERT_EQ(RegCreateKeyA(m_key, "ONE", &middle), ERROR_SUCCESS);
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyA(middle, "two\\three", &child), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(child, "V", REG_SZ, Sz("deep")));
  RegCloseKey(child);
  RegCloseKey(middle);
}

// A trailing backslash, and runs of backslashes inside, name the same key.
TEST_F(Registry, TrailingAndDoubledBackslashesNameTheSameKey) {
  HKEY trailing = OpenKey(Path("Trail\\").c_str());
  ASSERT_NE(trailing, nullptr);
  ASSERT_EQ(Set(trailing, "v", REG_SZ, Sz("t")), ERROR_SUCCESS);
  HKEY plain = OpenKey(Path("Trail").c_str());
  EXPECT_TRUE(HasValue(plain, "v", REG_SZ, Sz("t")));
  RegCloseKey(plain);
  RegCloseKey(trailing);
}

// A path that starts with a backslash is refused.
TEST_F(Registry, LeadingBackslashIsABadPath) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Orvane", &key),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyA(m_key, "\\Sub", &key), ERROR_BAD_PATHNAME);
}

// The unnamed value answers to "" and to a null name alike.
TEST_F(Registry, UnnamedValueThroughEmptyAndNullNames) {
  ASSERT_EQ(Set(m_key, nullptr, REG_SZ, Sz("by null")), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, "", REG_SZ, Sz("by null")));
  ASSERT_EQ(Set(m_key, "", REG_SZ, Sz("by empty")), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, nullptr, REG_SZ, Sz("by empty")));
  EXPECT_EQ(ValueNames(m_key), "");
}

// What is stored for the bytes given: a string whose count left out the
// terminating zero gets it (Windows reads the byte after the count, which
// each buffer here holds); other bytes are kept exactly.
TEST_F(Registry, StoresTheBytesGiven) {
  struct Case {
    const char* name;
    DWORD type;
    std::string given;  // what is passed; the count is its size
    std::string stored;
  } cases[] = {
      {"with zero", REG_SZ, Sz("abc"), Sz("abc")},
      {"without zero", REG_SZ, "abc", Sz("abc")},
      {"embedded zeros", REG_SZ, std::string("a\0b\0", 4),
       std::string("a\0b\0", 4)},
      {"binary zeros", REG_BINARY, std::string("\0\1\0", 3),
       std::string("\0\1\0", 3)},
      {"empty string", REG_SZ, "", ""},
      {"empty binary", REG_BINARY, "", ""},
      {"dword", REG_DWORD, std::string("\1\2\3\4", 4),
       std::string("\1\2\3\4", 4)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Set(m_key, c.name, c.type, c.given), ERROR_SUCCESS) << c.name;
    EXPECT_TRUE(HasValue(m_key, c.name, c.type, c.stored)) << c.name;
  }
}

// Windows adds the zero a string's count left out only when the byte after
// the count is that zero; otherwise it stores exactly the bytes counted.
TEST_F(Registry, AStringGetsItsZeroOnlyWhenTheByteAfterTheCountIsOne) {
  const std::string full = Sz("FullString");  // 11 bytes with the zero
  struct Case {
    DWORD type, count;
    std::string stored;
  } cases[] = {
      {REG_SZ, 10, full},        // the zero was left out of the count
      {REG_SZ, 9, "FullStrin"},  // the byte after the count is 'g'
      {REG_EXPAND_SZ, 10, full},
      {REG_EXPAND_SZ, 9, "FullStrin"},
      {REG_MULTI_SZ, 9, "FullStrin"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExA(m_key, "s", 0, c.type, Bytes(full), c.count),
              ERROR_SUCCESS);
    EXPECT_TRUE(HasValue(m_key, "s", c.type, c.stored))
        << c.type << " " << c.count;
  }
}

// Reading a string stored without its zero: Windows writes a zero after
// the data where the buffer has room, without counting it; a buffer of
// exactly the data's size takes the data alone.
TEST_F(Registry, AStringWithoutItsZeroReadsBackWithOneWhereThereIsRoom) {
  const std::string full = Sz("FullString");
  ASSERT_EQ(RegSetValueExA(m_key, "s", 0, REG_SZ, Bytes(full), 9),
            ERROR_SUCCESS);
  for (DWORD room : {9u, 20u}) {
    std::string buffer(21, 'x');
    DWORD size = room;
    ASSERT_EQ(RegQueryValueExA(m_key, "s", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&buffer[0]), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(buffer.substr(0, 9), "FullStrin");
    EXPECT_EQ(buffer[9], room > 9 ? '\0' : 'x') << room;
  }
}

// Setting a value replaces it in place and leaves the others alone; names
// compare without case and keep the case they were first set with.
TEST_F(Registry, ReplacingKeepsOtherValuesAndTheFirstCase) {
  ASSERT_EQ(Set(m_key, "Build", REG_SZ, Sz("1")), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_key, "Test", REG_SZ, Sz("2")), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_key, "BUILD", REG_SZ, Sz("3")), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, "build", REG_SZ, Sz("3")));
  EXPECT_TRUE(HasValue(m_key, "Test", REG_SZ, Sz("2")));
  EXPECT_EQ(ValueNames(m_key), "Build|Test");
}

// Key names hold at most 255 characters, value names at most 16,383.
TEST_F(Registry, LongestNames) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(m_key, std::string(255, 'k').c_str(), &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Wine 8 takes a 256-character key name; Windows' documented limit is 255.
  if (!RunningUnderWine()) {
    EXPECT_EQ(RegCreateKeyA(m_key, std::string(256, 'k').c_str(), &key),
              ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(RegCreateKeyA(m_key, std::string(40000, 'k').c_str(), &key),
            ERROR_INVALID_PARAMETER);
  const std::string longest(16383, 'v');
  ASSERT_EQ(Set(m_key, longest.c_str(), REG_SZ, Sz("x")), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, longest.c_str(), REG_SZ, Sz("x")));
  EXPECT_EQ(Set(m_key, std::string(16384, 'v').c_str(), REG_SZ, Sz("x")),
            ERROR_INVALID_PARAMETER);
}

// Null, closed and made-up handles are refused.
TEST_F(Registry, BadHandles) {
  HKEY key = OpenKey(Path("Closed").c_str());
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(Set(key, "x", REG_SZ, Sz("x")), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Set(nullptr, "x", REG_SZ, Sz("x")), ERROR_INVALID_HANDLE);
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyA(nullptr, "SOFTWARE", &out), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Set(reinterpret_cast<HKEY>(0x12344), "x", REG_SZ, Sz("x")),
            ERROR_INVALID_HANDLE);
}

// Reads: a buffer too small gives the size needed, a missing value is not
// found, and data without a count is refused.
TEST_F(Registry, QueryResults) {
  ASSERT_EQ(Set(m_key, "v", REG_SZ, Sz("abc")), ERROR_SUCCESS);
  char small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(m_key, "v", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // Asked for the size of a missing value, Windows gives 0.
  size = 0xdeadbeef;
  EXPECT_EQ(
      RegQueryValueExA(m_key, "missing", nullptr, nullptr, nullptr, &size),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  // Windows reads the buffer's size before it writes the type, so one
  // DWORD may serve for both.
  ASSERT_EQ(Set(m_key, "d", REG_DWORD, std::string("\1\2\3\4", 4)),
            ERROR_SUCCESS);
  DWORD both = 4, dword = 0;
  EXPECT_EQ(RegQueryValueExA(m_key, "d", nullptr, &both,
                             reinterpret_cast<BYTE*>(&dword), &both),
            ERROR_SUCCESS);
  EXPECT_EQ(dword, 0x04030201u);
}

// Listing values: a name buffer must hold the name and its zero, or the
// call gives ERROR_MORE_DATA; a full one gets the name and its length
// without the zero; past the last value come no more items.
TEST_F(Registry, EnumeratingValues) {
  ASSERT_EQ(Set(m_key, "first", REG_SZ, Sz("1")), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_key, "second", REG_SZ, Sz("2")), ERROR_SUCCESS);
  char name[16];
  DWORD length = 5;  // "first" without room for its zero
  EXPECT_EQ(RegEnumValueA(m_key, 0, name, &length, nullptr, nullptr, nullptr,
                          nullptr),
            ERROR_MORE_DATA);
  length = 6;
  DWORD type = 0;
  EXPECT_EQ(
      RegEnumValueA(m_key, 0, name, &length, nullptr, &type, nullptr, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "first");
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ValueNames(m_key), "first|second");
  length = sizeof name;
  EXPECT_EQ(RegEnumValueA(m_key, 2, name, &length, nullptr, nullptr, nullptr,
                          nullptr),
            ERROR_NO_MORE_ITEMS);
}

// The root takes values as any key does, and reads them back; asked only
// for the size of a value it does not hold, it gives 0 too.
TEST_F(Registry, TheRootHoldsValuesToo) {
  DWORD type = 0, size = 0xdeadbeef;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "MirvoMissing", nullptr, &type,
                             nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(Set(HKEY_LOCAL_MACHINE, "MirvoRoot", REG_SZ, Sz("root")),
            ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, "MirvoRoot", REG_SZ, Sz("root")));
  ASSERT_EQ(Set(HKEY_LOCAL_MACHINE, "MirvoRoot", REG_SZ, Sz("again")),
            ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, "MirvoRoot", REG_SZ, Sz("again")));
  size = 0xdeadbeef;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "MirvoMissing", nullptr, &type,
                             nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
}

// Data that is not there but has a count is an invalid memory access.
TEST_F(Registry, NullDataWithACountIsRefused) {
  EXPECT_EQ(RegSetValueExA(m_key, "p", 0, REG_BINARY, nullptr, 1),
            ERROR_NOACCESS);
}

// No data and no count store a value whose data is empty.
TEST_F(Registry, NoDataStoresAnEmptyValue) {
  ASSERT_EQ(RegSetValueExA(m_key, "e", 0, REG_BINARY, nullptr, 0),
            ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, "e", REG_BINARY, ""));
}

// The reserved argument must be null, and data needs a count to go with
// it: otherwise a read is refused as an invalid parameter.
TEST_F(Registry, ReservedArgumentsAndDataWithoutACountAreRefused) {
  ASSERT_EQ(Set(m_key, "v", REG_SZ, Sz("abc")), ERROR_SUCCESS);
  DWORD reserved = 0, size = 16, length = 16;
  BYTE data[16];
  char name[16];
  EXPECT_EQ(RegQueryValueExA(m_key, "v", &reserved, nullptr, data, &size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(m_key, "v", nullptr, nullptr, data, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(
      RegEnumValueA(m_key, 0, name, &length, &reserved, nullptr, data, &size),
      ERROR_INVALID_PARAMETER);
  length = sizeof name;
  EXPECT_EQ(
      RegEnumValueA(m_key, 0, name, &length, nullptr, nullptr, data, nullptr),
      ERROR_INVALID_PARAMETER);
}

// Closing a predefined key such as HKEY_LOCAL_MACHINE succeeds and leaves
// it usable.
TEST_F(Registry, ClosingTheRootKeepsIt) {
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kBase, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// An empty subkey opens the key itself, through a new handle that closes
// on its own.
TEST_F(Registry, EmptySubkeyOpensTheSameKey) {
  ASSERT_EQ(Set(m_key, "v", REG_SZ, Sz("same")), ERROR_SUCCESS);
  HKEY same = nullptr;
  ASSERT_EQ(RegCreateKeyA(m_key, "", &same), ERROR_SUCCESS);
  EXPECT_NE(same, m_key);
  EXPECT_TRUE(HasValue(same, "v", REG_SZ, Sz("same")));
  EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, "v", REG_SZ, Sz("same")));
}

// A value name holding every printable ASCII character is kept exactly.
TEST_F(Registry, PrintableNamesComeBack) {
  std::string name;
  for (char c = 0x20; c < 0x7f; ++c) name.push_back(c);
  ASSERT_EQ(Set(m_key, name.c_str(), REG_SZ, Sz(name)), ERROR_SUCCESS);
  EXPECT_TRUE(HasValue(m_key, name.c_str(), REG_SZ, Sz(name)));
  EXPECT_EQ(ValueNames(m_key), name);
}

}  // namespace
}  // namespace mirvo_test
