#include "clipboard.h"

#include <cstring>

#include "code_page.h"
#include "wnd.h"

namespace {

// Up to a fifth of a second in all.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 20;

// Hands a copy of `bytes` bytes at `data` to the clipboard in `format`.
bool SetCopy(CClipboard& clipboard, UINT format, const void* data, size_t bytes) {
  CGlobalMemory memory(bytes);
  if (!memory.Get()) return false;
  void* target = memory.Lock();
  if (!target) return false;
  std::memcpy(target, data, bytes);
  memory.Unlock();
  if (!clipboard.SetData(format, memory.Get())) return false;
  memory.Release();
  return true;
}

}  // namespace

CClipboard::CClipboard(const CWnd& owner) {
  Open(owner);
}

void CClipboard::Open(const CWnd& owner) {
  if (!m_open) m_open = ::OpenClipboard(owner.m_hWnd) != FALSE;
}

bool SetClipboardText(const CWnd& owner, const std::string& text, UINT codePage) {
  // Converted before the clipboard is opened, so that it is held open briefly.
  const std::wstring wide = WideFromCodePage(text, codePage);
  if (wide.empty() && !text.empty()) return false;
  CClipboard clipboard(owner);
  // Another program may be reading it just now (clipboard viewers and managers
  // read every change): wait for it a little, as a person would not notice.
  for (int attempt = 1; attempt < kOpenAttempts && !clipboard.IsOpen(); ++attempt) {
    ::Sleep(kOpenRetryMs);
    clipboard.Open(owner);
  }
  if (!clipboard.IsOpen() || !clipboard.Empty()) return false;
  // Each with its terminating zero.
  return SetCopy(clipboard, CF_TEXT, text.c_str(), text.size() + 1) &&
         SetCopy(clipboard, CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}
