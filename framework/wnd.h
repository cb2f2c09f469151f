// A window: the handle and thin wrappers over the calls the application makes on it.
// The object does not own the window; it is bound to one by Attach or by a dialog.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include "message_map.h"

class CDataExchange;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  void Detach() { m_hWnd = nullptr; }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsChild(HWND window) const { return ::IsChild(m_hWnd, window); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  BOOL ClientToScreen(POINT* point) const { return ::ClientToScreen(m_hWnd, point); }
  BOOL ScreenToClient(POINT* point) const { return ::ScreenToClient(m_hWnd, point); }
  int GetWindowText(char* buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  HICON SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  void SetRedraw(BOOL redraw) { SendMessage(WM_SETREDRAW, redraw); }
  BOOL Invalidate() { return ::InvalidateRect(m_hWnd, nullptr, TRUE); }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  int MessageBox(const char* text, const char* caption, UINT type) const {
    return ::MessageBoxA(m_hWnd, text, caption, type);
  }
  // Files dropped on the window arrive as WM_DROPFILES.
  void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }
  // A key that `accelerators` names becomes a WM_COMMAND sent to this window.
  int TranslateAccelerator(HACCEL accelerators, MSG* msg) {
    return ::TranslateAcceleratorA(m_hWnd, accelerators, msg);
  }

  // Sees a message of this window's thread before the modal loop that took it
  // handles it; TRUE when it was handled here. See CWinApp::PreTranslateMessage.
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }

  // Binds controls to members (and, in general, moves data between them).
  virtual void DoDataExchange(CDataExchange* pDX);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  HWND m_hWnd = nullptr;
};

// Turns a window's drawing off for the object's lifetime, then on again, and has
// the window redrawn once.
class CRedrawSuspended {
 public:
  explicit CRedrawSuspended(CWnd& wnd) : m_wnd(wnd) { m_wnd.SetRedraw(FALSE); }
  ~CRedrawSuspended() {
    m_wnd.SetRedraw(TRUE);
    m_wnd.Invalidate();
  }
  CRedrawSuspended(const CRedrawSuspended&) = delete;
  CRedrawSuspended& operator=(const CRedrawSuspended&) = delete;

 private:
  CWnd& m_wnd;
};
