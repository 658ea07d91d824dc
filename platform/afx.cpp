/*
 * Each application object records itself in one process-wide pointer when constructed, and
 * AfxWinInit fills in whichever object that pointer names.
 */
#include "afx.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
  g_app = this;
}

CWinApp::~CWinApp() {
  // Only the recorded object clears it, so a newer object stays recorded.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/,
                LPSTR lpCmdLine, int nCmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app || !hInstance || !lpCmdLine) return FALSE;
  app->m_hInstance = hInstance;
  app->m_lpCmdLine = lpCmdLine;
  app->m_nCmdShow = nCmdShow;
  return TRUE;
}
