/*
 * Shows popups and loads menus, the latter through GetApp(), so only while the application object
 * exists.
 */
#include "menu.h"

#include "win_app.h"
#include "wnd.h"

BOOL CPopupMenu::TrackPopupMenu(UINT flags, int x, int y, const CWnd& owner) const {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner.m_hWnd, nullptr);
}

CMenuResource::CMenuResource(UINT id)
    : m_hMenu(::LoadMenuA(GetApp()->m_hInstance, MAKEINTRESOURCEA(id))) {}
