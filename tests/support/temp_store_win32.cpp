/*
 * On Windows the store is the real registry: SetUp and TearDown delete
 * HKEY_LOCAL_MACHINE\SOFTWARE\Orvane with its subkeys.
 */
#include "temp_store.h"

namespace mirvo_test {

namespace {
void DeleteOrvaneKey() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane");
}
}  // namespace

void TempStore::SetUp() { DeleteOrvaneKey(); }

void TempStore::TearDown() { DeleteOrvaneKey(); }

bool TempStore::StoreUntouched() const {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return true;
  RegCloseKey(key);
  return false;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports wine_get_version, and Windows' ntdll does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace mirvo_test
