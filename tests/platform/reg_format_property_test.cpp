// Random names and data, with every byte value from 0x01 to 0xFF in names
// and every byte in data, come out of the store exactly as they went in:
// through the file format, and through the registry calls.
#include <ctype.h>

#include <random>
#include <set>

#include "platform/reg_format.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

using mirvo::RegDocument;

class Random {
 public:
  explicit Random(uint32_t seed) : m_engine(seed) {}

  size_t Below(size_t n) { return m_engine() % n; }

  // Text of bytes 0x01 to 0xFF, leaving out those in `without`; now and then
  // of the longest length allowed.
  std::string Text(size_t longest, const std::string& without = "") {
    size_t length = Below(8) == 0 ? longest : Below(24);
    std::string text;
    while (text.size() < length) {
      char c = static_cast<char>(1 + Below(255));
      if (without.find(c) == std::string::npos) text.push_back(c);
    }
    return text;
  }

  std::string Bytes() {
    std::string bytes(Below(40), '\0');
    for (char& b : bytes) b = static_cast<char>(Below(256));
    return bytes;
  }

  // A value's type and data: mostly strings, also every other form.
  void Data(DWORD* type, std::string* data) {
    static const DWORD kTypes[] = {REG_SZ,     REG_SZ,    REG_EXPAND_SZ,
                                   REG_BINARY, REG_DWORD, REG_MULTI_SZ,
                                   REG_NONE,   REG_QWORD, 0xdeadbeef};
    *type = kTypes[Below(std::size(kTypes))];
    *data = Below(2) ? Text(100) + '\0' : Bytes();
    if (*type == REG_DWORD && Below(2)) data->resize(4, '\x7f');
  }

 private:
  std::mt19937 m_engine;
};

// Documents of random keys and values survive a write and a read exactly.
TEST(RegFormatProperty, RandomDocumentsRoundTrip) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    RegDocument doc;
    for (size_t k = random.Below(5); k-- > 0;) {
      std::string path = random.Text(254, "\\\r\n") + "x";
      if (random.Below(2)) path += "\\" + random.Text(254, "\\\r\n") + "y";
      bool added;
      mirvo::RegKey& key = mirvo::AddKeyPath(doc, path, &added);
      for (size_t v = random.Below(8); v-- > 0;) {
        DWORD type;
        std::string data;
        random.Data(&type, &data);
        mirvo::PutValue(key, random.Text(mirvo::kMaxValueNameLength), type,
                        data);
      }
    }
    const std::string file = mirvo::FormatRegFile(doc, "HKEY_LOCAL_MACHINE");
    RegDocument back;
    ASSERT_EQ(mirvo::ParseRegFile(file, "HKEY_LOCAL_MACHINE", &back),
              ERROR_SUCCESS);
    EXPECT_TRUE(mirvo::SameContent(doc, back));
    if (doc.keys.empty()) continue;

    // Each key's values read in place are the values the document holds.
    for (const mirvo::RegKey& key : doc.keys) {
      mirvo::RegKeyValues values;
      ASSERT_EQ(mirvo::ReadRegKeyValues(file, "HKEY_LOCAL_MACHINE", key.path,
                                        &values),
                ERROR_SUCCESS);
      EXPECT_TRUE(values.found);
      ASSERT_EQ(values.values.size(), key.values.size());
      for (size_t i = 0; i < key.values.size(); ++i) {
        const mirvo::RegValueView& view = values.values[i];
        EXPECT_EQ(view.name, key.values[i].name);
        EXPECT_EQ(view.type, key.values[i].type);
        std::string bytes(view.data);
        if (view.string) bytes.push_back('\0');
        EXPECT_EQ(bytes, key.values[i].data);
        EXPECT_EQ(view.string, mirvo::HasStringForm(key.values[i]));
        if (view.plain) {
          for (char c : key.values[i].name + std::string(view.data))
            EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
                << "a byte " << int(c) << " in a value marked plain";
        }
      }
    }

    // Setting one value, new or known in another case, by changing its one
    // line gives the bytes of a full rewrite.
    mirvo::RegKey& key = doc.keys[random.Below(doc.keys.size())];
    std::string name = random.Text(40);
    if (!key.values.empty() && random.Below(2)) {
      name = key.values[random.Below(key.values.size())].name;
      for (char& c : name) c = static_cast<char>(toupper(c));
    }
    DWORD type;
    std::string data;
    random.Data(&type, &data);
    mirvo::RegKeyOutline outline;
    ASSERT_EQ(
        mirvo::OutlineRegFile(file, "HKEY_LOCAL_MACHINE", key.path, &outline),
        ERROR_SUCCESS);
    const std::string changed =
        mirvo::ApplyEdit(file, mirvo::ValueEdit(file, "HKEY_LOCAL_MACHINE",
                                                outline, name, type, data));
    mirvo::PutValue(key, name, type, data);
    EXPECT_EQ(changed, mirvo::FormatRegFile(doc, "HKEY_LOCAL_MACHINE"));
  }
}

using StoreProperty = TempStore;

// Values with random names and data, set and read back through the
// registry calls, are byte-identical.
TEST_F(StoreProperty, RandomValuesComeBackThroughTheCalls) {
  Random random(20261216);
  HKEY key = OpenKey("SOFTWARE\\Orvane\\Property");
  ASSERT_NE(key, nullptr);
  struct Stored {
    std::string name, data;
    DWORD type;
  };
  std::vector<Stored> stored;
  for (int i = 0; i < 60; ++i) {
    Stored s;
    // A distinct prefix keeps names apart whatever their case.
    s.name = std::to_string(i) + ":" + random.Text(300);
    random.Data(&s.type, &s.data);
    if (s.type == REG_SZ || s.type == REG_EXPAND_SZ || s.type == REG_MULTI_SZ)
      s.data = random.Text(200) + '\0';
    ASSERT_EQ(RegSetValueExA(key, s.name.c_str(), 0, s.type,
                             reinterpret_cast<const BYTE*>(s.data.data()),
                             static_cast<DWORD>(s.data.size())),
              ERROR_SUCCESS);
    stored.push_back(s);
  }
  RegCloseKey(key);
  key = OpenKey("software\\orvane\\PROPERTY");
  for (const Stored& s : stored)
    EXPECT_TRUE(HasValue(key, s.name.c_str(), s.type, s.data))
        << ::testing::PrintToString(s.name);
  RegCloseKey(key);
}

}  // namespace
}  // namespace mirvo_test
