// The system's modeless Find dialog (FindText), as Notepad shows it. It tells
// its owner what the user asked for by sending g_findReplaceMessage; the
// owner's handler asks the object whether it sent it (IsNotifier). The object holds the
// dialog's request and text, so it must outlive the window; after the window
// has closed it keeps the last Find Next's search.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "wnd.h"

// The message the dialog sends its owner, numbered at run time.
extern const UINT g_findReplaceMessage;

class CFindReplaceDialog : public CWnd {
 public:
  // The longest text it takes, with its terminating zero: a whole line.
  static constexpr WORD kMaxFindBytes = 1032;

  CFindReplaceDialog();
  CFindReplaceDialog(const CFindReplaceDialog&) = delete;
  CFindReplaceDialog& operator=(const CFindReplaceDialog&) = delete;

  // Shows the dialog owned by `owner`, with the FR_ flags `flags` and, from the
  // last search, its text, direction and case (down and any case at first).
  // False when the system could not make it.
  bool Create(DWORD flags, const CWnd& owner);

  // Whether this dialog sent g_findReplaceMessage with this lParam. Any
  // program may send a registered message: its lParam is compared, never read.
  bool IsNotifier(LPARAM lParam) const { return lParam == reinterpret_cast<LPARAM>(&m_request); }
  // What the last message asked: to find the next match, or to close.
  bool FindNext() const { return (m_request.Flags & FR_FINDNEXT) != 0; }
  bool IsTerminating() const { return (m_request.Flags & FR_DIALOGTERM) != 0; }
  // Called on each of its messages: a Find Next's direction and case become
  // the last search's. The flags are no record of them: the system's dialog
  // clears them as it closes, after its last message (Wine does so when its
  // text box loses the focus).
  void KeepSearch();
  // The search as the last Find Next asked for it (down and any case before one).
  std::string GetFindString() const { return m_findWhat; }
  bool MatchCase() const { return m_matchCase; }
  bool SearchDown() const { return m_searchDown; }

  // Tab, Enter, Esc and the access keys for the dialog's controls: a modeless
  // dialog gets them only when the loop that takes its messages asks it.
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  FINDREPLACEA m_request{};
  char m_findWhat[kMaxFindBytes] = "";
  bool m_searchDown = true;
  bool m_matchCase = false;
};
