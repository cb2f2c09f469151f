#include "wide_paths.h"

#include <sstream>

namespace {

constexpr int kOpenLib = 1001;
// The file name box of the common item dialog; the older dialog keeps it in the
// combo box with the other id.
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameCombo = 1148;

std::wstring Widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size);
  wide.resize(size - 1);
  return wide;
}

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

// A file of its own for one run, handed to the child as a standard handle.
HANDLE InheritableTempFile(std::wstring* path) {
  wchar_t dir[MAX_PATH];
  wchar_t name[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"qcp", 0, name)) {
    return INVALID_HANDLE_VALUE;
  }
  *path = name;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads the file and deletes it.
std::string TakeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(file);
  }
  DeleteFileW(path.c_str());
  return bytes;
}

}  // namespace

std::wstring CodePageFixture(const std::wstring& relative) {
  std::wstring dir = Widen(Config().fixturesDir);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir + L"code-pages\\" + relative;
}

bool WaitForOwnedFileDialog(const Quenlark& app, FileDialog* dialog) {
  return WaitUntil([&] {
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
  SendMessageTimeoutW(dialog.fileName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                      SMTO_NORMAL, kTimeoutMs, &result);
  ClickButton(dialog.openButton);
  // The load runs in the button's handler once the dialog has closed; the
  // program answers again when it is done or waits in its error box.
  if (!WaitUntil([&] { return !IsWindow(dialog.window); })) return false;
  return app.Responds(kLoadTimeoutMs);
}

bool RunDumpWide(const std::wstring& path, DumpOutput* output) {
  std::wstring outPath, errPath;
  HANDLE out = InheritableTempFile(&outPath);
  HANDLE err = InheritableTempFile(&errPath);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  const std::wstring dumpExe = Widen(Config().dumpExe);
  std::wstring commandLine = L"\"" + dumpExe + L"\" \"" + path + L"\"";
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(dumpExe.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  bool ended = false;
  if (started) {
    ended = WaitForSingleObject(process.hProcess, kTimeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 255);
    GetExitCodeProcess(process.hProcess, &output->exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  output->lines.clear();
  std::istringstream lines(TakeFile(outPath));
  for (std::string line; std::getline(lines, line);) output->lines.push_back(line);
  output->error = TakeFile(errPath);
  while (!output->error.empty() && (output->error.back() == '\n' || output->error.back() == '\r'))
    output->error.pop_back();
  TakeMessage(output);
  return ended;
}
