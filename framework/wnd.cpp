/*
 * Runs a window's data exchange through its DoDataExchange override and attaches controls that
 * have no handle yet.
 */
#include "wnd.h"

#include "data_exchange.h"

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  if (!control.m_hWnd) control.Attach(pDX->m_pDlgWnd->GetDlgItem(id));
}
