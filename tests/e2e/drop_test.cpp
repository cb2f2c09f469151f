// Libraries dropped on the window as a Linux file manager drops them: an X
// client drags text/uri-list onto Wine's window with the XDND protocol, and
// Wine hands the files to quenlark as a drop (WM_DROPFILES with a drop handle
// of quenlark's own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "list_actions.h"

namespace {

constexpr int kList = 1003;
const char kCannotOpen[] = "Cannot open the selected lib file";

std::string ParseError(int number) {
  return "Problem with parsing the lib file (" + std::to_string(number) + ")";
}

POINT MiddleOf(HWND window) {
  const RECT rect = ClientRectOnScreen(window);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A point of the dialog itself, in its margin below the list: no control is there.
POINT DialogMargin(const Quenlark& app) {
  const RECT dialog = ClientRectOnScreen(app.Dialog());
  const RECT list = ClientRectOnScreen(app.Control(kList));
  return POINT{dialog.left + 3, list.bottom + 6};
}

std::vector<std::wstring> Fixtures(std::initializer_list<const char*> names) {
  std::vector<std::wstring> paths;
  for (const char* name : names) paths.push_back(Widen(Fixture(name)));
  return paths;
}

// Drops `paths` at `point` and checks that Wine's window took the drop.
void Drop(POINT point, const std::vector<std::wstring>& paths) {
  const DropOutcome outcome = DropFiles(point, paths);
  ASSERT_TRUE(outcome.ran) << "the X client did not answer";
  ASSERT_TRUE(outcome.accepted) << "the window refused the drag: " << outcome.said;
  ASSERT_TRUE(outcome.finished) << "the window did not take the drop: " << outcome.said;
}

// Waits until the list holds `expected` (in any order) and quenlark is back in
// its message loop; then the list, its scroll width and no box are checked.
void ExpectOpened(Quenlark& app, const std::vector<std::string>& expected) {
  HWND list = app.Control(kList);
  EXPECT_TRUE(WaitUntil(
      "the dropped library's lines",
      [&] { return ListCount(list) == static_cast<int>(expected.size()); }, LoadTimeoutMs()));
  ASSERT_TRUE(app.Responds(LoadTimeoutMs()));
  ExpectListHolds(list, expected);
  EXPECT_EQ(HorizontalExtent(list), ReferenceDialog().ExtentFor(expected));
}

MessageBoxContent WaitForBox(const Quenlark& app, const std::string& caption) {
  MessageBoxContent box;
  WaitUntil("a box captioned " + caption, [&] {
    box = ReadMessageBox(app, caption);
    return box.window != nullptr && !box.text.empty();
  });
  return box;
}

struct PlaceRow {
  const char* label;
  POINT (*point)(const Quenlark& app);
};

// After a library of its own, so that the drop must replace every line.
TEST(Drop, ALibraryDroppedOnTheWindowOpensAsFromOpenLib) {
  const PlaceRow rows[] = {
      {"on the list", [](const Quenlark& app) { return MiddleOf(app.Control(kList)); }},
      {"on the dialog beside the list", DialogMargin},
  };
  const std::vector<std::string> gadgets = DumpLines(Fixture("gadgets.lib"));
  ASSERT_FALSE(gadgets.empty());
  for (const PlaceRow& row : rows) {
    SCOPED_TRACE(row.label);
    Quenlark app;
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib")));
    Drop(row.point(app), Fixtures({"gadgets.lib"}));
    ExpectOpened(app, gadgets);
    ExpectNoErrorBox(app);
    EXPECT_EQ(ReadMessageBox(app, "quenlark").window, nullptr);
    ExpectExitWithZero(app);
  }
}

struct SeveralRow {
  const char* label;
  std::vector<std::wstring> paths;
  const char* opened;  // the library whose lines the list shows
  std::string message;
};

TEST(Drop, SeveralFilesOpenTheFirstAndSayHowManyWereLeftOut) {
  const SeveralRow rows[] = {
      {"two files", Fixtures({"gadgets.lib", "widgets.lib"}), "gadgets.lib",
       "Only the first of the dropped files was opened: 1 more was left out."},
      {"three files", Fixtures({"widgets.lib", "gadgets.lib", "twins.lib"}), "widgets.lib",
       "Only the first of the dropped files was opened: 2 more were left out."},
  };
  for (const SeveralRow& row : rows) {
    SCOPED_TRACE(row.label);
    Quenlark app;
    ASSERT_TRUE(app.Start());
    Drop(MiddleOf(app.Control(kList)), row.paths);
    const MessageBoxContent box = WaitForBox(app, "quenlark");
    ASSERT_NE(box.window, nullptr) << app.DescribeWindows();
    EXPECT_EQ(box.text, row.message);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.visibleButtons, 1);
    EXPECT_TRUE(box.okButton);
    EXPECT_EQ(GetWindow(box.window, GW_OWNER), app.Dialog());
    // The first file was opened before the box.
    ExpectListHolds(app.Control(kList), DumpLines(Fixture(row.opened)));
    ASSERT_TRUE(DismissBox(box));
    ExpectNoErrorBox(app);
    ExpectExitWithZero(app);
  }
}

struct FailureRow {
  const char* label;
  std::wstring path;
  std::string message;
  bool linesBefore;  // the lines read before the failure stay (as the dump lists them)
};

// Each way a dropped path fails shows the box "Open Lib" shows for it; the list
// keeps what was read before the failure; the dialog works on.
TEST(Drop, AFolderOrADamagedLibraryShowsTheOpenLibBox) {
  const FailureRow rows[] = {
      {"a folder", Widen(Fixture("code-pages")), kCannotOpen, false},
      {"a library whose third member is cut short", Widen(Fixture("damaged-12.lib")),
       ParseError(12), true},
      {"a file with another signature", Widen(Fixture("damaged-2.lib")), ParseError(2), false},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib")));
    ASSERT_FALSE(ReadList(app.Control(kList)).empty());
    Drop(MiddleOf(app.Control(kList)), {row.path});
    const MessageBoxContent box = WaitForBox(app, "Error");
    ASSERT_NE(box.window, nullptr) << app.DescribeWindows();
    EXPECT_EQ(box.text, row.message);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(GetWindow(box.window, GW_OWNER), app.Dialog());
    ASSERT_TRUE(DismissBox(box));
    std::vector<std::string> kept;
    if (row.linesBefore) {
      DumpOutput dump;
      ASSERT_TRUE(RunDumpWide(row.path, &dump));
      ASSERT_EQ(dump.message, row.message) << "the fixture fails in another way";
      kept = dump.lines;
      ASSERT_FALSE(kept.empty());
    }
    ExpectListHolds(app.Control(kList), kept);
    EXPECT_TRUE(app.Responds());
  }
  ExpectExitWithZero(app);
}

}  // namespace
