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
  // A resource's accelerator table: the system frees it when the program ends.
  HACCEL LoadAccelerators(UINT id) const {
    return ::LoadAcceleratorsA(m_hInstance, MAKEINTRESOURCEA(id));
  }
  // The text of a string resource (empty when there is none).
  std::string LoadString(UINT id) const;

  // Every message that a dialog box's modal loop on this thread takes (the
  // main dialog's, a message box's, the file dialog's) comes here first; TRUE
  // when it was handled and the loop must let it go. The main window sees it
  // through its own PreTranslateMessage.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // The help command's handler. quenlark ships no help file, so there is nothing to show.
  void OnHelp() {}

  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;

 private:
  std::string m_registryKey;
};

// The one application object.
CWinApp* GetApp();
