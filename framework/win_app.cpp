#include "win_app.h"

#include "wnd.h"

namespace {
CWinApp* g_theApp = nullptr;

// The dialog box loops of the system hand each message to the thread's message
// filter hooks (IsDialogMessage calls them) before they handle it: this is how
// the application sees messages of a loop that it does not run. IsDialogMessage
// called from PreTranslateMessage calls back here, and must not be filtered again
// (it may pass a copy of the message: the flag, not the message, tells).
bool g_inMessageFilter = false;

LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam) {
  CWinApp* app = GetApp();  // none once the program is ending
  if (code == MSGF_DIALOGBOX && app && !g_inMessageFilter) {
    g_inMessageFilter = true;
    const BOOL handled = app->PreTranslateMessage(reinterpret_cast<MSG*>(lParam));
    g_inMessageFilter = false;
    if (handled) return TRUE;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The hook on this thread for the object's lifetime.
class CMessageFilterHook {
 public:
  CMessageFilterHook()
      : m_hook(::SetWindowsHookExA(WH_MSGFILTER, MessageFilterProc, nullptr,
                                   ::GetCurrentThreadId())) {}
  ~CMessageFilterHook() {
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
  }
  CMessageFilterHook(const CMessageFilterHook&) = delete;
  CMessageFilterHook& operator=(const CMessageFilterHook&) = delete;

 private:
  HHOOK m_hook;
};

}  // namespace

CWinApp::CWinApp() {
  g_theApp = this;
}

CWinApp::~CWinApp() {
  g_theApp = nullptr;
}

std::string CWinApp::LoadString(UINT id) const {
  char text[512];
  const int length = ::LoadStringA(m_hInstance, id, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  return m_pMainWnd && m_pMainWnd->PreTranslateMessage(msg);
}

CWinApp* GetApp() {
  return g_theApp;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CWinApp* app = GetApp();
  app->m_hInstance = instance;
  CMessageFilterHook messageFilter;
  // A dialog application runs its whole dialog inside InitInstance and returns
  // FALSE; this layer has no message pump to enter after it.
  app->InitInstance();
  return 0;
}
