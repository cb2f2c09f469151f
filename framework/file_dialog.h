// The open-file dialog: the system's common item dialog (IFileOpenDialog), with the
// classic constructor's arguments and the path handed back as ANSI text.
#pragma once

#include <windows.h>

#include <string>

class CWnd;

class CFileDialog {
 public:
  // The most bytes GetPathName hands back.
  static constexpr int kMaxPathBytes = 258;

  // `flags`: of the OFN_ flags only OFN_FILEMUSTEXIST is honoured. `filter`: pairs of
  // "text|pattern|", ended by one more '|'. Without a parent the application's main
  // window owns the dialog and is disabled while it runs.
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = 0, const char* filter = nullptr, CWnd* parent = nullptr);
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK when the user chose a file, IDCANCEL when not (or the dialog could not be made).
  INT_PTR DoModal();

  // The chosen path in the ANSI code page. A path that has no exact ANSI form of at
  // most kMaxPathBytes bytes comes back empty: cutting or best-fit mapping it would
  // name a different file.
  std::string GetPathName() const;

 private:
  bool m_openFileDialog;
  std::wstring m_defaultExt;
  std::wstring m_fileName;
  DWORD m_flags;
  std::wstring m_filter;
  CWnd* m_pParentWnd;
  std::wstring m_path;
};
