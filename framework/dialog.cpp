#include "dialog.h"

#include "dc.h"
#include "win_app.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  return ::DialogBoxParamA(GetApp()->m_hInstance, MAKEINTRESOURCEA(m_templateId), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnPaint() {
  CPaintDC dc(this);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    reinterpret_cast<CDialog*>(lParam)->m_hWnd = hwnd;
    ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
  }
  // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet and get the defaults.
  auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!dialog) return FALSE;
  return dialog->OnMessage(message, wParam, lParam);
}

INT_PTR CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool command = message == WM_COMMAND;
  // A control's notification names the control in lParam; a command from a menu
  // (code 0) or an accelerator key (code 1) does not, and both find ON_COMMAND's row.
  const UINT code = command && lParam != 0 ? HIWORD(wParam) : 0;
  const UINT id = command ? LOWORD(wParam) : 0;
  if (const MessageMapEntry* entry = FindMessageEntry(message, code, id)) {
    LRESULT result = entry->handler(*this, wParam, lParam);
    // A dialog procedure answers WM_QUERYDRAGICON with its return value itself.
    if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
  }

  switch (message) {
    case WM_INITDIALOG: {
      BOOL focusFirstTabStop = OnInitDialog();
      // Our templates ask for no placement: open centred, as dialogs usually do.
      CenterWindow();
      if (!focusFirstTabStop) return FALSE;
      // Through the dialog manager, so that a push button taking the focus also
      // becomes the default button and Enter presses it (a plain TRUE return
      // skips that step under Wine).
      SendMessage(WM_NEXTDLGCTL,
                  reinterpret_cast<WPARAM>(::GetNextDlgTabItem(m_hWnd, nullptr, FALSE)), TRUE);
      return FALSE;
    }
    case WM_COMMAND:
      return OnCommand(id, code);
    case WM_HELP:
      SendMessage(WM_COMMAND, ID_HELP);
      return TRUE;
    case WM_NCDESTROY:
      if (GetApp()->m_pMainWnd == this) GetApp()->m_pMainWnd = nullptr;
      m_hWnd = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CDialog::OnCommand(UINT id, UINT code) {
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  // Commands the dialog does not handle go on to the application's map.
  return GetApp()->OnCmdMsg(id, code);
}

void CDialog::CenterWindow() {
  RECT window;
  ::GetWindowRect(m_hWnd, &window);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoA(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  int x = area.left + (area.right - area.left - (window.right - window.left)) / 2;
  int y = area.top + (area.bottom - area.top - (window.bottom - window.top)) / 2;
  // Keep the caption on the screen when the dialog is larger than the work area.
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
