/*
 * Runs the system's modeless Find dialog on one request structure, which Create fills from the
 * last search and KeepSearch reads back.
 */
#include "find_dialog.h"

#include "win_app.h"

const UINT g_findReplaceMessage = ::RegisterWindowMessageA(FINDMSGSTRINGA);

CFindReplaceDialog::CFindReplaceDialog() {
  m_request.lStructSize = sizeof m_request;
  m_request.lpstrFindWhat = m_findWhat;
  m_request.wFindWhatLen = kMaxFindBytes;
}

bool CFindReplaceDialog::Create(DWORD flags, const CWnd& owner) {
  m_request.hwndOwner = owner.m_hWnd;
  m_request.hInstance = GetApp()->m_hInstance;
  m_request.Flags = flags | (m_searchDown ? FR_DOWN : 0) | (m_matchCase ? FR_MATCHCASE : 0);
  m_hWnd = ::FindTextA(&m_request);
  return m_hWnd != nullptr;
}

void CFindReplaceDialog::KeepSearch() {
  // Without FR_FINDNEXT the message is no search, so the direction and case kept for the next
  // Create stay as they were.
  if (!FindNext()) return;
  m_searchDown = (m_request.Flags & FR_DOWN) != 0;
  m_matchCase = (m_request.Flags & FR_MATCHCASE) != 0;
}

BOOL CFindReplaceDialog::PreTranslateMessage(MSG* msg) {
  return m_hWnd && ::IsDialogMessageA(m_hWnd, msg);
}
