// What a person does with quenlark's list beyond "Open Lib", done from outside
// the program: real keys and clicks through the system's input queue, the Find
// dialog, the list's popup menu, the clipboard as another program reads it, and
// files dropped on the window the way a Linux file manager drops them (XDND).
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "driver.h"

// --- Real input. Unlike posted key messages these set the key state that
// accelerators and Shift+F10 read (GetKeyState), and go where the focus is.

// Makes `window` the foreground window; false when it does not become it.
bool BringToFront(HWND window);
// Presses `keys` in order and releases them in reverse: {VK_CONTROL, 'C'} is Ctrl+C.
void PressKeys(std::initializer_list<WORD> keys);
// Types `text` as characters, into the window with the focus.
void TypeText(const std::wstring& text);
// Moves the pointer to `point` on the screen and clicks there.
void ClickAt(POINT point, bool rightButton);
// Presses Tab until `control` of quenlark's dialog has the focus (at most once
// round the tab order); false when it never gets it.
bool TabTo(const Quenlark& app, HWND control);

// --- The list.

// The selected line's index, or -1 (LB_ERR) when none is.
int Selection(HWND list);
// Selects line `index` (-1: none), as a preparation for a test.
void Select(HWND list, int index);
// Scrolls the list to its first line.
void ScrollToTop(HWND list);
// Whether line `index` stands wholly within the list's client area.
bool LineInView(HWND list, int index);
// Line `index`'s rectangle on the screen.
RECT LineOnScreen(HWND list, int index);
// The index of `line` in the list, or -1.
int IndexOf(HWND list, const std::string& line);

// --- The clipboard, read by this program, which is not quenlark.

struct ClipboardContent {
  bool opened = false;      // OpenClipboard succeeded
  bool hasText = false;     // CF_TEXT is offered
  bool hasUnicode = false;  // CF_UNICODETEXT is offered
  std::string text;         // CF_TEXT's bytes up to their terminating zero
  std::wstring unicode;     // CF_UNICODETEXT up to its terminating zero
  // As EnumClipboardFormats gives them: those a program placed first, then
  // those the system makes of them (CF_TEXT from CF_UNICODETEXT and back).
  std::vector<UINT> formats;

  // Both texts placed, not one of them made by the system from the other.
  bool PlacedBothTexts() const {
    return formats.size() >= 2 && ((formats[0] == CF_TEXT && formats[1] == CF_UNICODETEXT) ||
                                   (formats[0] == CF_UNICODETEXT && formats[1] == CF_TEXT));
  }
};
ClipboardContent ReadClipboard();
// Puts the driver's own text there, so that any later change shows.
bool PutOnClipboard(const std::wstring& text);
// Waits until the clipboard holds something else than `previous` and can be
// read (quenlark has closed it again); returns what it holds then.
ClipboardContent WaitForClipboardChange(const std::wstring& previous);

// --- The Find dialog quenlark shows (the system's FindText dialog).

struct FindDialog {
  HWND window = nullptr;
  HWND findWhat = nullptr;
  HWND matchCase = nullptr;
  HWND wholeWord = nullptr;
  HWND up = nullptr;
  HWND down = nullptr;
  HWND findNext = nullptr;
  HWND cancel = nullptr;
};
// The Find dialog owned by quenlark's dialog, once it shows as the active window.
bool WaitForFindDialog(const Quenlark& app, FindDialog* find);
// Sets the text, "Match case" and the direction as a person would (the check
// box and the radio buttons clicked), then clicks "Find Next".
void AskFindNext(const FindDialog& find, const std::wstring& text, bool matchCase, bool down);
// The same with ANSI text.
void AskFindNext(const FindDialog& find, const std::string& text, bool matchCase, bool down);
// Sets "Match case" and the direction alone, as AskFindNext does.
void SetFindOptions(const FindDialog& find, bool matchCase, bool down);
// Whether "Match case" is checked and "Down" is chosen, as the dialog shows them.
bool ShowsMatchCase(const FindDialog& find);
bool ShowsDown(const FindDialog& find);

// The middle of the close button on `window`'s title bar, on the screen, as
// the window itself answers where a point is (WM_NCHITTEST): Wine draws the
// frames inside its virtual desktop. False when no point of the caption is it.
bool CloseButtonOnScreen(HWND window, POINT* point);

// What quenlark did with a search asked for while line `before` was selected:
// it selected another line, or it showed its box (captioned `caption`) saying
// it found none; `box.window` stays null then until the box is dismissed.
struct SearchOutcome {
  bool answered = false;
  int selected = -1;
  MessageBoxContent box;
};
SearchOutcome WaitForSearchOutcome(const Quenlark& app, int before, const std::string& caption);

// --- The list's popup menu.

// A visible popup menu window of quenlark's, once it shows (null otherwise).
HWND WaitForPopupMenu(const Quenlark& app);

// --- The X side, through x_client.py.

// Drops the files (Windows paths under Z:) on the window at `point` of the
// screen as a file manager does, with XDND and text/uri-list.
struct DropOutcome {
  bool ran = false;       // the X client answered to its end
  bool accepted = false;  // the target took the drag (XdndStatus)
  bool finished = false;  // and said it took the drop (XdndFinished)
  std::string said;       // the X client's answer, for failure messages
};
DropOutcome DropFiles(POINT point, const std::vector<std::wstring>& paths);
// What a Linux program pasting the clipboard as UTF-8 gets; false when the X
// client gave no answer.
bool PasteUnderX(std::string* utf8);
// Wide text as UTF-8, and in the ANSI code page.
std::string Utf8(const std::wstring& text);
std::string Ansi(const std::wstring& text);
