#include "application.h"

#include "main_dialog.h"

CquenlarkApp g_app;

const MessageMapEntry CquenlarkApp::kMessageMap[] = {
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp),
    MESSAGE_MAP_END,
};

BOOL CquenlarkApp::InitInstance() {
  CWinApp::InitInstance();
  SetRegistryKey("Local AppWizard-Generated Applications");

  {
    CquenlarkDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // Cleared on the window's destruction, but not when the dialog never opened.
    m_pMainWnd = nullptr;
  }

  // The dialog has closed: end the application rather than start a message pump.
  return FALSE;
}
