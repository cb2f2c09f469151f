/*
 * Keeps the window's handle beside the DC, since EndPaint and ReleaseDC both need it again in the
 * destructors.
 */
#include "dc.h"

#include "wnd.h"

CPaintDC::CPaintDC(CWnd* wnd) : CDC(nullptr), m_hWnd(wnd->m_hWnd) {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : CDC(::GetDC(wnd->m_hWnd)), m_hWnd(wnd->m_hWnd) {}

CClientDC::~CClientDC() {
  ::ReleaseDC(m_hWnd, m_hDC);
}
