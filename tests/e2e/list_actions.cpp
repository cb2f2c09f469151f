/*
 * Works the program under test from outside, as a person at the screen would: keys and mouse
 * events are injected with SendInput, controls are read and set by messages, and WaitUntil polls
 * until the effect shows. Injected keys go to whichever window is in front, so BringToFront has to
 * succeed before PressKeys or TypeText. For the Find dialog, WaitForFindDialog collects the
 * handles that AskFindNext and SetFindOptions work on, and WaitForSearchOutcome then watches the
 * list and the box. Drops and the X clipboard go through RunXClient, whose answer lines DropFiles
 * and PasteUnderX parse. Foreground, focus, pointer and clipboard are shared by the whole desktop,
 * so these calls cannot overlap.
 */
#include "list_actions.h"

#include <dlgs.h>

#include <cstdio>
#include <sstream>

namespace {

// The arrow and editing keys share their scan codes with the numeric keypad; the extended flag is
// what tells the two apart. MapVirtualKeyA in KeyInput gives the bare code without that mark.
bool ExtendedKey(WORD key) {
  switch (key) {
    case VK_APPS:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
      return true;
    default:
      return false;
  }
}

INPUT KeyInput(WORD key, bool release) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags =
      (release ? KEYEVENTF_KEYUP : 0) | (ExtendedKey(key) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

// What a file that another process writes holds so far.
std::string ReadWhole(const std::wstring& path) {
  std::string bytes;
  // The share mode lets the file be read while its writer still has it open. A failed open gives
  // an empty string, which the polling caller takes as no answer yet.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return bytes;
}

// A newline at the end adds no empty line, but a last line still being written is returned as it
// stands: "a\nen" gives "a" and "en". RunXClient therefore waits for a last line that is exactly
// "end".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs x_client.py with `arguments` and returns its answer's lines ("end"
// left off); empty when it did not answer to its end. Wine gives no handle of
// a Linux process, so its answer is read from a file until the last line shows.
std::vector<std::string> RunXClient(const std::string& arguments) {
  if (Config().xPython.empty() || Config().xClient.empty()) {
    std::fprintf(stderr, "quenlark_e2e: no X client given (--x-python, --x-client)\n");
    return {};
  }
  wchar_t dir[MAX_PATH];
  wchar_t name[MAX_PATH];
  // GetTempFileNameW with 0 picks a free name and creates the file, so the CREATE_ALWAYS below
  // empties a file that exists already.
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"qxc", 0, name)) return {};
  // TRUE makes the handle inheritable; together with the TRUE passed to CreateProcessW it reaches
  // the client as its standard output and error.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out =
      CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  // The parts are joined by spaces without quotes, so an argument must hold no space of its own.
  // FileUri sees to that for paths by writing a space as %20.
  std::wstring commandLine = Widen(Config().xPython + " " + Config().xClient + " " + arguments);
  PROCESS_INFORMATION process{};
  // No CREATE_NO_WINDOW: with it Wine does not hand a Linux program the handles.
  const bool started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(out);
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  std::vector<std::string> lines;
  if (started) {
    // Only the first word goes into the wait's label, "drop" rather than all its URIs. Without a
    // space, find gives npos and the whole of "clipboard" is used.
    WaitUntil("the X client (" + arguments.substr(0, arguments.find(' ')) + ") to answer", [&] {
      lines = Lines(ReadWhole(name));
      return !lines.empty() && lines.back() == "end";
    });
  }
  DeleteFileW(name);
  // Checked again because the wait may have run out with half an answer in `lines`; that is
  // dropped whole. An answer of nothing but "end" also comes back empty, so callers cannot tell it
  // from no answer.
  if (lines.empty() || lines.back() != "end") return {};
  lines.pop_back();
  return lines;
}

}  // namespace

bool BringToFront(HWND window) {
  // The call's own result is ignored: the request can be refused or take effect later, so only the
  // window really in front counts.
  SetForegroundWindow(window);
  return WaitUntil("a window to come to the front",
                   [&] { return GetForegroundWindow() == window; });
}

// Presses the keys in order and releases them in reverse, so that a modifier is held around the
// rest: {VK_CONTROL, 'F'} gives Ctrl down, F down, F up, Ctrl up.
void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) inputs.push_back(KeyInput(key, false));
  for (auto key = keys.end(); key != keys.begin();) inputs.push_back(KeyInput(*--key, true));
  // All events go in one call, so no other input can slip in between them.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeText(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    for (bool release : {false, true}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the scan code field carries a UTF-16 unit and the virtual key stays
      // 0, so the text does not depend on the keyboard layout.
      input.ki.wScan = c;
      input.ki.dwFlags = KEYEVENTF_UNICODE | (release ? KEYEVENTF_KEYUP : 0);
      inputs.push_back(input);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool PointerAt(POINT point) {
  POINT cursor{};
  GetCursorPos(&cursor);
  return cursor.x == point.x && cursor.y == point.y;
}

// A mouse event at `point` of the primary screen, whose absolute coordinates
// run from 0 to 65535: rounded up, so that scaled back they give the point.
INPUT MouseInput(POINT point, DWORD button) {
  const LONG width = GetSystemMetrics(SM_CXSCREEN);
  const LONG height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  // On a screen 1920 wide, x = 100 gives (6553600 + 1919) / 1920 = 3414, and 3414 * 1920 / 65536
  // is 100 again. Rounded down it would be 3413, which scales back to 99.
  input.mi.dx = (point.x * 65536 + width - 1) / width;
  input.mi.dy = (point.y * 65536 + height - 1) / height;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
  return input;
}

void ClickAt(POINT point, bool rightButton) {
  // The pointer moves there first, as a hand moves the mouse; each button event
  // then carries the point itself: under load Wine has been seen to take the
  // X server's view of an earlier pointer position after a move.
  WaitUntil("the pointer to stay at the point", [&] {
    // Set again on each poll in which the pointer is elsewhere; the pause before the second look
    // catches a pointer that is moved away late.
    if (!PointerAt(point)) SetCursorPos(point.x, point.y);
    Sleep(50);
    return PointerAt(point);
  });
  INPUT inputs[2] = {MouseInput(point, rightButton ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
                     MouseInput(point, rightButton ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)};
  SendInput(2, inputs, sizeof(INPUT));
}

// Presses Tab at most four times, and not at all if `control` has the focus already. A control
// further away in the tab order gives false.
bool TabTo(const Quenlark& app, HWND control) {
  for (int press = 0; press < 4 && app.Focus() != control; ++press) {
    const HWND before = app.Focus();
    PressKeys({VK_TAB});
    // Without this wait the loop could read the old focus again and press Tab once too often,
    // going past `control`.
    if (!WaitUntil("the focus to move on", [&] { return app.Focus() != before; })) return false;
  }
  return app.Focus() == control;
}

// Gives the selected index, LB_ERR (-1) when no line is selected, or -2 when the list did not
// answer, so that the last two stay distinct.
int Selection(HWND list) {
  DWORD_PTR selected = 0;
  if (!SendWide(list, LB_GETCURSEL, 0, 0, &selected, "the list's selection")) return -2;
  return static_cast<int>(static_cast<LRESULT>(selected));
}

// An index of -1 (LB_ERR) clears the selection, which the tests use to search from no line. A list
// box sends its parent no selection notice for this message.
void Select(HWND list, int index) {
  DWORD_PTR ignored = 0;
  SendWide(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0, &ignored,
           "the list to select a line");
}

void ScrollToTop(HWND list) {
  DWORD_PTR ignored = 0;
  SendWide(list, LB_SETTOPINDEX, 0, 0, &ignored, "the list to scroll to its top");
}

// True only for a line that is wholly visible; one cut off at the top or bottom edge counts as out
// of view.
bool LineInView(HWND list, int index) {
  RECT line{};
  RECT client{};
  DWORD_PTR result = 0;
  if (!SendWide(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&line), &result,
                "a line's rectangle") ||
      static_cast<LRESULT>(result) == LB_ERR) {
    return false;
  }
  GetClientRect(list, &client);
  return line.top >= client.top && line.bottom <= client.bottom;
}

RECT LineOnScreen(HWND list, int index) {
  RECT line{};
  DWORD_PTR result = 0;
  SendWide(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&line), &result,
           "a line's rectangle");
  // The rectangle is mapped as two points, from the list's client area to the screen (nullptr).
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&line), 2);
  return line;
}

// Compares whole lines exactly and gives the first of equal ones, or -1. It reads the entire list
// on each call, which costs time on long lists.
int IndexOf(HWND list, const std::string& line) {
  const std::vector<std::string> lines = ReadList(list);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

ClipboardContent ReadClipboard() {
  ClipboardContent content;
  // `opened` stays false here, so a caller can tell a clipboard held by another program from an
  // empty one.
  if (!OpenClipboard(nullptr)) return content;
  content.opened = true;
  // Windows converts between the two text formats on request, so both can be reported although
  // only one was put there.
  content.hasText = IsClipboardFormatAvailable(CF_TEXT);
  content.hasUnicode = IsClipboardFormatAvailable(CF_UNICODETEXT);
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    content.formats.push_back(format);
  // The handle belongs to the clipboard: it is unlocked but not freed, and the text is copied out
  // before CloseClipboard.
  if (HANDLE text = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(text))) {
      content.text = bytes;
      GlobalUnlock(text);
    }
  }
  if (HANDLE unicode = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* chars = static_cast<const wchar_t*>(GlobalLock(unicode))) {
      content.unicode = chars;
      GlobalUnlock(unicode);
    }
  }
  CloseClipboard();
  return content;
}

bool PutOnClipboard(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // CF_UNICODETEXT must end in a null character, hence the one extra: "ab" takes (2 + 1) * 2 = 6
  // bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool put = false;
  if (memory) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    // Once SetClipboardData succeeds the system owns the memory and it must not be freed here;
    // only after a failure is it still ours.
    if (!put) GlobalFree(memory);
  }
  CloseClipboard();
  return put;
}

ClipboardContent WaitForClipboardChange(const std::wstring& previous) {
  ClipboardContent content;
  WaitUntil("the clipboard to change", [&] {
    content = ReadClipboard();
    // A clipboard that could not be opened reads as empty text and would pass for a change, so
    // `opened` is asked first. Copying the same text again is not noticed, and after a timeout the
    // last reading is returned.
    return content.opened && content.unicode != previous;
  });
  return content;
}

namespace {

struct FindDialogSearch {
  HWND owner;
  HWND found;
};

// The Find dialog is told by its owner and its direction buttons: its caption
// is in the system's language, and the file dialog has a text box of that id too.
BOOL CALLBACK MatchFindDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FindDialogSearch*>(param);
  // "#32770" is the window class of dialogs. Returning TRUE goes on to the next window, FALSE ends
  // the enumeration at the match.
  if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window) ||
      ClassOf(window) != "#32770" || !GetDlgItem(window, rad1) || !GetDlgItem(window, rad2)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

bool WaitForFindDialog(const Quenlark& app, FindDialog* find) {
  return WaitUntil("the Find dialog", [&] {
    // Built afresh on each poll, as `*find` is below, so no handle of a dialog that has since
    // closed is kept.
    FindDialogSearch search{app.Dialog(), nullptr};
    EnumWindows(MatchFindDialog, reinterpret_cast<LPARAM>(&search));
    *find = FindDialog{};
    if (!search.found) return false;
    HWND window = search.found;
    *find = FindDialog{window,
                       GetDlgItem(window, edt1),
                       GetDlgItem(window, chx2),
                       GetDlgItem(window, chx1),
                       GetDlgItem(window, rad1),
                       GetDlgItem(window, rad2),
                       GetDlgItem(window, IDOK),
                       GetDlgItem(window, IDCANCEL)};
    // Shown before it is made the active window: once it is, bringing the main
    // dialog to the front cannot be undone by its activation.
    return find->findWhat && find->matchCase && find->findNext && GetForegroundWindow() == window;
  });
}

namespace {

// Serves check boxes and radio buttons alike. A button that does not answer counts as unchecked,
// since `state` starts at 0.
bool Checked(HWND button) {
  DWORD_PTR state = 0;
  SendWide(button, BM_GETCHECK, 0, 0, &state, "a check box's state");
  return state == BST_CHECKED;
}

// Clicks `button` until it shows `checked`, as a person clicks a check box or
// a radio button and looks.
void ClickTo(HWND button, bool checked) {
  // A click toggles a check box, so clicking one that is already right would undo it.
  if (Checked(button) == checked) return;
  ClickButton(button);
  WaitUntil("a button to change its check", [&] { return Checked(button) == checked; });
}

}  // namespace

void AskFindNext(const FindDialog& find, const std::string& text, bool matchCase, bool down) {
  AskFindNext(find, Widen(text), matchCase, down);
}

void AskFindNext(const FindDialog& find, const std::wstring& text, bool matchCase, bool down) {
  DWORD_PTR ignored = 0;
  SendWide(find.findWhat, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ignored,
           "the Find dialog's text box to take the text");
  // Text and options are both set before the click, because the search starts with what the dialog
  // shows at that moment.
  SetFindOptions(find, matchCase, down);
  ClickButton(find.findNext);
}

void SetFindOptions(const FindDialog& find, bool matchCase, bool down) {
  ClickTo(find.matchCase, matchCase);
  // A radio button cannot be unchecked by clicking it, so the wanted direction's button is clicked
  // on, and that turns the other off.
  ClickTo(down ? find.down : find.up, true);
}

bool ShowsMatchCase(const FindDialog& find) {
  return Checked(find.matchCase);
}

bool ShowsDown(const FindDialog& find) {
  return Checked(find.down);
}

// Asks the window itself, point by point with WM_NCHITTEST, where its close button is, so no
// theme's layout is assumed. Gives false when there is no such button or the window does not
// answer.
bool CloseButtonOnScreen(HWND window, POINT* point) {
  RECT frame{};
  if (!GetWindowRect(window, &frame)) return false;
  // The button stands at the caption's right end: a few buttons' widths are
  // searched from the right edge, across the caption's height and the frame's.
  const int height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME);
  const int width = 3 * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME);
  int left = -1;
  int right = -1;
  int row = -1;
  // Ends after the first row that meets the button, since `left` is then set; `row` is thus the
  // button's top row.
  for (int y = frame.top; y < frame.top + height && left < 0; ++y) {
    for (int x = frame.right - 1; x >= frame.right - width && x >= frame.left; --x) {
      DWORD_PTR hit = 0;
      if (!SendWide(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), &hit, "where a point of a frame is"))
        return false;
      if (static_cast<LRESULT>(hit) == HTCLOSE) {
        // The scan runs leftwards, so the first hit is the right edge and the last one the left.
        // With hits from x = 790 to 770 the break comes at 769, and the middle is 780.
        if (right < 0) right = x;
        left = x;
        row = y;
      } else if (right >= 0) {
        break;
      }
    }
  }
  if (left < 0) return false;
  // A few rows further down, so that the point is well inside the button.
  *point = POINT{(left + right) / 2, row + GetSystemMetrics(SM_CYSIZE) / 3};
  // The point was moved down from the row that was scanned, so it is tested once more before a
  // caller clicks there.
  DWORD_PTR hit = 0;
  return SendWide(window, WM_NCHITTEST, 0, MAKELPARAM(point->x, point->y), &hit,
                  "where a point of a frame is") &&
         static_cast<LRESULT>(hit) == HTCLOSE;
}

// `before` must be the selection read ahead of the search. A search that ends on that same line
// without a box is not seen as an answer, and the wait runs out.
SearchOutcome WaitForSearchOutcome(const Quenlark& app, int before, const std::string& caption) {
  HWND list = app.Control(1003);
  SearchOutcome outcome;
  outcome.answered = WaitUntil("quenlark to select a line or say it found none", [&] {
    outcome.box = ReadMessageBox(app, caption);
    outcome.selected = Selection(list);
    // A box counts only once its text can be read, as it may be found before it is filled.
    return (outcome.box.window && !outcome.box.text.empty()) || outcome.selected != before;
  });
  return outcome;
}

namespace {

struct PopupSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchPopupMenu(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<PopupSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // "#32768" is the window class of popup menus. The menu is told by its process, not by its owner
  // as the Find dialog is.
  if (processId != search->processId || !IsWindowVisible(window) || ClassOf(window) != "#32768") {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

HWND WaitForPopupMenu(const Quenlark& app) {
  PopupSearch search{app.ProcessId(), nullptr};
  WaitUntil("the list's menu", [&] {
    EnumWindows(MatchPopupMenu, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

std::string Utf8(const std::wstring& text) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted; an
  // empty text gives size 0 and skips the second call.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size,
                        nullptr, nullptr);
  }
  return bytes;
}

// Characters that the system's code page lacks are replaced without notice, so different texts can
// give the same bytes.
std::string Ansi(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size,
                        nullptr, nullptr);
  }
  return bytes;
}

namespace {

// A file URI of a path under Z: (Wine's view of the Linux root), its UTF-8
// bytes escaped as RFC 3986 has it: an ASCII argument whatever the path holds.
std::string FileUri(const std::wstring& path) {
  std::wstring linuxPath = path;
  if (linuxPath.size() >= 2 && (linuxPath[0] == L'Z' || linuxPath[0] == L'z') &&
      linuxPath[1] == L':') {
    linuxPath.erase(0, 2);
  }
  for (wchar_t& c : linuxPath) {
    if (c == L'\\') c = L'/';
  }
  std::string uri = "file://";
  for (unsigned char byte : Utf8(linuxPath)) {
    if (isalnum(byte) || byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
      uri += static_cast<char>(byte);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace

DropOutcome DropFiles(POINT point, const std::vector<std::wstring>& paths) {
  std::string arguments = "drop " + std::to_string(point.x) + " " + std::to_string(point.y);
  for (const std::wstring& path : paths) arguments += " " + FileUri(path);
  DropOutcome outcome;
  const std::vector<std::string> lines = RunXClient(arguments);
  outcome.ran = !lines.empty();
  for (const std::string& line : lines) {
    // Each line is kept for the tests' failure messages, whether or not it is one of the two
    // looked for below.
    outcome.said += line + "; ";
    if (line == "accepted 1") outcome.accepted = true;
    if (line == "finished 1") outcome.finished = true;
  }
  return outcome;
}

// True with an empty text means that the client answered "none" or sent no bytes; false means no
// answer, or one of another form.
bool PasteUnderX(std::string* utf8) {
  const std::vector<std::string> lines = RunXClient("clipboard");
  utf8->clear();
  if (lines.size() != 1) return false;
  if (lines[0] == "none") return true;
  if (lines[0].compare(0, 5, "utf8 ") != 0) return false;
  // The text comes as hex digits, two to a byte, so that line breaks in it cannot split the
  // answer: "utf8 6869" gives "hi".
  const std::string hex = lines[0].substr(5);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    *utf8 += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return true;
}
