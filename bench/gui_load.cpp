// bench_gui_load QUENLARK_EXE LIBFILE LINES: times one load of LIBFILE in a
// fresh quenlark.exe, from outside the program. Starts it, presses "Open Lib",
// types the path into the file dialog, and starts the clock as it presses the
// dialog's Open button; the clock stops when the list holds LINES items and its
// horizontal extent is set. Prints
//   <load ms> <count> <extent> <ms until the file dialog's window was gone>
// on one line, then closes the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kOpenLibButton = 1001;
constexpr int kExitButton = 1002;
constexpr int kImportList = 1003;
// The file name edit box of the file dialogs (also inside the combo box of the older one).
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameCombo = 1148;
constexpr DWORD kStepTimeoutMs = 20000;
constexpr DWORD kLoadTimeoutMs = 600000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_gui_load: %s\n", what);
  std::exit(1);
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct Search {
  DWORD processId;
  HWND exclude;
  const char* caption;  // any caption when null
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || window == search->exclude || !IsWindowVisible(window) ||
      ClassOf(window) != "#32770") {
    return TRUE;
  }
  if (search->caption) {
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    if (std::string(text) != search->caption) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindDialog(DWORD processId, HWND exclude, const char* caption) {
  Search search{processId, exclude, caption, nullptr};
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <class Ready>
bool WaitUntil(Ready ready, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// Asks the program's thread; the answer comes only when its message loop runs,
// so while the load runs inside the button handler this waits for it.
bool Ask(HWND window, UINT message, DWORD_PTR* answer) {
  return SendMessageTimeoutA(window, message, 0, 0, SMTO_NORMAL, kLoadTimeoutMs, answer) != 0;
}

struct DialogWatch {
  HWND window;
  LARGE_INTEGER gone;
};

DWORD WINAPI WatchDialog(void* param) {
  auto* watch = static_cast<DialogWatch*>(param);
  const DWORD start = GetTickCount();
  while (IsWindow(watch->window)) {
    if (GetTickCount() - start > kLoadTimeoutMs) return 1;
    Sleep(1);
  }
  QueryPerformanceCounter(&watch->gone);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bench_gui_load QUENLARK_EXE LIBFILE LINES\n", stderr);
    return 2;
  }
  const std::string exe = argv[1];
  const std::string path = argv[2];
  const DWORD_PTR expected = std::strtoul(argv[3], nullptr, 10);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + exe + "\"";
  if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Fail("cannot start quenlark.exe");
  }
  WaitForInputIdle(process.hProcess, kStepTimeoutMs);
  HWND dialog = nullptr;
  if (!WaitUntil([&] { return (dialog = FindDialog(process.dwProcessId, nullptr, "quenlark")); },
                 kStepTimeoutMs)) {
    Fail("quenlark's dialog did not appear");
  }
  HWND list = GetDlgItem(dialog, kImportList);
  DWORD_PTR count = 0;
  if (!Ask(dialog, WM_NULL, &count)) Fail("quenlark does not answer");

  PostMessageA(GetDlgItem(dialog, kOpenLibButton), BM_CLICK, 0, 0);
  HWND fileDialog = nullptr, edit = nullptr, open = nullptr;
  const bool shown = WaitUntil(
      [&] {
        fileDialog = FindDialog(process.dwProcessId, dialog, nullptr);
        if (!fileDialog) return false;
        edit = GetDlgItem(fileDialog, kFileNameEdit);
        if (!edit)
          edit = FindWindowExA(GetDlgItem(fileDialog, kFileNameCombo), nullptr, "Edit", nullptr);
        open = GetDlgItem(fileDialog, IDOK);
        return edit && open && IsWindowVisible(edit);
      },
      kStepTimeoutMs);
  if (!shown) Fail("the file dialog did not appear");
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_NORMAL,
                      kStepTimeoutMs, &ignored);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  PostMessageA(open, BM_CLICK, 0, 0);
  // The Ask below waits while quenlark's thread is busy, so another thread
  // watches for the file dialog's window to go.
  DialogWatch watch{fileDialog, {}};
  HANDLE watcher = CreateThread(nullptr, 0, WatchDialog, &watch, 0, nullptr);
  DWORD_PTR extent = 0;
  for (;;) {
    if (!Ask(list, LB_GETCOUNT, &count)) Fail("the list did not answer");
    if (count == expected && Ask(list, LB_GETHORIZONTALEXTENT, &extent) && extent != 0) break;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if ((now.QuadPart - start.QuadPart) / frequency.QuadPart > kLoadTimeoutMs / 1000) {
      Fail("the list was not filled in time");
    }
    Sleep(1);
  }
  QueryPerformanceCounter(&end);
  if (watcher) WaitForSingleObject(watcher, kStepTimeoutMs);
  const LARGE_INTEGER dialogGone = watch.gone.QuadPart ? watch.gone : end;
  const auto ms = [&](const LARGE_INTEGER& at) {
    return 1000.0 * static_cast<double>(at.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
  };
  std::printf("%.2f %lu %lu %.2f\n", ms(end), static_cast<unsigned long>(count),
              static_cast<unsigned long>(extent), ms(dialogGone));

  // "Exit" ends the program; a program that hangs on is ended here.
  PostMessageA(GetDlgItem(dialog, kExitButton), BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.hProcess, kStepTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 255);
  }
  if (watcher) CloseHandle(watcher);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
