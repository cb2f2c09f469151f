/*
 * Shows the system's open or save dialog and keeps the chosen path as wide text until it is asked
 * for in the ANSI code page. The constructor widens its text arguments; DoModal starts COM, sets
 * up and shows the dialog and stores the path; GetPathName converts that path on each call. Small
 * owner classes give back COM, interfaces and text when DoModal leaves, so its early returns need
 * no cleanup of their own.
 */
#include "file_dialog.h"

#include <shobjidl.h>

#include <vector>

#include "code_page.h"
#include "win_app.h"
#include "wnd.h"

namespace {

std::wstring Widen(const char* text) {
  if (!text || !*text) return {};
  // With -1 the count includes the terminating zero: "txt" gives 4, and the last resize trims it
  // to 3. A count of 0 means the conversion failed.
  int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(length, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(length - 1);
  return wide;
}

// COM for the length of one DoModal.
class CComApartment {
 public:
  CComApartment()
      : m_ok(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~CComApartment() {
    // S_FALSE, for a thread already initialised, also counts as success and needs its own
    // CoUninitialize; a failed call must not be balanced.
    if (m_ok) ::CoUninitialize();
  }
  CComApartment(const CComApartment&) = delete;
  CComApartment& operator=(const CComApartment&) = delete;
  bool ok() const { return m_ok; }

 private:
  bool m_ok;
};

// Releases the interface it holds.
template <class T>
class CComRef {
 public:
  CComRef() = default;
  ~CComRef() {
    if (m_p) m_p->Release();
  }
  CComRef(const CComRef&) = delete;
  CComRef& operator=(const CComRef&) = delete;
  T* operator->() const { return m_p; }
  T** Out() { return &m_p; }
  void** OutVoid() { return reinterpret_cast<void**>(&m_p); }

 private:
  T* m_p = nullptr;
};

// Owns the text that IShellItem::GetDisplayName hands out.
class CCoTaskText {
 public:
  CCoTaskText() = default;
  ~CCoTaskText() { ::CoTaskMemFree(m_text); }
  CCoTaskText(const CCoTaskText&) = delete;
  CCoTaskText& operator=(const CCoTaskText&) = delete;
  const wchar_t* get() const { return m_text; }
  wchar_t** Out() { return &m_text; }

 private:
  wchar_t* m_text = nullptr;
};

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : m_openFileDialog(openFileDialog != FALSE),
      m_defaultExt(Widen(defaultExt)),
      m_fileName(Widen(fileName)),
      m_flags(flags),
      m_filter(Widen(filter)),
      m_pParentWnd(parent) {}

INT_PTR CFileDialog::DoModal() {
  m_path.clear();
  // Declared before the interface holders, so it is destroyed after them and COM stays up until
  // they have released.
  CComApartment com;
  if (!com.ok()) return IDCANCEL;

  CComRef<IFileDialog> dialog;
  if (FAILED(::CoCreateInstance(m_openFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog,
                                nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                dialog.OutVoid()))) {
    return IDCANCEL;
  }

  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM;
  if (m_flags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);

  // "text|pattern|text|pattern||" becomes pairs pointing into a copy split at each '|'.
  std::wstring filter = m_filter;
  // The specs point into `filter`, so it must not be resized or reassigned before SetFileTypes.
  // For "Text|*.txt||" the bars at 4 and 10 become zeros, start moves to 11, and the bar found
  // there ends the loop.
  std::vector<COMDLG_FILTERSPEC> specs;
  for (size_t start = 0; start < filter.size();) {
    size_t textEnd = filter.find(L'|', start);
    if (textEnd == std::wstring::npos || textEnd == start) break;
    size_t patternEnd = filter.find(L'|', textEnd + 1);
    if (patternEnd == std::wstring::npos) break;
    filter[textEnd] = L'\0';
    filter[patternEnd] = L'\0';
    specs.push_back({&filter[start], &filter[textEnd + 1]});
    start = patternEnd + 1;
  }
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (!m_defaultExt.empty()) dialog->SetDefaultExtension(m_defaultExt.c_str());
  if (!m_fileName.empty()) dialog->SetFileName(m_fileName.c_str());

  CWnd* owner = m_pParentWnd ? m_pParentWnd : GetApp()->m_pMainWnd;
  // Show reports a cancel as a failure too, so closing the dialog ends here with m_path still
  // empty.
  if (FAILED(dialog->Show(owner ? owner->m_hWnd : nullptr))) return IDCANCEL;

  CComRef<IShellItem> item;
  CCoTaskText path;
  if (FAILED(dialog->GetResult(item.Out())) ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.Out()))) {
    return IDCANCEL;
  }
  m_path = path.get();
  return IDOK;
}

std::string CFileDialog::GetPathName() const {
  // The code page's number: UTF-8 (65001) takes other conversion flags than the rest.
  return PathInCodePage(m_path, ::GetACP(), kMaxPathBytes);
}
