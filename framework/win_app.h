// The application object: one per program, constructed as a static object. The
// layer's WinMain hands it the instance and runs its InitInstance.
#pragma once

#include <windows.h>

#include <string>

#include "message_map.h"

class CWnd;

// The help command, sent when the user presses F1.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
 public:
  CWinApp();
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Runs the program; when it returns, the program ends.
  virtual BOOL InitInstance() { return TRUE; }

  // Names the settings store. Nothing here reads or writes settings.
  void SetRegistryKey(const char* company) { m_registryKey = company; }

  HICON LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }

  // The help command's handler. quenlark ships no help file, so there is nothing to show.
  void OnHelp() {}

  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;

 private:
  std::string m_registryKey;
};

// The one application object.
CWinApp* GetApp();
