#include "win32_posix.h"

#include <string.h>
#include <time.h>

#include <new>
#include <string>
#include <vector>

#include "reg_store_posix.h"

using mirvo::RegDocument;
using mirvo::RegKey;

namespace {

// An open key is the path of the key it names. Handles are never reused, so
// a closed handle stays invalid for the rest of the process.
struct OpenKey {
  std::string path;
  bool open;
};

std::vector<OpenKey>& OpenKeys() {
  static std::vector<OpenKey> keys;
  return keys;
}

constexpr uintptr_t kFirstHandle = 0x1000;

HKEY NewHandle(std::string path) {
  OpenKeys().push_back(OpenKey{std::move(path), true});
  return reinterpret_cast<HKEY>(kFirstHandle + 4 * (OpenKeys().size() - 1));
}

OpenKey* FindOpenKey(HKEY handle) {
  uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h < kFirstHandle || (h - kFirstHandle) % 4) return nullptr;
  size_t index = (h - kFirstHandle) / 4;
  if (index >= OpenKeys().size() || !OpenKeys()[index].open) return nullptr;
  return &OpenKeys()[index];
}

// The path below the root of the key a handle names; false for a handle
// that names no open key. `path` may be null.
bool KeyPath(HKEY handle, std::string* path) {
  if (handle == HKEY_LOCAL_MACHINE) {
    if (path) path->clear();
    return true;
  }
  OpenKey* key = FindOpenKey(handle);
  if (!key) return false;
  if (path) *path = key->path;
  return true;
}

// Runs a registry call. The calls never throw, as Windows' do not: memory
// that runs short is ERROR_OUTOFMEMORY.
template <typename Call>
LONG Guarded(const Call& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    std::string path;
    if (!KeyPath(hKey, &path)) return ERROR_INVALID_HANDLE;
    std::string sub;
    LONG result = mirvo::NormalizeKeyPath(lpSubKey ? lpSubKey : "", &sub);
    if (result != ERROR_SUCCESS) return result;
    if (sub.empty()) {
      // The key itself: a root stands for itself, another key gets a new
      // handle of its own.
      *phkResult = hKey == HKEY_LOCAL_MACHINE ? hKey : NewHandle(path);
      return ERROR_SUCCESS;
    }
    if (!path.empty()) path.push_back('\\');
    path += sub;
    // Opening a key that exists changes nothing; only a missing one needs
    // the lock and a write.
    std::string spelled;
    result = mirvo::FindRegStoreKey(path, &spelled);
    if (result == ERROR_FILE_NOT_FOUND)
      result = mirvo::CreateRegStoreKey(path, &spelled);
    if (result != ERROR_SUCCESS) return result;
    // Keep the names as the store first spelled them.
    *phkResult = NewHandle(std::move(spelled));
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/,
                           DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return Guarded([&]() -> LONG {
    std::string path;
    if (!KeyPath(hKey, &path)) return ERROR_INVALID_HANDLE;
    if (!lpData && cbData) return ERROR_NOACCESS;
    const char* name = lpValueName ? lpValueName : "";
    std::string data;
    if (lpData) data.assign(reinterpret_cast<const char*>(lpData), cbData);
    // Windows adds the terminating zero a string's count left out: when the
    // last counted byte is not zero, it looks at the byte after the count,
    // and adds the zero when that byte is one. Callers of the real call
    // allow that one read, the only one past the count; when the byte is
    // not zero, exactly the bytes counted are stored.
    if (IsStringType(dwType) && cbData && lpData[cbData - 1] != 0 &&
        lpData[cbData] == 0)
      data.push_back('\0');
    return mirvo::SetRegStoreValue(path, name, dwType, data);
  });
}

namespace {

// Hands out a value's type and data as RegQueryValueExA does. The buffer's
// size is read before the type is written, as Windows does, so a caller may
// pass one DWORD for both. A string whose data does not end in a zero gets
// one after the data where the buffer has room, not counted in the size.
LONG CopyValue(const mirvo::RegValue& value, LPDWORD lpType, LPBYTE lpData,
               LPDWORD lpcbData) {
  const DWORD room = lpcbData ? *lpcbData : 0;
  if (lpType) *lpType = value.type;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(value.data.size());
  *lpcbData = size;
  if (!lpData) return ERROR_SUCCESS;
  if (room < size) return ERROR_MORE_DATA;
  memcpy(lpData, value.data.data(), size);
  if (IsStringType(value.type) && size && value.data.back() != '\0' &&
      room > size)
    lpData[size] = 0;
  return ERROR_SUCCESS;
}

// Reads the store and finds the key a handle names; *key stays valid until
// the next call into the store.
LONG ReadKey(HKEY hKey, const RegKey** key) {
  std::string path;
  if (!KeyPath(hKey, &path)) return ERROR_INVALID_HANDLE;
  const RegDocument* doc;
  LONG result = mirvo::ReadRegStore(&doc);
  if (result != ERROR_SUCCESS) return result;
  *key = mirvo::FindKey(*doc, path);
  if (*key) return ERROR_SUCCESS;
  if (!path.empty()) return ERROR_KEY_DELETED;  // deleted since it was opened
  // The root always exists; without a key line it holds no values.
  static const RegKey kEmptyRoot;
  *key = &kEmptyRoot;
  return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!KeyPath(hKey, nullptr)) return ERROR_INVALID_HANDLE;
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    const RegKey* key;
    LONG result = ReadKey(hKey, &key);
    if (result != ERROR_SUCCESS) return result;
    const mirvo::RegValue* value =
        mirvo::FindValue(*key, lpValueName ? lpValueName : "");
    if (!value) {
      // Asked only for the size, Windows gives 0 for a missing value.
      if (lpcbData && !lpData) *lpcbData = 0;
      return ERROR_FILE_NOT_FOUND;
    }
    return CopyValue(*value, lpType, lpData, lpcbData);
  });
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                          LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!KeyPath(hKey, nullptr)) return ERROR_INVALID_HANDLE;
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
    return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    const RegKey* key;
    LONG result = ReadKey(hKey, &key);
    if (result != ERROR_SUCCESS) return result;
    if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const mirvo::RegValue& value = key->values[dwIndex];
    if (*lpcchValueName <= value.name.size()) return ERROR_MORE_DATA;
    memcpy(lpValueName, value.name.c_str(), value.name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(value.name.size());
    return CopyValue(value, lpType, lpData, lpcbData);
  });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  OpenKey* key = FindOpenKey(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  key->open = false;
  key->path.clear();
  return ERROR_SUCCESS;
}

VOID WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  *lpSystemTime = SYSTEMTIME{};
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  tzset();  // pick up TZ as it is now, as every reading on Windows would
  struct tm local;
  if (!localtime_r(&now.tv_sec, &local)) return;
  lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
  lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
  lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  static char program;  // its address stands for the program's image
  return lpModuleName ? nullptr : reinterpret_cast<HMODULE>(&program);
}
