/*
 * Works the program through window messages and its process handle. Start creates the process and
 * records its dialog and thread, on which the later calls for controls, focus and answers rely.
 * Commands are posted so that the driver does not block; WaitUntil then polls for the visible
 * effect, and Responds shows that the program's thread takes messages again. Texts and list data
 * are fetched by sends with a time limit. The dump runs with its output redirected to temporary
 * files, while a reference dialog and screen captures supply measurements. SetConfig has to run
 * before anything that uses a configured path.
 */
#include "driver.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Holds empty paths until SetConfig replaces it; Start, Fixture, CorpusFile and the dump runs read
// it at the time of their call.
E2eConfig g_config;

// The file dialog's file name edit box: the common item dialog gives it this id;
// the older dialog keeps it inside the combo box with the other id.
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameCombo = 1148;

// Carries the criteria into the EnumWindows callback and the match back out; `found` stays null
// when no window fits.
struct ProcessWindowSearch {
  DWORD processId;
  HWND exclude;
  std::string className;
  std::string caption;  // any caption when empty
  bool mustBeVisible;
  HWND found;
};

// Returning TRUE goes on to the next window and FALSE ends the enumeration, so the first match
// wins. The process is compared first and the caption last, so TextOf, which sends a message and
// may wait, is reached only for windows that already fit.
BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ProcessWindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || window == search->exclude) return TRUE;
  if (search->mustBeVisible && !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != search->className) return TRUE;
  if (!search->caption.empty() && TextOf(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindTopLevel(DWORD processId, HWND exclude, const std::string& className,
                  const std::string& caption, bool mustBeVisible) {
  ProcessWindowSearch search{processId, exclude, className, caption, mustBeVisible, nullptr};
  // EnumWindows also returns FALSE when the callback stops it, so its result says nothing here;
  // `found` is the answer.
  EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Adds a backslash only where one is needed: "C:\a" and "C:\a\" both give "C:\a\b" for the name
// "b". An empty `dir` leaves the name as it is.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() != '\\') return dir + "\\" + name;
  return dir + name;
}

// The program's 8-bit text, back from the UTF-16 the controls hold.
std::string Narrow(const wchar_t* text) {
  // With a length of -1 the size counts the terminating zero: "abc" gives 4, and the resize below
  // cuts the string back to 3. A size of 1 is an empty text and 0 a failed conversion; both return
  // an empty string.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string narrow(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(size - 1);
  return narrow;
}

// A file of its own for one run, handed to the child as a standard handle.
HANDLE InheritableTempFile(std::wstring* path) {
  wchar_t dir[MAX_PATH];
  wchar_t name[MAX_PATH];
  // Passing 0 as the number makes Windows choose a unique name and create the file at once, so the
  // output and error files of one run cannot collide.
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"qcp", 0, name)) {
    return INVALID_HANDLE_VALUE;
  }
  *path = name;
  // The TRUE makes the handle inheritable; without it the child could not write to the file
  // through its standard handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The wide sharing lets TakeFile open and delete the file even if another handle to it is still
  // open.
  return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads the file and deletes it.
std::string TakeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened yields the same empty string as an empty one; the deletion is
  // tried in both cases.
  if (file != INVALID_HANDLE_VALUE) {
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(file);
  }
  DeleteFileW(path.c_str());
  return bytes;
}

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for the other
// messages leaves them to its default handling.
INT_PTR CALLBACK ReferenceProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// An extended dialog template, built from field values.
class CDialogTemplate {
 public:
  CDialogTemplate(DWORD style, DWORD exStyle, short cx, short cy, const wchar_t* caption,
                  WORD pointSize, const wchar_t* face) {
    // The version 1 followed by 0xFFFF marks the extended template layout. The fields after it
    // must keep this order and these widths, since the dialog manager reads them by position.
    Word(1);
    Word(0xFFFF);
    Dword(0);  // help id
    Dword(exStyle);
    Dword(style);
    // Remembers where the control count lies, at byte 16 after two words and three double words,
    // because the count is known only as controls are added.
    m_countAt = m_bytes.size();
    Word(0);
    Word(0);  // x
    Word(0);  // y
    Word(cx);
    Word(cy);
    Word(0);  // no menu
    Word(0);  // the predefined dialog class
    String(caption);
    Word(pointSize);
    Word(0);  // weight
    Byte(0);  // italic
    Byte(1);  // character set
    String(face);
  }

  // Appends one control record. Each record must start on a 4-byte boundary, and the strings
  // before it can end off one, hence the padding first.
  void Control(const wchar_t* className, const wchar_t* text, int id, DWORD style, short x, short y,
               short cx, short cy) {
    while (m_bytes.size() % 4) Byte(0);
    Dword(0);  // help id
    Dword(0);  // extended style
    Dword(style | WS_CHILD | WS_VISIBLE);
    Word(x);
    Word(y);
    Word(cx);
    Word(cy);
    Dword(static_cast<DWORD>(id));
    String(className);
    String(text);
    Word(0);  // no creation data
    // Raises only the low byte of the 16-bit count, which is enough for up to 255 controls.
    ++m_bytes[m_countAt];
  }

  // The pointer leads into m_bytes, so it holds only while this object lives and nothing more is
  // appended.
  const DLGTEMPLATE* Get() {
    while (m_bytes.size() % 4) Byte(0);
    return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data());
  }

 private:
  void Byte(BYTE value) { m_bytes.push_back(value); }
  // Low byte first, as Windows lays out words in memory: 0x1234 is stored as 34 12. Dword builds
  // on this with the low word first.
  void Word(WORD value) {
    Byte(LOBYTE(value));
    Byte(HIBYTE(value));
  }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  // The loop tests after writing, so the terminating zero is stored too: L"ab" takes three words
  // and an empty string one zero word, which the template reads as "no text".
  void String(const wchar_t* text) {
    do Word(*text);
    while (*text++);
  }

  std::vector<BYTE> m_bytes;
  size_t m_countAt = 0;
};

}  // namespace

// Read from the environment once, on the first call, and kept for the rest of the run. An unset
// variable, a text without a leading number, zero and negative values all give 1; "8" gives 8.
DWORD TimeFactor() {
  static const DWORD factor = [] {
    const char* value = std::getenv("QUENLARK_TIME_FACTOR");
    const long parsed = value ? std::strtol(value, nullptr, 10) : 1;
    return parsed >= 1 ? static_cast<DWORD>(parsed) : 1;
  }();
  return factor;
}

// With a factor of 8 this is 80000 ms.
DWORD TimeoutMs() {
  return 10000 * TimeFactor();
}

DWORD LoadTimeoutMs() {
  return 60000 * TimeFactor();
}

void ReportTimeout(const std::string& what, DWORD timeoutMs) {
  std::fprintf(stderr, "quenlark_e2e: waited %.1f s (QUENLARK_TIME_FACTOR %lu) for %s: gave up\n",
               timeoutMs / 1000.0, static_cast<unsigned long>(TimeFactor()), what.c_str());
  // Flushed at once so that the line is out even if the run ends abruptly afterwards.
  std::fflush(stderr);
}

namespace {

// A message sent at `start` that failed for want of an answer is reported with
// the time it waited (none when the window's thread was taken for hung).
bool Answered(LRESULT sent, const std::string& what, DWORD start) {
  // SendMessageTimeout returns 0 on failure, and the reason is only in GetLastError, so that must
  // be read before another API call can overwrite it. The elapsed time is an unsigned difference
  // and stays right when the tick count wraps.
  if (sent) return true;
  if (GetLastError() == ERROR_TIMEOUT) ReportTimeout(what, GetTickCount() - start);
  return false;
}

}  // namespace

bool SendAnsi(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
              const std::string& what, DWORD timeoutMs) {
  // Taken before the send, so that Answered can report how long the send really waited.
  const DWORD start = GetTickCount();
  return Answered(
      SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, result), what,
      start);
}

bool SendWide(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
              const std::string& what, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  return Answered(
      SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, result), what,
      start);
}

const E2eConfig& Config() {
  return g_config;
}
void SetConfig(const E2eConfig& config) {
  g_config = config;
}

std::string Fixture(const std::string& name) {
  return JoinPath(g_config.fixturesDir, name);
}
std::string CorpusFile(const std::string& name) {
  return JoinPath(g_config.corpusDir, name);
}

std::string ClassOf(HWND window) {
  // Starts empty, so a window that has gone meanwhile gives an empty class name, which matches no
  // search.
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  // Read as UTF-16 and narrowed here: Wine's narrow cross-process reads use
  // fixed-size buffers of their own.
  // A window whose thread is taken for hung answers at once, with no text.
  wchar_t text[1024] = L"";
  DWORD_PTR copied = 0;
  const DWORD start = GetTickCount();
  // The size of 1024 includes the terminating zero, so longer texts are cut to 1023 characters.
  // The result of Answered is not needed: without an answer `text` is still the empty string it
  // began as.
  Answered(SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                               SMTO_ABORTIFHUNG, TimeoutMs(), &copied),
           "the text of a " + ClassOf(window) + " window", start);
  return Narrow(text);
}

RECT RectIn(HWND window, HWND dialog) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // A null source window means screen coordinates. The count of 2 converts the RECT as two points,
  // its top left and bottom right corners.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

Quenlark::~Quenlark() {
  // A null handle means that no process was started, or that Start failed to create one, so there
  // is nothing to end or close.
  if (!m_process.hProcess) return;
  if (Running()) {
    TerminateProcess(m_process.hProcess, 255);
    // TerminateProcess returns before the process is gone; waiting here keeps it from overlapping
    // with the next test's process.
    WaitForSingleObject(m_process.hProcess, TimeoutMs());
  }
  CloseHandle(m_process.hThread);
  CloseHandle(m_process.hProcess);
}

bool Quenlark::Start() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Quoted so that a path with spaces stays one argument. The string is a local copy because
  // CreateProcess takes a writable buffer.
  std::string commandLine = "\"" + g_config.quenlarkExe + "\"";
  if (!CreateProcessA(g_config.quenlarkExe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &m_process)) {
    // Clears the handles so that the destructor and Running treat the object as never started.
    m_process = PROCESS_INFORMATION{};
    return false;
  }
  // Running out of time here is reported but does not fail the start; the wait for the dialog
  // below decides.
  if (WaitForInputIdle(m_process.hProcess, TimeoutMs()) == WAIT_TIMEOUT) {
    ReportTimeout("quenlark.exe to wait for input after its start", TimeoutMs());
  }
  const bool found = WaitUntil("quenlark.exe to show its dialog", [&] {
    m_dialog = FindTopLevel(m_process.dwProcessId, nullptr, "#32770", "quenlark", true);
    return m_dialog != nullptr;
  });
  if (!found) return false;
  // Focus needs this id to ask about the program's thread, and it is valid only after the dialog
  // has been found.
  m_threadId = GetWindowThreadProcessId(m_dialog, nullptr);
  return Responds();
}

bool Quenlark::Responds(DWORD timeoutMs) const {
  // WM_NULL does nothing in the receiver. It is answered once the dialog's thread takes messages,
  // whether in its main loop or in the loop of a modal box.
  DWORD_PTR result = 0;
  return SendAnsi(m_dialog, WM_NULL, 0, 0, &result, "quenlark's dialog to answer a message",
                  timeoutMs);
}

HWND Quenlark::Focus() const {
  // GetFocus would report only on the calling thread, so the state of the program's own thread is
  // queried instead. cbSize must be set or the call fails.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(m_threadId, &info)) return nullptr;
  return info.hwndFocus;
}

bool Quenlark::Running() const {
  // A process handle becomes signalled when the process ends, so a wait of 0 ms that times out
  // means that it still runs.
  return m_process.hProcess && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

bool Quenlark::ReadMemory(Memory* memory) const {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // On failure `memory` is left untouched.
  if (!m_process.hProcess ||
      !GetProcessMemoryInfo(m_process.hProcess, &counters, sizeof counters)) {
    return false;
  }
  memory->workingSet = counters.WorkingSetSize;
  memory->peakWorkingSet = counters.PeakWorkingSetSize;
  return true;
}

bool Quenlark::WaitForExit(DWORD* exitCode) {
  if (WaitForSingleObject(m_process.hProcess, TimeoutMs()) != WAIT_OBJECT_0) {
    ReportTimeout("quenlark.exe to end", TimeoutMs());
    return false;
  }
  return GetExitCodeProcess(m_process.hProcess, exitCode) != 0;
}

HWND Quenlark::FindOwnedDialog(const std::string& caption) const {
  // The main dialog has the same window class, so it is excluded by handle; otherwise an empty
  // caption could match it.
  return FindTopLevel(m_process.dwProcessId, m_dialog, "#32770", caption, true);
}

namespace {

struct Description {
  DWORD processId;
  std::string text;
};

// EnumChildWindows also visits nested children, so a control inside another control is listed at
// the same indent as its parent.
BOOL CALLBACK DescribeChild(HWND child, LPARAM param) {
  auto* description = reinterpret_cast<Description*>(param);
  if (IsWindowVisible(child)) {
    description->text += "    " + ClassOf(child) + " " + std::to_string(GetDlgCtrlID(child)) +
                         " \"" + TextOf(child) + "\"\n";
  }
  return TRUE;
}

// The same `param` is handed on to DescribeChild, so each window's controls are appended directly
// below its own line.
BOOL CALLBACK DescribeTopLevel(HWND window, LPARAM param) {
  auto* description = reinterpret_cast<Description*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == description->processId && IsWindowVisible(window)) {
    description->text += "  " + ClassOf(window) + " \"" + TextOf(window) + "\"" +
                         (IsWindowEnabled(window) ? "" : " (disabled)") + "\n";
    EnumChildWindows(window, DescribeChild, param);
  }
  return TRUE;
}

}  // namespace

std::string Quenlark::DescribeWindows() const {
  Description description{m_process.dwProcessId, "quenlark's windows:\n"};
  EnumWindows(DescribeTopLevel, reinterpret_cast<LPARAM>(&description));
  return description.text;
}

void ClickButton(HWND button) {
  PostMessageA(button, BM_CLICK, 0, 0);
}

// The low word of lParam is the repeat count and bits 16 to 23 the scan code; the release also
// sets bits 30 and 31, for "was down" and "going up". With scan code 0x1C the values are
// 0x001C0001 and 0xC01C0001. Posting sends the keys through the program's message loop, where
// dialog keys such as Enter are interpreted.
void PressKey(HWND focus, UINT virtualKey) {
  const UINT scanCode = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
  PostMessageA(focus, WM_KEYDOWN, virtualKey, 1 | (scanCode << 16));
  PostMessageA(focus, WM_KEYUP, virtualKey, 1 | (scanCode << 16) | (3u << 30));
}

bool WaitForFileDialog(const Quenlark& app, FileDialog* dialog) {
  return WaitUntil("the file dialog with its file name box", [&] {
    *dialog = FileDialog{};
    // The file dialog's caption depends on the system's language, so any other dialog of the
    // process is taken and then checked by its controls.
    HWND window = app.FindOwnedDialog("");
    if (!window) return false;
    HWND edit = GetDlgItem(window, kFileNameEdit);
    if (!edit) edit = FindWindowExA(GetDlgItem(window, kFileNameCombo), nullptr, "Edit", nullptr);
    HWND open = GetDlgItem(window, IDOK);
    HWND cancel = GetDlgItem(window, IDCANCEL);
    // The dialog can be found while it is still being built, so it counts as ready only when its
    // controls exist and the edit box is visible. Until then the poll goes on with an empty
    // result.
    if (!edit || !open || !cancel || !IsWindowVisible(edit)) return false;
    *dialog = FileDialog{window, edit, open, cancel};
    return true;
  });
}

namespace {

// After the file dialog closes the load runs inside the button handler; the
// program answers again once the handler is done or waits in its error box.
bool FinishCommand(Quenlark& app, const FileDialog& dialog) {
  // This wait must come first: the file dialog runs a message loop of its own, so Responds would
  // succeed while it is still open and before the load has begun.
  if (!WaitUntil("the file dialog to close", [&] { return !IsWindow(dialog.window); })) {
    return false;
  }
  return app.Responds(LoadTimeoutMs());
}

}  // namespace

// True means that the command came to an end, not that the library was loaded; a caller checks
// ReadErrorBox for that.
bool OpenLibrary(Quenlark& app, const std::string& path, Confirm confirm) {
  ClickButton(app.Control(1001));
  FileDialog dialog;
  if (!WaitForFileDialog(app, &dialog)) return false;
  DWORD_PTR result = 0;
  // Sent rather than posted, so the box has taken the path before the confirming key or click is
  // posted.
  SendAnsi(dialog.fileName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), &result,
           "the file dialog's file name box to take the path");
  if (confirm == Confirm::kEnterInFileName) {
    PressKey(dialog.fileName, VK_RETURN);
  } else {
    ClickButton(dialog.openButton);
  }
  return FinishCommand(app, dialog);
}

bool CancelOpen(Quenlark& app) {
  ClickButton(app.Control(1001));
  FileDialog dialog;
  if (!WaitForFileDialog(app, &dialog)) return false;
  ClickButton(dialog.cancelButton);
  return FinishCommand(app, dialog);
}

namespace {

// Gathers a message box's parts by control class. An icon is a Static control too and is told
// apart by its style; of the other visible Static controls, the last one with text supplies the
// message.
BOOL CALLBACK ReadBoxChild(HWND child, LPARAM param) {
  auto* box = reinterpret_cast<MessageBoxContent*>(param);
  const std::string className = ClassOf(child);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (className == "Static") {
    if ((style & SS_TYPEMASK) == SS_ICON) {
      box->hasIcon = box->hasIcon || IsWindowVisible(child);
    } else if (IsWindowVisible(child)) {
      const std::string text = TextOf(child);
      if (!text.empty()) box->text = text;
    }
  } else if (className == "Button" && IsWindowVisible(child)) {
    ++box->visibleButtons;
    if (GetDlgCtrlID(child) == IDOK) box->okButton = true;
  }
  return TRUE;
}

}  // namespace

MessageBoxContent ReadErrorBox(const Quenlark& app) {
  return ReadMessageBox(app, "Error");
}

MessageBoxContent ReadMessageBox(const Quenlark& app, const std::string& caption) {
  MessageBoxContent box;
  box.window = app.FindOwnedDialog(caption);
  // Without a box the defaults go back: null window, empty texts, no buttons.
  if (!box.window) return box;
  box.caption = TextOf(box.window);
  EnumChildWindows(box.window, ReadBoxChild, reinterpret_cast<LPARAM>(&box));
  return box;
}

bool DismissBox(const MessageBoxContent& box) {
  ClickButton(GetDlgItem(box.window, IDOK));
  // Waits on the window handle itself, so a new box that opens with the same caption is not
  // mistaken for this one.
  return WaitUntil("the message box to close", [&] { return !IsWindow(box.window); });
}

int ListCount(HWND list) {
  DWORD_PTR count = 0;
  // -1 stands for "no answer" and differs from the 0 of an empty list; ReadList returns no lines
  // in either case.
  if (!SendWide(list, LB_GETCOUNT, 0, 0, &count, "the list's count")) return -1;
  return static_cast<int>(count);
}

std::string ReadListLine(HWND list, int index) {
  DWORD_PTR length = 0;
  SendWide(list, LB_GETTEXTLEN, index, 0, &length, "the length of a list line");
  // LB_GETTEXT takes no buffer size, so the buffer is made from the length asked for just before.
  // That length leaves out the terminating zero, hence the + 1.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendWide(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]), &copied, "a list line");
  return Narrow(text.c_str());
}

std::vector<std::string> ReadList(HWND list) {
  std::vector<std::string> lines;
  const int count = ListCount(list);
  for (int i = 0; i < count; ++i) lines.push_back(ReadListLine(list, i));
  return lines;
}

int HorizontalExtent(HWND list) {
  DWORD_PTR extent = 0;
  SendAnsi(list, LB_GETHORIZONTALEXTENT, 0, 0, &extent, "the list's scroll width");
  return static_cast<int>(extent);
}

// The counterpart of Narrow: the size includes the terminating zero, which is cut off again, and
// an empty or unconvertible text gives an empty string.
std::wstring Widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size);
  wide.resize(size - 1);
  return wide;
}

bool RunDump(const std::string& path, DumpOutput* output) {
  return RunDumpWide(Widen(path), output);
}

// Runs the dump to its end before reading anything. Files instead of pipes mean that the child
// cannot block on a full pipe while the driver waits for it.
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
  // Without this flag the three handles below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  const std::wstring dumpExe = Widen(g_config.dumpExe);
  std::wstring commandLine = L"\"" + dumpExe + L"\" \"" + path + L"\"";
  PROCESS_INFORMATION process{};
  // The TRUE lets the child inherit the two file handles. CREATE_NO_WINDOW keeps a console from
  // appearing on the screen that the tests look at.
  const bool started = CreateProcessW(dumpExe.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // The child has its own copies by now, so the driver's can be closed whether or not the start
  // succeeded.
  CloseHandle(out);
  CloseHandle(err);
  bool ended = false;
  if (started) {
    ended = WaitForSingleObject(process.hProcess, TimeoutMs()) == WAIT_OBJECT_0;
    if (!ended) {
      ReportTimeout("quenlark-dump.exe to end", TimeoutMs());
      TerminateProcess(process.hProcess, 255);
    }
    GetExitCodeProcess(process.hProcess, &output->exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Reached after a failed start too, so that old contents are cleared and both temporary files
  // are deleted.
  output->lines.clear();
  std::istringstream lines(TakeFile(outPath));
  // A line end after the last line adds no empty entry: "a\nb\n" gives two lines.
  for (std::string line; std::getline(lines, line);) output->lines.push_back(line);
  output->error = TakeFile(errPath);
  // Trailing line ends have to go before TakeMessage runs, or the text after the last '\n' would
  // be empty.
  while (!output->error.empty() && (output->error.back() == '\n' || output->error.back() == '\r'))
    output->error.pop_back();
  TakeMessage(output);
  // Tells only that the dump ended by itself in time; a dump that failed also returns true, with
  // the failure in exitCode and `error`.
  return ended;
}

void TakeMessage(DumpOutput* output) {
  // For "a\nb" the line end is at 1 and the message is "b"; a single line without a line end is
  // the message as a whole.
  const size_t lineEnd = output->error.find_last_of('\n');
  output->message =
      lineEnd == std::string::npos ? output->error : output->error.substr(lineEnd + 1);
}

ReferenceDialog::ReferenceDialog() {
  // WS_VISIBLE is absent, so the dialog is created but not shown and does not cover the program's
  // window or show up in captures.
  CDialogTemplate dialog(DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_CAPTION |
                             WS_SYSMENU | WS_MINIMIZEBOX,
                         WS_EX_APPWINDOW, 320, 222, L"quenlark reference", 8, L"MS Shell Dlg");
  dialog.Control(L"ListBox", L"", 1003,
                 WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_DISABLENOSCROLL |
                     LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY,
                 7, 7, 306, 163);
  m_window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), nullptr,
                                        ReferenceProc, 0);
}

ReferenceDialog::~ReferenceDialog() {
  if (m_window) DestroyWindow(m_window);
}

RECT ReferenceDialog::Map(int x, int y, int cx, int cy) const {
  // Position and size convert apart, as the dialog manager converts a control's.
  RECT mapped{x, y, cx, cy};
  // MapDialogRect scales left and right horizontally, top and bottom vertically, so width and
  // height can travel in right and bottom. Rounding makes the difference: at 1.5 pixels a unit, x
  // = 1 and cx = 1 become 2 and 2, an edge at 4, while converting the edge 2 directly would give
  // 3.
  MapDialogRect(m_window, &mapped);
  return RECT{mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
}

namespace {

// Runs `measure(dc, metrics)` on a DC of `list` with the list's font selected.
template <class Measure>
int WithListFont(HWND list, Measure measure) {
  // A fresh DC carries the system font, so measurements would be wrong without selecting the
  // list's. The old font is put back before the DC is released.
  HDC dc = GetDC(list);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  const int result = measure(dc, metrics);
  SelectObject(dc, previous);
  ReleaseDC(list, dc);
  return result;
}

}  // namespace

int ReferenceDialog::ExtentFor(const std::vector<std::string>& lines) const {
  return WithListFont(GetDlgItem(m_window, 1003), [&](HDC dc, const TEXTMETRICA& metrics) {
    int width = 0;
    for (const std::string& line : lines) {
      SIZE size{};
      GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size);
      // The average width is added to each line before the maximum is taken: lines of 100 and 140
      // pixels with an average of 6 give 146. No lines give 0.
      width = std::max(width, static_cast<int>(size.cx + metrics.tmAveCharWidth));
    }
    return width;
  });
}

int ReferenceDialog::AverageCharWidth() const {
  return WithListFont(GetDlgItem(m_window, 1003),
                      [](HDC, const TEXTMETRICA& metrics) { return metrics.tmAveCharWidth; });
}

Capture CaptureScreen(const RECT& rect) {
  Capture capture;
  capture.width = rect.right - rect.left;
  capture.height = rect.bottom - rect.top;
  // An empty or inverted rectangle returns without pixels, which SettledClientArea does not accept
  // as a picture.
  if (capture.width <= 0 || capture.height <= 0) return capture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width;
  // A negative height puts the top row first in memory; a positive one would store the picture
  // upside down.
  info.bmiHeader.biHeight = -capture.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, capture.width, capture.height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may batch drawing calls, so the copy must be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  const DWORD* pixels = static_cast<const DWORD*>(bits);
  // At 32 bits a pixel the rows have no padding, so the picture is one run of width times height
  // values.
  capture.pixels.assign(pixels, pixels + capture.width * capture.height);
  // The top byte carries no colour and its content is not defined, so it is cleared to keep it out
  // of comparisons.
  for (DWORD& pixel : capture.pixels) pixel &= 0xFFFFFF;
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

RECT ClientRectOnScreen(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  // GetClientRect gives coordinates relative to the window itself, while CaptureScreen needs them
  // relative to the screen.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

Capture SettledClientArea(HWND window) {
  Capture last;
  WaitUntil("a window's picture to stop changing", [&] {
    Capture now = CaptureScreen(ClientRectOnScreen(window));
    // The first round compares with an empty capture and so cannot settle. The check for pixels
    // keeps two empty captures of a window without area from counting as equal.
    const bool settled = !now.pixels.empty() && now == last;
    last = now;
    // Spaces the captures at least 100 ms apart, so that two taken in the middle of a redraw are
    // less likely to agree.
    Sleep(100);
    return settled;
  });
  // After a timeout this is the latest capture, even though the picture was still changing.
  return last;
}
