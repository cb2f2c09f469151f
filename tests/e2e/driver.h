// Drives a running quenlark.exe from outside its process, as a user would meet it:
// finds its windows, presses its buttons and keys, works the real file dialog,
// and reads the list, the message boxes and the screen back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Paths handed to the driver on its command line, as Windows paths.
struct E2eConfig {
  std::string quenlarkExe;
  std::string dumpExe;
  std::string fixturesDir;
  std::string corpusDir;
  // The X client (x_client.py) and the Python that runs it, as Linux paths:
  // Wine starts a Linux program's command line as it is.
  std::string xPython;
  std::string xClient;
};
const E2eConfig& Config();
void SetConfig(const E2eConfig& config);

// Every wait in the driver ends, so a fault never hangs the run, and a wait that
// runs out says on standard error what it waited for and how long. The limits
// are a native host's times QUENLARK_TIME_FACTOR, which cmake/wine.sh sets: 1
// where Wine runs natively, more under an emulator, where every Windows program
// is that much slower.
DWORD TimeFactor();
// A window to show or go, a program to start, answer or end.
DWORD TimeoutMs();
// Loading a library into Wine's list box takes tens of milliseconds a line.
DWORD LoadTimeoutMs();
// Says that the wait for `what` ran out after `timeoutMs`.
void ReportTimeout(const std::string& what, DWORD timeoutMs);

// Polls `ready` until it holds or `timeoutMs` has passed; returns its last answer.
template <class Ready>
bool WaitUntil(const std::string& what, Ready ready, DWORD timeoutMs = TimeoutMs()) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (ready()) return true;
    if (GetTickCount() - start > timeoutMs) {
      ReportTimeout(what, timeoutMs);
      return false;
    }
    Sleep(20);
  }
}

// SendMessageTimeout in its ANSI or Unicode form, within `timeoutMs`; a window
// that gives no answer in time is reported as `what`.
bool SendAnsi(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
              const std::string& what, DWORD timeoutMs = TimeoutMs());
bool SendWide(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
              const std::string& what, DWORD timeoutMs = TimeoutMs());

// The path of a file among the generated libraries or the corpus.
std::string Fixture(const std::string& name);
std::string CorpusFile(const std::string& name);

std::string ClassOf(HWND window);
std::string TextOf(HWND window);
// The window's rectangle in the client coordinates of `dialog`.
RECT RectIn(HWND window, HWND dialog);

// One quenlark.exe process. Whatever a test does, the process is gone when this
// object is: it is terminated if it still runs.
class Quenlark {
 public:
  Quenlark() = default;
  Quenlark(const Quenlark&) = delete;
  Quenlark& operator=(const Quenlark&) = delete;
  ~Quenlark();

  // Starts the program and waits for its dialog; false if either fails.
  bool Start();

  HWND Dialog() const { return m_dialog; }
  HWND Control(int id) const { return GetDlgItem(m_dialog, id); }
  DWORD ThreadId() const { return m_threadId; }
  DWORD ProcessId() const { return m_process.dwProcessId; }

  // True when the program answers a message sent to its dialog: its thread is
  // back in a message loop, so the work of an earlier command has finished.
  bool Responds(DWORD timeoutMs = TimeoutMs()) const;
  // The window that has the keyboard focus in the program's thread.
  HWND Focus() const;
  bool Running() const;
  // The process's working set, now and at its peak (under Wine, Linux's
  // resident set of the process); false if it cannot be read.
  struct Memory {
    SIZE_T workingSet = 0;
    SIZE_T peakWorkingSet = 0;
  };
  bool ReadMemory(Memory* memory) const;
  // Waits for the process to end; false if it is still running at the timeout.
  bool WaitForExit(DWORD* exitCode);

  // A visible top-level #32770 window of this process, other than the dialog,
  // whose caption is `caption` (any caption when empty).
  HWND FindOwnedDialog(const std::string& caption) const;
  // The program's visible top-level windows with their captions and the texts
  // of their controls, for failure messages.
  std::string DescribeWindows() const;

 private:
  PROCESS_INFORMATION m_process{};
  HWND m_dialog = nullptr;
  DWORD m_threadId = 0;
};

// Presses a button the way a click does. Posted, since the handler may run a
// modal loop of its own (the file dialog, a message box).
void ClickButton(HWND button);
// A key press and release sent to the window that has the focus.
void PressKey(HWND focus, UINT virtualKey);

// The file dialog that "Open Lib" shows.
struct FileDialog {
  HWND window = nullptr;
  HWND fileName = nullptr;  // the file name edit box
  HWND openButton = nullptr;
  HWND cancelButton = nullptr;
};
bool WaitForFileDialog(const Quenlark& app, FileDialog* dialog);

// Presses "Open Lib", types `path` into the file dialog and presses its Open
// button (or Enter in the file name box), then waits for the command to finish
// (returning false on a timeout). An error box may be showing afterwards.
enum class Confirm { kOpenButton, kEnterInFileName };
bool OpenLibrary(Quenlark& app, const std::string& path, Confirm confirm = Confirm::kOpenButton);
// Presses "Open Lib" and cancels the file dialog.
bool CancelOpen(Quenlark& app);

struct MessageBoxContent {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  int visibleButtons = 0;
  bool okButton = false;
  bool hasIcon = false;
};
// The box captioned "Error" if one is showing; window stays null otherwise.
MessageBoxContent ReadErrorBox(const Quenlark& app);
// The same for a box with another caption.
MessageBoxContent ReadMessageBox(const Quenlark& app, const std::string& caption);
// Presses the box's OK button and waits for it to go.
bool DismissBox(const MessageBoxContent& box);

std::vector<std::string> ReadList(HWND list);
int ListCount(HWND list);
std::string ReadListLine(HWND list, int index);
int HorizontalExtent(HWND list);

struct DumpOutput {
  std::vector<std::string> lines;  // standard output, one entry per line
  std::string error;               // standard error without its line end
  std::string message;             // its last line: a failed load's message (a
                                   // line naming the file and why stands before it)
  DWORD exitCode = 0;
};
// Fills `message` from `error`.
void TakeMessage(DumpOutput* output);
// Runs quenlark-dump.exe on `path`: the lines the list must show for that file.
bool RunDump(const std::string& path, DumpOutput* output);
// The same with the command line given as Unicode, as a shell starts the dump
// with a path the ANSI code page may not spell.
bool RunDumpWide(const std::wstring& path, DumpOutput* output);
// ANSI text as Unicode.
std::wstring Widen(const std::string& text);

// A dialog of our own with the frame and the list of the main dialog as the
// program's description gives them: dialog units map to pixels through it, and
// its list's font measures lines as the program's list does.
class ReferenceDialog {
 public:
  ReferenceDialog();
  ~ReferenceDialog();
  ReferenceDialog(const ReferenceDialog&) = delete;
  ReferenceDialog& operator=(const ReferenceDialog&) = delete;

  HWND window() const { return m_window; }
  RECT Map(int x, int y, int cx, int cy) const;
  // The widest line's width plus one average character width, in pixels.
  int ExtentFor(const std::vector<std::string>& lines) const;
  // The average character width of the list's font, in pixels.
  int AverageCharWidth() const;

 private:
  HWND m_window = nullptr;
};

// 32-bit pixels of a screen rectangle, row by row.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
  bool operator==(const Capture& other) const {
    return width == other.width && height == other.height && pixels == other.pixels;
  }
};
Capture CaptureScreen(const RECT& screenRect);
RECT ClientRectOnScreen(HWND window);
// Waits until the window's client area looks the same twice in a row, and returns it.
Capture SettledClientArea(HWND window);
