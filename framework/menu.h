// Menus: one loaded from the program's resources, destroyed with its object,
// and a popup of it, which that menu owns.
#pragma once

#include <windows.h>

class CWnd;

class CPopupMenu {
 public:
  explicit CPopupMenu(HMENU menu) : m_hMenu(menu) {}

  // `flags`: MF_ENABLED or MF_GRAYED, with MF_BYCOMMAND. Returns the item's
  // state before, or -1 when there is no such item.
  UINT EnableMenuItem(UINT id, UINT flags) { return ::EnableMenuItem(m_hMenu, id, flags); }
  // Shows the menu at a point on the screen until the user chooses or leaves;
  // a chosen item is sent to `owner` as a WM_COMMAND.
  BOOL TrackPopupMenu(UINT flags, int x, int y, const CWnd& owner) const;

  HMENU m_hMenu;
};

class CMenuResource {
 public:
  // The menu resource `id` of the program (null when it has none).
  explicit CMenuResource(UINT id);
  ~CMenuResource() {
    if (m_hMenu) ::DestroyMenu(m_hMenu);
  }
  CMenuResource(const CMenuResource&) = delete;
  CMenuResource& operator=(const CMenuResource&) = delete;

  // The popup at `position` (its menu null when there is none).
  CPopupMenu GetSubMenu(int position) const { return CPopupMenu(::GetSubMenu(m_hMenu, position)); }

 private:
  HMENU m_hMenu;
};
