// CRegistryKey owns one open registry key and writes text values through it.
//
// Calling sequence: construct (closed), Create, any number of SetValue, then
// Close or destruction. Create is called on a closed object.
//
// Errors: every call that can fail returns a CRegStatus, true on success,
// carrying the registry's error code otherwise. Nothing is thrown or
// printed. A failed Create leaves the object closed; a failed SetValue
// leaves the key open.
#pragma once

#include "platform/afx.h"

// The outcome of a registry call: true on success; otherwise the Windows
// error code says why.
class CRegStatus {
 public:
  explicit CRegStatus(LONG code) : m_code(code) {}
  explicit operator bool() const { return m_code == ERROR_SUCCESS; }
  LONG Code() const { return m_code; }

 private:
  LONG m_code;
};

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Creates the key `path` below the open key `root`, with every missing key
  // on the way, or opens it when it exists; the object then holds it. A key
  // the object held before is closed first. A null root fails with
  // ERROR_INVALID_HANDLE without calling the registry.
  CRegStatus Create(HKEY root, const CString& path);

  // Stores `data` with its terminating zero as the REG_SZ value `name`; an
  // empty name is the key's unnamed value. With no key open, fails with
  // ERROR_INVALID_HANDLE without calling the registry.
  CRegStatus SetValue(const CString& data, const CString& name);

  // Releases the key if one is open. Harmless on a closed object.
  void Close();

  // The open key, or null when closed.
  HKEY Handle() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};
