#include "registry_key.h"

CRegistryKey::~CRegistryKey() { Close(); }

CRegStatus CRegistryKey::Create(HKEY root, const CString& path) {
  Close();  // the object never holds more than one key
  if (!root) return CRegStatus(ERROR_INVALID_HANDLE);
  HKEY key = nullptr;
  LONG result = RegCreateKeyA(root, path, &key);
  if (result == ERROR_SUCCESS) m_hKey = key;
  return CRegStatus(result);
}

CRegStatus CRegistryKey::SetValue(const CString& data, const CString& name) {
  if (!m_hKey) return CRegStatus(ERROR_INVALID_HANDLE);
  return CRegStatus(
      RegSetValueExA(m_hKey, name, 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(data)),
                     static_cast<DWORD>(data.GetLength() + 1)));
}

void CRegistryKey::Close() {
  if (!m_hKey) return;
  RegCloseKey(m_hKey);
  m_hKey = nullptr;
}
