/*
 * Reads store files with the store's own parser and checks the project key's values. HasStamp goes
 * through ReadProjectValues and IsStamp. StoreWithValues and ErrorLine build a store's text and a
 * run's expected error line for tests to compare against.
 */
#include "store_file_posix.h"

#include <regex>

#include "files_posix.h"

namespace mirvo_test {

::testing::AssertionResult ReadProjectValues(
    const std::string& file, std::vector<mirvo::RegValue>* values) {
  mirvo::RegDocument doc;
  if (mirvo::ParseRegFile(ReadFile(file), "HKEY_LOCAL_MACHINE", &doc) !=
      ERROR_SUCCESS)
    return ::testing::AssertionFailure() << file << " does not parse";
  // A missing project key is not a failure: `values` is left empty and the check still succeeds.
  mirvo::RegKey* key = mirvo::FindKey(doc, "SOFTWARE\\Orvane\\Projects\\Mirvo");
  values->clear();
  if (key) *values = key->values;
  return ::testing::AssertionSuccess();
}

bool IsStamp(const mirvo::RegValue& value) {
  static const std::regex stamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)",
                                std::regex::optimize);
  // A stamp is 17 characters such as "01/01/01 00:00:00" plus its zero, 18 bytes in all. The regex
  // checks only where the digits sit, not their ranges.
  return value.type == REG_SZ && value.data.size() == 18 &&
         value.data.back() == '\0' &&
         std::regex_match(value.data.substr(0, 17), stamp);
}

bool HasStamp(const std::string& file, const std::string& name) {
  std::vector<mirvo::RegValue> values;
  if (!ReadProjectValues(file, &values)) return false;
  // The first value with the name decides the result, and any later one of the same name is not
  // looked at.
  for (const mirvo::RegValue& v : values)
    if (v.name == name) return IsStamp(v);
  return false;
}

std::string ErrorLine(long code, const std::string& reason,
                      const std::string& detail) {
  return "mirvo: could not record the time stamp under "
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: " +
         reason + " (error " + std::to_string(code) +
         (detail.empty() ? "" : "; " + detail) + ")\n";
}

std::string StoreWithValues(int count) {
  mirvo::RegDocument doc;
  bool added;
  mirvo::RegKey& key =
      mirvo::AddKeyPath(doc, "SOFTWARE\\Orvane\\Projects\\Mirvo", &added);
  // The names differ, so each is added as it is, in linear time.
  for (int i = 0; i < count; ++i)
    key.values.push_back({"Old" + std::to_string(i), REG_SZ,
                          std::string("01/01/01 00:00:00\0", 18)});
  return mirvo::FormatRegFile(doc, "HKEY_LOCAL_MACHINE");
}

}  // namespace mirvo_test
