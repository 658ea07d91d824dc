/*
 * Checks registry keys through the Win32 registry calls: HasValue reads one value back and
 * compares its type and bytes, ValueNames joins a key's value names in index order, and OpenKey
 * creates or opens a key below HKEY_LOCAL_MACHINE.
 */
#include "temp_store.h"

namespace mirvo_test {

::testing::AssertionResult HasValue(HKEY key, const char* name, DWORD type,
                                    const std::string& data) {
  // The first query passes no buffer, so it only reports the value's length in `size`, which then
  // sizes the buffer for the second query.
  DWORD size = 0, gotType = 0;
  LONG result = RegQueryValueExA(key, name, nullptr, &gotType, nullptr, &size);
  if (result != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "query of the size gave " << result;
  std::string got(size, '\0');
  result = RegQueryValueExA(key, name, nullptr, &gotType,
                            reinterpret_cast<BYTE*>(&got[0]), &size);
  if (result != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "query gave " << result;
  // Keeps only the bytes that the second query reports, so the comparison with `data` sees exactly
  // what is stored.
  got.resize(size);
  if (gotType != type || got != data)
    return ::testing::AssertionFailure()
           << "type " << gotType << " data " << ::testing::PrintToString(got)
           << ", expected type " << type << " data "
           << ::testing::PrintToString(data);
  return ::testing::AssertionSuccess();
}

std::string ValueNames(HKEY key) {
  std::string names;
  for (DWORD i = 0;; ++i) {
    char name[16384];
    DWORD size = sizeof name;
    // Enumeration stops at the first index that fails. For example, values "A" then "B" give
    // "A|B", and a key with no values gives "".
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
      return names;
    if (i) names += '|';
    names.append(name, size);
  }
}

HKEY OpenKey(const char* path) {
  HKEY key = nullptr;
  return RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key) == ERROR_SUCCESS
             ? key
             : nullptr;
}

}  // namespace mirvo_test
