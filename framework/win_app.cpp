#include "win_app.h"

namespace {
CWinApp* g_theApp = nullptr;
}

CWinApp::CWinApp() {
  g_theApp = this;
}

CWinApp::~CWinApp() {
  g_theApp = nullptr;
}

CWinApp* GetApp() {
  return g_theApp;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CWinApp* app = GetApp();
  app->m_hInstance = instance;
  // A dialog application runs its whole dialog inside InitInstance and returns
  // FALSE; this layer has no message pump to enter after it.
  app->InitInstance();
  return 0;
}
