// Finding a line as the user meets it: the Find dialog opened with Ctrl+F and
// worked with its own controls and keys, F3, and the box when nothing matches.
// find.lib's lines sort by name: BeginWidget, CloseWidget, Filler00 to
// Filler39, OpenWidget, openwidget_raw, ZzzLastNeedle; the list shows about
// twenty at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "list_actions.h"

namespace {

constexpr int kList = 1003;
const char kCaption[] = "quenlark";

std::string Line(const std::string& name) {
  return "[code] [name] [0] " + name + " (find.dll)";
}

std::string CannotFind(const std::string& text) {
  return "Cannot find \"" + text + "\"";
}

// quenlark with find.lib loaded and its Find dialog open, opened by Ctrl+F.
void StartFinding(Quenlark& app, FindDialog* find) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("find.lib"))) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ASSERT_TRUE(BringToFront(app.Dialog()));
  PressKeys({VK_CONTROL, 'F'});
  ASSERT_TRUE(WaitForFindDialog(app, find)) << app.DescribeWindows();
}

// Checks what a search did: selected `expected` (empty: nothing found, the box
// says so and the selection stays `before`), then dismisses any box.
void ExpectSearchOutcome(const Quenlark& app, int before, const std::string& text,
                         const std::string& expected) {
  HWND list = app.Control(kList);
  const SearchOutcome outcome = WaitForSearchOutcome(app, before, kCaption);
  ASSERT_TRUE(outcome.answered) << app.DescribeWindows();
  if (expected.empty()) {
    EXPECT_EQ(outcome.box.text, CannotFind(text));
    EXPECT_TRUE(outcome.box.hasIcon);
    EXPECT_TRUE(outcome.box.okButton);
    EXPECT_EQ(outcome.selected, before) << "the selection moved";
  } else {
    EXPECT_EQ(outcome.box.window, nullptr) << outcome.box.text;
    ASSERT_GE(outcome.selected, 0);
    EXPECT_EQ(ReadListLine(list, outcome.selected), expected);
    EXPECT_TRUE(LineInView(list, outcome.selected)) << "the found line is scrolled out of view";
  }
  if (outcome.box.window) {
    ASSERT_TRUE(DismissBox(outcome.box));
  }
}

struct SearchRow {
  const char* label;
  const char* from;  // the line selected before, or nullptr for none
  const char* text;
  bool matchCase;
  bool down;
  const char* found;  // the line selected after, or nullptr: nothing found
  bool outOfView;     // the found line is out of view before the search
};

TEST(Find, FindNextSelectsTheNearestMatchingLineInTheChosenDirection) {
  const SearchRow rows[] = {
      {"down from no line: the first match", nullptr, "Widget", false, true, "BeginWidget", false},
      {"down from a match: the next one", "BeginWidget", "Widget", false, true, "CloseWidget",
       false},
      {"down past the lines between", "CloseWidget", "widget", false, true, "OpenWidget", false},
      {"down to the last line, out of view", nullptr, "Needle", false, true, "ZzzLastNeedle", true},
      {"down from the last match: none", "openwidget_raw", "Widget", false, true, nullptr, false},
      {"up from a match: the one before", "openwidget_raw", "Widget", false, false, "OpenWidget",
       false},
      {"up from no line: the last match", nullptr, "Widget", false, false, "openwidget_raw", false},
      {"up from the first match: none", "BeginWidget", "Widget", false, false, nullptr, false},
      {"up to the first line, out of view", "ZzzLastNeedle", "begin", false, false, "BeginWidget",
       true},
      {"any case", nullptr, "OPENWIDGET", false, true, "OpenWidget", false},
      {"match case: only the same letters", nullptr, "widget", true, true, "openwidget_raw", false},
      {"match case: no such letters", nullptr, "OPENWIDGET", true, true, nullptr, false},
      {"a text in no line", "Filler07", "Missing", false, true, nullptr, false},
      {"the DLL's name is part of the line", nullptr, "(find.dll)", false, true, "BeginWidget",
       false},
  };
  Quenlark app;
  FindDialog find;
  StartFinding(app, &find);
  HWND list = app.Control(kList);
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(row.label);
    int before = LB_ERR;
    if (row.from) {
      before = IndexOf(list, Line(row.from));
      ASSERT_GE(before, 0);
    }
    // The list scrolled to its top, then the line chosen (which scrolls it into view).
    ScrollToTop(list);
    Select(list, before);
    ASSERT_EQ(Selection(list), before);
    if (row.outOfView) {
      ASSERT_FALSE(LineInView(list, IndexOf(list, Line(row.found)))) << "the row shows nothing";
    }
    AskFindNext(find, row.text, row.matchCase, row.down);
    ExpectSearchOutcome(app, before, row.text, row.found ? Line(row.found) : "");
    ASSERT_TRUE(IsWindow(find.window)) << "Find Next closed the Find dialog";
  }
}

TEST(Find, CtrlFOpensOneFindDialogOwnedByQuenlark) {
  Quenlark app;
  FindDialog find;
  StartFinding(app, &find);
  EXPECT_EQ(GetWindow(find.window, GW_OWNER), app.Dialog());
  EXPECT_TRUE(IsWindowEnabled(app.Dialog())) << "the Find dialog is modeless";
  EXPECT_TRUE(IsWindowVisible(find.matchCase));
  EXPECT_TRUE(IsWindowVisible(find.up));
  EXPECT_TRUE(IsWindowVisible(find.down));
  EXPECT_FALSE(find.wholeWord && IsWindowVisible(find.wholeWord)) << "whole words are not offered";
  // Down at first, as in Notepad.
  DWORD_PTR down = 0;
  SendWide(find.down, BM_GETCHECK, 0, 0, &down, "the Down button's state");
  EXPECT_EQ(down, static_cast<DWORD_PTR>(BST_CHECKED));

  // Ctrl+F again brings the same dialog forward rather than a second one.
  ASSERT_TRUE(BringToFront(app.Dialog()));
  PressKeys({VK_CONTROL, 'F'});
  EXPECT_TRUE(WaitUntil("the Find dialog to come forward",
                        [&] { return GetForegroundWindow() == find.window; }));
  FindDialog again;
  ASSERT_TRUE(WaitForFindDialog(app, &again));
  EXPECT_EQ(again.window, find.window);
}

// The keyboard inside the modeless dialog while the main dialog runs modally:
// typing goes to its text box, Tab and Shift+Tab move between its controls,
// Enter presses Find Next, Esc closes it.
TEST(Find, TabEnterAndEscWorkInsideTheFindDialog) {
  Quenlark app;
  FindDialog find;
  StartFinding(app, &find);
  HWND list = app.Control(kList);
  ASSERT_TRUE(WaitUntil("the focus in the Find dialog's text box",
                        [&] { return app.Focus() == find.findWhat; }));
  TypeText(L"Close");
  ASSERT_TRUE(WaitUntil("the typed text", [&] { return TextOf(find.findWhat) == "Close"; }))
      << TextOf(find.findWhat);

  PressKeys({VK_TAB});
  EXPECT_TRUE(WaitUntil("Tab to move to Match case", [&] { return app.Focus() == find.matchCase; }))
      << "Tab did not move the focus on";
  PressKeys({VK_SHIFT, VK_TAB});
  EXPECT_TRUE(WaitUntil("Shift+Tab to move back", [&] { return app.Focus() == find.findWhat; }));

  PressKeys({VK_RETURN});
  ExpectSearchOutcome(app, LB_ERR, "Close", Line("CloseWidget"));
  EXPECT_TRUE(IsWindow(find.window)) << "Enter closed the Find dialog";

  PressKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitUntil("Esc to close the Find dialog", [&] { return !IsWindow(find.window); }));
  EXPECT_TRUE(app.Running()) << "Esc in the Find dialog ended the program";
  EXPECT_EQ(ReadListLine(list, Selection(list)), Line("CloseWidget"));
}

// F3 repeats the last search from the main window's keyboard once the Find
// dialog is closed, on and on, until the box says there is no more.
TEST(Find, F3RepeatsTheLastSearchAfterTheFindDialogIsClosed) {
  Quenlark app;
  FindDialog find;
  StartFinding(app, &find);
  AskFindNext(find, "Widget", false, true);
  ExpectSearchOutcome(app, LB_ERR, "Widget", Line("BeginWidget"));
  ClickButton(find.cancel);
  ASSERT_TRUE(WaitUntil("the Find dialog to close", [&] { return !IsWindow(find.window); }));

  HWND list = app.Control(kList);
  ASSERT_TRUE(BringToFront(app.Dialog()));
  for (const char* next : {"CloseWidget", "OpenWidget", "openwidget_raw"}) {
    SCOPED_TRACE(next);
    const int before = Selection(list);
    PressKeys({VK_F3});
    ExpectSearchOutcome(app, before, "Widget", Line(next));
  }
  const int last = Selection(list);
  PressKeys({VK_F3});
  ExpectSearchOutcome(app, last, "Widget", "");
}

enum class Closing { kEscape, kCancel, kTitleBar };

struct ClosingRow {
  const char* label;
  Closing how;
};

POINT MiddleOf(HWND window) {
  const RECT rect = ClientRectOnScreen(window);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Find Next as a person asks for it who sets the buttons first and types the
// text last: the text box keeps the focus, and Enter presses Find Next.
void TypeAndPressEnter(const Quenlark& app, const FindDialog& find, const std::string& text,
                       bool matchCase, bool down) {
  SetFindOptions(find, matchCase, down);
  ClickAt(MiddleOf(find.findWhat), false);
  ASSERT_TRUE(WaitUntil("the focus in the Find dialog's text box",
                        [&] { return app.Focus() == find.findWhat; }));
  const std::wstring wide = Widen(text);
  DWORD_PTR ignored = 0;
  SendWide(find.findWhat, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), &ignored,
           "the Find dialog's text box to take the text");
  PressKeys({VK_RETURN});
}

// Closes the Find dialog as a person does and waits for it to go.
void CloseFindDialog(const FindDialog& find, Closing how) {
  switch (how) {
    case Closing::kEscape:
      ASSERT_TRUE(BringToFront(find.window));
      PressKeys({VK_ESCAPE});
      break;
    case Closing::kCancel:
      ClickAt(MiddleOf(find.cancel), false);
      break;
    case Closing::kTitleBar: {
      POINT button{};
      ASSERT_TRUE(CloseButtonOnScreen(find.window, &button)) << "no close button on its title bar";
      ClickAt(button, false);
      break;
    }
  }
  ASSERT_TRUE(WaitUntil("the Find dialog to close", [&] { return !IsWindow(find.window); }));
}

// The line of python27.lib's list that names `name`, or empty.
std::string PythonLine(const std::vector<std::string>& lines, const std::string& name) {
  const std::string tail = " " + name + " (python27.dll)";
  for (const std::string& line : lines) {
    if (line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return line;
  }
  return {};
}

struct RepeatRow {
  const char* label;
  const char* from;  // the name selected before Find Next, or nullptr for none
  const char* text;
  bool matchCase;
  bool down;
  const char* found;     // what Find Next selects
  const char* repeated;  // what F3 selects after the dialog has closed, or nullptr: nothing
};

// The system's Find dialog may clear the direction and the case in its
// owner's flags as it closes (Wine's does when its text box loses the focus,
// after the message that says it closes); F3 goes on as the last Find Next
// went, and the dialog opens again as it was then.
// python27.lib's list sorts by hint: in its order, _PyStructSequence_InitType,
// _PyThread_ReInitTLS, _PyThread_init_thread (the one lower-case "init"),
// then _Py_AddPendingCall, _Py_AtExit, ..., _Py_InitModule4, _Py_Initialize;
// no line before _Py_AddPendingCall holds "py_" in any case.
TEST(Find, F3AfterTheFindDialogClosesKeepsTheDirectionAndCaseOfTheLastFindNext) {
  const ClosingRow closings[] = {
      {"closed with Esc", Closing::kEscape},
      {"closed with Cancel", Closing::kCancel},
      {"closed by its title bar's close button", Closing::kTitleBar},
  };
  const RepeatRow rows[] = {
      {"down, any case", nullptr, "Py_", false, true, "_Py_AddPendingCall", "_Py_AtExit"},
      {"down, match case: past the lower-case line", "_PyStructSequence_InitType", "Init", true,
       true, "_PyThread_ReInitTLS", "_Py_InitModule4"},
      {"down, match case: nothing further", nullptr, "init", true, true, "_PyThread_init_thread",
       nullptr},
      {"up, any case: the lower-case line too", "_Py_Initialize", "INIT", false, false,
       "_Py_InitModule4", "_PyThread_init_thread"},
      {"up, match case: past the lower-case line", "_Py_Initialize", "Init", true, false,
       "_Py_InitModule4", "_PyThread_ReInitTLS"},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, CorpusFile("python27.lib"))) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  HWND list = app.Control(kList);
  const std::vector<std::string> lines = ReadList(list);
  for (const ClosingRow& closing : closings) {
    for (const RepeatRow& row : rows) {
      SCOPED_TRACE(std::string(closing.label) + ", " + row.label);
      int before = LB_ERR;
      if (row.from) {
        before = IndexOf(list, PythonLine(lines, row.from));
        ASSERT_GE(before, 0) << row.from;
      }
      ScrollToTop(list);
      Select(list, before);
      ASSERT_TRUE(BringToFront(app.Dialog()));
      PressKeys({VK_CONTROL, 'F'});
      FindDialog find;
      ASSERT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
      TypeAndPressEnter(app, find, row.text, row.matchCase, row.down);
      const std::string found = PythonLine(lines, row.found);
      ASSERT_FALSE(found.empty()) << row.found;
      ExpectSearchOutcome(app, before, row.text, found);
      CloseFindDialog(find, closing.how);

      ASSERT_TRUE(BringToFront(app.Dialog()));
      const int after = Selection(list);
      PressKeys({VK_F3});
      const std::string repeated = row.repeated ? PythonLine(lines, row.repeated) : "";
      ASSERT_EQ(repeated.empty(), row.repeated == nullptr) << row.repeated;
      ExpectSearchOutcome(app, after, row.text, repeated);

      // Opened again, the dialog shows the search it closed on.
      ASSERT_TRUE(BringToFront(app.Dialog()));
      PressKeys({VK_CONTROL, 'F'});
      ASSERT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
      EXPECT_EQ(TextOf(find.findWhat), row.text);
      EXPECT_EQ(ShowsMatchCase(find), row.matchCase) << "Match case as the last Find Next had it";
      EXPECT_EQ(ShowsDown(find), row.down) << "the direction of the last Find Next";
      ClickButton(find.cancel);
      ASSERT_TRUE(WaitUntil("the Find dialog to close", [&] { return !IsWindow(find.window); }));
    }
  }
  ExpectExitWithZero(app);
}

TEST(Find, F3BeforeAnySearchOpensTheFindDialog) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("find.lib")));
  ASSERT_TRUE(BringToFront(app.Dialog()));
  PressKeys({VK_F3});
  FindDialog find;
  ASSERT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
  EXPECT_EQ(Selection(app.Control(kList)), LB_ERR);
}

}  // namespace
