// Many runs of the real program at once against one store.
#include <set>

#include "support/process_posix.h"
#include "support/store_file_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

using Load = TempStore;

// 200 runs at once with different names leave 200 values, each a whole stamp.
TEST_F(Load, DistinctNamesAllStay) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("Job" + std::to_string(i));
  ASSERT_TRUE(RunAtOnce(MIRVO_EXE, names));
  std::vector<mirvo::RegValue> values;
  ASSERT_TRUE(ReadProjectValues(StoreFile(), &values));
  std::set<std::string> seen;
  for (const mirvo::RegValue& v : values) {
    EXPECT_TRUE(IsStamp(v)) << v.name;
    seen.insert(v.name);
  }
  EXPECT_EQ(values.size(), 200u);
  EXPECT_EQ(seen, std::set<std::string>(names.begin(), names.end()));
}

// 100 runs at once on one name leave that one value, a whole stamp.
TEST_F(Load, OneNameKeepsOneStamp) {
  ASSERT_TRUE(RunAtOnce(MIRVO_EXE, std::vector<std::string>(100, "Same")));
  std::vector<mirvo::RegValue> values;
  ASSERT_TRUE(ReadProjectValues(StoreFile(), &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Same");
  EXPECT_TRUE(IsStamp(values[0]));
}

// Shared and distinct names mixed: every distinct name stays.
TEST_F(Load, MixedNamesKeepEveryName) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("Own" + std::to_string(i));
    names.push_back(i % 2 ? "Shared" : "SHARED");
  }
  ASSERT_TRUE(RunAtOnce(MIRVO_EXE, names));
  std::vector<mirvo::RegValue> values;
  ASSERT_TRUE(ReadProjectValues(StoreFile(), &values));
  EXPECT_EQ(values.size(), 101u);
  for (const mirvo::RegValue& v : values) EXPECT_TRUE(IsStamp(v)) << v.name;
}

}  // namespace
}  // namespace mirvo_test
