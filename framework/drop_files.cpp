#include "drop_files.h"

#include "code_page.h"
#include "file_dialog.h"

std::string CDropFiles::GetPathName(UINT index) const {
  const UINT length = GetFileNameLength(index);
  if (length == 0) return {};
  std::wstring path(length + 1, L'\0');
  const UINT copied = GetFileName(index, &path[0], length + 1);
  if (copied == 0 || copied > length) return {};
  path.resize(copied);
  // The code page's number: UTF-8 (65001) takes other conversion flags than the rest.
  return PathInCodePage(path, ::GetACP(), CFileDialog::kMaxPathBytes);
}
