// The clipboard: open for an object's lifetime, and memory handed to it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

class CWnd;

// Movable global memory, freed with the object unless handed on with Release.
class CGlobalMemory {
 public:
  explicit CGlobalMemory(SIZE_T bytes) : m_handle(::GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~CGlobalMemory() {
    if (m_handle) ::GlobalFree(m_handle);
  }
  CGlobalMemory(const CGlobalMemory&) = delete;
  CGlobalMemory& operator=(const CGlobalMemory&) = delete;

  HGLOBAL Get() const { return m_handle; }
  void* Lock() { return ::GlobalLock(m_handle); }
  BOOL Unlock() { return ::GlobalUnlock(m_handle); }
  // The memory is someone else's now (the clipboard's); the object forgets it.
  HGLOBAL Release() {
    HGLOBAL handle = m_handle;
    m_handle = nullptr;
    return handle;
  }

 private:
  HGLOBAL m_handle;
};

// The clipboard, opened for `owner` while the object lives.
class CClipboard {
 public:
  explicit CClipboard(const CWnd& owner);
  ~CClipboard() {
    if (m_open) ::CloseClipboard();
  }
  CClipboard(const CClipboard&) = delete;
  CClipboard& operator=(const CClipboard&) = delete;

  // False when another program held the clipboard open.
  bool IsOpen() const { return m_open; }
  // Tries again to open it, when it is not open yet.
  void Open(const CWnd& owner);
  // Empties it and makes the owner the clipboard's owner.
  BOOL Empty() { return ::EmptyClipboard(); }
  // On success the clipboard owns `data`.
  HANDLE SetData(UINT format, HGLOBAL data) { return ::SetClipboardData(format, data); }

 private:
  bool m_open = false;
};

// Replaces what the clipboard holds with `text`, bytes of the ANSI code page
// `codePage`: as CF_TEXT, those bytes, and as CF_UNICODETEXT, their Unicode
// form. False when the clipboard cannot be opened or the memory not had.
bool SetClipboardText(const CWnd& owner, const std::string& text, UINT codePage);
