// The main dialog: the import list, "Open Lib" and "Exit"; the list's lines
// copied, searched with the Find dialog, and a library dropped on the window.
#pragma once

#include <string>

#include "framework.h"

class CquenlarkDlg : public CDialog {
 public:
  explicit CquenlarkDlg(CWnd* parent = nullptr);

  const MessageMapEntry* GetMessageMap() const override { return kMessageMap; }
  // The Find dialog's keys, then the list's keys.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnExit();
  void OnOpenLib();
  void OnDropFiles(HDROP drop);
  void OnContextMenu(HWND window, POINT point);
  void OnEditCopy();
  void OnEditCopyAll();
  void OnEditFind();
  void OnEditRepeat();
  LRESULT OnFindReplace(WPARAM wParam, LPARAM lParam);

 private:
  // Empties the list and fills it with the library's lines; a failure is shown
  // in an error box, with the lines read before it kept.
  void OpenLibrary(const std::string& path);
  // Sets the list's horizontal scroll range to its widest line.
  void UpdateHorizontalExtent();
  // Puts `count` lines from `first` on on the clipboard, or says it could not.
  void CopyLines(int first, int count);
  // Selects the next line holding the last search's text, or says none does.
  void FindNextLine();
  // Where the list's menu opens when the keyboard asks for it: below the
  // selected line if it is in view, else at the list's top left; on the screen.
  POINT MenuPointForKeyboard() const;
  // A message box with the dialog's caption and the information icon.
  void ShowInformation(const CWnd& owner, const std::string& text) const;

  static const MessageMapEntry kMessageMap[];

  HICON m_appIcon;        // a shared resource icon: never destroyed
  HACCEL m_accelerators;  // freed by the system when the program ends
  CListBox m_importList;
  CFindReplaceDialog m_findDialog;  // its window while open; the last search always
};
