// bench_gui_list QUENLARK_EXE LIBFILE LINES RUNS: times the list's copy and find
// in a running quenlark.exe, from outside the program. Starts it and loads
// LIBFILE through its file dialog; then RUNS times:
//   copy     Ctrl+Shift+C pressed (real keys) until quenlark has closed the
//            clipboard again, holding all LINES lines (checked after the clock);
//   missing  "Find Next" clicked in the Find dialog for a name in no line until
//            the "Cannot find" box shows: every line read and compared;
//   last     the same for the list's last line, from no line chosen, until the
//            list answers with that line selected.
// Prints one line per run: <copy ms> <missing ms> <last ms> <lines copied>.
#include <windows.h>

#include <dlgs.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kOpenLibButton = 1001;
constexpr int kExitButton = 1002;
constexpr int kImportList = 1003;
// The file name edit box of the file dialogs (also inside the combo box of the older one).
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameCombo = 1148;
constexpr DWORD kStepTimeoutMs = 20000;
constexpr DWORD kLoadTimeoutMs = 600000;
const wchar_t kBenchText[] = L"bench_gui_list";

// What the program is at, for a run that hangs (QUENLARK_BENCH_VERBOSE=1).
void Progress(const char* what) {
  if (std::getenv("QUENLARK_BENCH_VERBOSE")) std::fprintf(stderr, "bench_gui_list: %s\n", what);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_gui_list: %s\n", what);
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
  bool findDialog;      // only a dialog with the Find dialog's direction buttons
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
  if (search->findDialog && !GetDlgItem(window, rad2)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindDialog(DWORD processId, HWND exclude, const char* caption, bool findDialog = false) {
  Search search{processId, exclude, caption, findDialog, nullptr};
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <class Ready>
bool WaitUntil(Ready ready, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(0);
  }
  return true;
}

// Asks the program's thread; the answer comes only when its message loop runs,
// so while a command runs inside its handler this waits for it.
bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer) {
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kLoadTimeoutMs,
                             answer) != 0;
}

INPUT KeyInput(WORD key, bool release) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Real keys: pressed in order, released in reverse.
void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) inputs.push_back(KeyInput(key, false));
  for (auto key = keys.end(); key != keys.begin();) inputs.push_back(KeyInput(*--key, true));
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void PutOnClipboard(const wchar_t* text) {
  if (!OpenClipboard(nullptr)) Fail("cannot open the clipboard");
  EmptyClipboard();
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  memcpy(GlobalLock(memory), text, bytes);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// The lines on the clipboard as Unicode text: its CR LF pairs plus one.
size_t ClipboardLines() {
  size_t lines = 0;
  if (!OpenClipboard(nullptr)) Fail("cannot open the clipboard to read it");
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    const wchar_t* text = static_cast<const wchar_t*>(GlobalLock(data));
    if (text && *text) {
      lines = 1;
      for (const wchar_t* c = text; *c; ++c) {
        if (c[0] == L'\r' && c[1] == L'\n') ++lines;
      }
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  return lines;
}

class Clock {
 public:
  Clock() {
    QueryPerformanceFrequency(&m_frequency);
    QueryPerformanceCounter(&m_start);
  }
  double Ms() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - m_start.QuadPart) /
           static_cast<double>(m_frequency.QuadPart);
  }

 private:
  LARGE_INTEGER m_frequency;
  LARGE_INTEGER m_start;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: bench_gui_list QUENLARK_EXE LIBFILE LINES RUNS\n", stderr);
    return 2;
  }
  const std::string exe = argv[1];
  const std::string path = argv[2];
  const DWORD_PTR expected = std::strtoul(argv[3], nullptr, 10);
  const int runs = std::atoi(argv[4]);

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
  DWORD_PTR answer = 0;

  // The load, as bench_gui_load does it (untimed).
  PostMessageA(GetDlgItem(dialog, kOpenLibButton), BM_CLICK, 0, 0);
  HWND fileDialog = nullptr, edit = nullptr, open = nullptr;
  if (!WaitUntil(
          [&] {
            fileDialog = FindDialog(process.dwProcessId, dialog, nullptr);
            if (!fileDialog) return false;
            edit = GetDlgItem(fileDialog, kFileNameEdit);
            if (!edit)
              edit =
                  FindWindowExA(GetDlgItem(fileDialog, kFileNameCombo), nullptr, "Edit", nullptr);
            open = GetDlgItem(fileDialog, IDOK);
            return edit && open && IsWindowVisible(edit);
          },
          kStepTimeoutMs)) {
    Fail("the file dialog did not appear");
  }
  Ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), &answer);
  PostMessageA(open, BM_CLICK, 0, 0);
  if (!WaitUntil([&] { return Ask(list, LB_GETCOUNT, 0, 0, &answer) && answer == expected; },
                 kLoadTimeoutMs)) {
    Fail("the list was not filled in time");
  }

  // The list's last line, to be found last. Read as UTF-16: Wine's narrow
  // cross-process reads use fixed-size buffers of their own.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(list, LB_GETTEXTLEN, expected - 1, 0, SMTO_NORMAL, kStepTimeoutMs, &length);
  std::wstring lastLine(length + 1, L'\0');
  SendMessageTimeoutW(list, LB_GETTEXT, expected - 1, reinterpret_cast<LPARAM>(&lastLine[0]),
                      SMTO_NORMAL, kStepTimeoutMs, &answer);
  lastLine.resize(answer);
  Progress("loaded");

  SetForegroundWindow(dialog);
  if (!WaitUntil([&] { return GetForegroundWindow() == dialog; }, kStepTimeoutMs)) {
    Fail("quenlark did not come to the front");
  }
  PressKeys({VK_CONTROL, 'F'});
  HWND find = nullptr;
  if (!WaitUntil([&] { return (find = FindDialog(process.dwProcessId, dialog, nullptr, true)); },
                 kStepTimeoutMs)) {
    Fail("the Find dialog did not appear");
  }
  // Shown before it is made the active window: wait for that, so that quenlark
  // brought to the front later stays there.
  if (!WaitUntil([&] { return GetForegroundWindow() == find; }, kStepTimeoutMs)) {
    Fail("the Find dialog did not become the active window");
  }
  Progress("the Find dialog is open");
  HWND findWhat = GetDlgItem(find, edt1);
  HWND findNext = GetDlgItem(find, IDOK);

  for (int run = 0; run < runs; ++run) {
    // Copy all lines.
    SetForegroundWindow(dialog);
    if (!WaitUntil([&] { return GetForegroundWindow() == dialog; }, kStepTimeoutMs)) {
      Fail("quenlark did not come to the front again");
    }
    PutOnClipboard(kBenchText);
    const DWORD sequence = GetClipboardSequenceNumber();
    Clock copy;
    PressKeys({VK_CONTROL, VK_SHIFT, 'C'});
    if (!WaitUntil(
            [&] {
              return GetClipboardSequenceNumber() != sequence &&
                     GetOpenClipboardWindow() == nullptr;
            },
            kLoadTimeoutMs)) {
      Fail("the lines did not reach the clipboard");
    }
    const double copyMs = copy.Ms();
    Progress("copied");
    const size_t copied = ClipboardLines();

    // A name in no line: every line compared, then the box.
    Ask(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0, &answer);
    Ask(findWhat, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("NoSuchImportAnywhere"), &answer);
    Clock missing;
    PostMessageA(findNext, BM_CLICK, 0, 0);
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = FindDialog(process.dwProcessId, dialog, "quenlark")); },
                   kLoadTimeoutMs)) {
      Fail("no box said the name was not found");
    }
    const double missingMs = missing.Ms();
    Progress("not found");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    WaitUntil([&] { return !IsWindow(box); }, kStepTimeoutMs);

    // The last line, from none chosen.
    Ask(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0, &answer);
    SendMessageTimeoutW(findWhat, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lastLine.c_str()),
                        SMTO_NORMAL, kStepTimeoutMs, &answer);
    Clock last;
    PostMessageA(findNext, BM_CLICK, 0, 0);
    if (!WaitUntil([&] { return Ask(list, LB_GETCURSEL, 0, 0, &answer) && answer == expected - 1; },
                   kLoadTimeoutMs)) {
      Fail("the last line was not found");
    }
    const double lastMs = last.Ms();
    std::printf("%.2f %.2f %.2f %lu\n", copyMs, missingMs, lastMs,
                static_cast<unsigned long>(copied));
    std::fflush(stdout);
  }

  // "Exit" ends the program; a program that hangs on is ended here.
  PostMessageA(GetDlgItem(dialog, kExitButton), BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.hProcess, kStepTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 255);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
