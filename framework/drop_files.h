// The files of one drop (WM_DROPFILES), released when the object goes.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

class CDropFiles {
 public:
  explicit CDropFiles(HDROP drop) : m_drop(drop) {}
  ~CDropFiles() { ::DragFinish(m_drop); }
  CDropFiles(const CDropFiles&) = delete;
  CDropFiles& operator=(const CDropFiles&) = delete;

  UINT GetFileCount() const { return ::DragQueryFileW(m_drop, 0xFFFFFFFF, nullptr, 0); }
  // The length of a file's path, in characters, without its terminating zero.
  UINT GetFileNameLength(UINT index) const { return ::DragQueryFileW(m_drop, index, nullptr, 0); }
  // Copies a file's path and a terminating zero into `buffer` of `size` characters.
  UINT GetFileName(UINT index, wchar_t* buffer, UINT size) const {
    return ::DragQueryFileW(m_drop, index, buffer, size);
  }

  // A file's path in the ANSI code page by the open-file dialog's rule: empty
  // when it has no exact ANSI form of at most CFileDialog::kMaxPathBytes bytes.
  std::string GetPathName(UINT index) const;

 private:
  HDROP m_drop;
};
