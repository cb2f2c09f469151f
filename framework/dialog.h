// A modal dialog made from a template. The dialog procedure finds the object
// through the window's user data (set from the creation parameter) and gives each
// message first to the object's message map, then to the dialog defaults below.
#pragma once

#include <windows.h>

#include "wnd.h"

class CDialog : public CWnd {
 public:
  CDialog(UINT templateId, CWnd* parent);

  // Runs the dialog until EndDialog; returns its result, or -1 when it could not be made.
  INT_PTR DoModal();
  BOOL EndDialog(int result) { return ::EndDialog(m_hWnd, result); }

 protected:
  // Binds the controls (DoDataExchange). TRUE puts the focus on the first tab stop.
  virtual BOOL OnInitDialog();
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The dialog's own painting: the background, nothing else.
  void OnPaint();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnCommand(UINT id, UINT code);
  void CenterWindow();

  UINT m_templateId;
  CWnd* m_pParentWnd;
};
