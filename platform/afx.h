// Our stand-in for the little of the application framework the tool uses:
// the text class, the application object and the framework's start.
#pragma once

#include <string>

#include "win32.h"

// 8-bit, zero-terminated text. A null pointer makes the empty text.
class CString {
 public:
  CString() = default;
  CString(LPCSTR text)
      : m_text(text ? text : "") {}  // NOLINT: as the framework's

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  operator LPCSTR() const { return m_text.c_str(); }

 private:
  std::string m_text;
};

// The application object. One lives for the whole process, constructed
// before main runs; AfxWinInit fills it in.
class CWinApp {
 public:
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  LPCSTR m_pszAppName;
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = 0;
};

// The application object, or null when there is none.
CWinApp* AfxGetApp();

// Starts the framework: fills in the application object with the program's
// instance, command line and show state. Returns FALSE, and changes nothing,
// when there is no application object, no instance or no command line.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                int nCmdShow);
