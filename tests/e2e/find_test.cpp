// Finding a line as the user meets it: the Find dialog opened with Ctrl+F and
// worked with its own controls and keys, F3, and the box when nothing matches.
// find.lib's lines sort by name: BeginWidget, CloseWidget, Filler00 to
// Filler39, OpenWidget, openwidget_raw, ZzzLastNeedle; the list shows about
// twenty at once.
#include <gtest/gtest.h>

#include <string>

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
