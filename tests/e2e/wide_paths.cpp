#include "wide_paths.h"

namespace {

constexpr int kOpenLib = 1001;
// The file name box of the common item dialog; the older dialog keeps it in the
// combo box with the other id.
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameCombo = 1148;

struct OwnedSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchOwned(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<OwnedSearch*>(param);
  if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != "#32770") return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::wstring CodePageFixture(const std::wstring& relative) {
  std::wstring dir = Widen(Config().fixturesDir);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir + L"code-pages\\" + relative;
}

bool WaitForOwnedFileDialog(const Quenlark& app, FileDialog* dialog) {
  return WaitUntil("the file dialog owned by the main dialog, with its file name box", [&] {
    *dialog = FileDialog{};
    OwnedSearch search{app.Dialog(), nullptr};
    EnumWindows(MatchOwned, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    HWND edit = GetDlgItem(search.found, kFileNameEdit);
    if (!edit) {
      edit = FindWindowExW(GetDlgItem(search.found, kFileNameCombo), nullptr, L"Edit", nullptr);
    }
    HWND open = GetDlgItem(search.found, IDOK);
    HWND cancel = GetDlgItem(search.found, IDCANCEL);
    if (!edit || !open || !cancel || !IsWindowVisible(edit)) return false;
    *dialog = FileDialog{search.found, edit, open, cancel};
    return true;
  });
}

bool OpenLibraryWide(Quenlark& app, const std::wstring& path) {
  ClickButton(app.Control(kOpenLib));
  FileDialog dialog;
  if (!WaitForOwnedFileDialog(app, &dialog)) return false;
  DWORD_PTR result = 0;
  SendWide(dialog.fileName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), &result,
           "the file dialog's file name box to take the path");
  ClickButton(dialog.openButton);
  // The load runs in the button's handler once the dialog has closed; the
  // program answers again when it is done or waits in its error box.
  if (!WaitUntil("the file dialog to close", [&] { return !IsWindow(dialog.window); })) {
    return false;
  }
  return app.Responds(LoadTimeoutMs());
}
