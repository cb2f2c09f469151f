// A list box control: one message per method, results unchanged.
#pragma once

#include <windows.h>

#include "wnd.h"

class CListBox : public CWnd {
 public:
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int AddString(const char* text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
  // At least the length of an item's text, without its terminating zero: for
  // ANSI text on double-byte code pages it may be more than the text.
  int GetTextLen(int index) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, index)); }
  // Copies an item's text and a terminating zero and returns the text's length;
  // `buffer` holds GetTextLen + 1 bytes.
  int GetText(int index, char* buffer) const {
    return static_cast<int>(SendMessage(LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer)));
  }
  void SetHorizontalExtent(int extent) { SendMessage(LB_SETHORIZONTALEXTENT, extent); }
};
