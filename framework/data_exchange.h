// Data exchange between a dialog and its members: DoDataExchange runs with an
// exchange object that says the direction; DDX_ functions do one control each.
#pragma once

#include <windows.h>

class CWnd;

class CDataExchange {
 public:
  CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
      : m_pDlgWnd(dlgWnd), m_bSaveAndValidate(saveAndValidate) {}

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

// Binds `control` to the dialog's control `id`, the first time it runs.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
