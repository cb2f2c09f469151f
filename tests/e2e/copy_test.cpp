// Copying the list's lines as the user meets it: keys pressed on the real
// window, the clipboard read back by this driver, another program than quenlark.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "list_actions.h"

namespace {

constexpr int kList = 1003;
const wchar_t kDriversText[] = L"the driver's own text";

std::string Joined(const std::vector<std::string>& lines, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? separator : "") + lines[i];
  return text;
}

// ASCII text as Unicode, character for character (not through a code page:
// the expected value must not be made the way the program makes it).
std::wstring Ascii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Starts quenlark on `library`, brings it to the front and puts the driver's
// own text on the clipboard.
void StartWith(Quenlark& app, const std::string& library) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, library)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ASSERT_TRUE(BringToFront(app.Dialog()));
  ASSERT_TRUE(PutOnClipboard(kDriversText));
}

TEST(Copy, CtrlCPutsTheClickedLineOnTheClipboardAsTextAndUnicode) {
  Quenlark app;
  StartWith(app, Fixture("find.lib"));
  HWND list = app.Control(kList);
  const std::string line = "[code] [name] [0] CloseWidget (find.dll)";
  const int index = IndexOf(list, line);
  ASSERT_GE(index, 0);
  const RECT place = LineOnScreen(list, index);
  ClickAt(POINT{place.left + 40, (place.top + place.bottom) / 2}, false);
  ASSERT_TRUE(WaitUntil("the click to choose the line", [&] { return Selection(list) == index; }));
  ASSERT_EQ(app.Focus(), list);

  PressKeys({VK_CONTROL, 'C'});
  const ClipboardContent copied = WaitForClipboardChange(kDriversText);
  EXPECT_TRUE(copied.hasText);
  EXPECT_TRUE(copied.hasUnicode);
  EXPECT_TRUE(copied.PlacedBothTexts()) << "the first formats: " << copied.formats.size();
  EXPECT_EQ(copied.text, line) << "one line, no line end";
  EXPECT_EQ(copied.unicode, Ascii(line));
  ExpectNoErrorBox(app);
}

TEST(Copy, CtrlShiftCPutsEveryLineInTheListsOrderJoinedByCrLf) {
  Quenlark app;
  StartWith(app, Fixture("widgets.lib"));
  HWND list = app.Control(kList);
  const std::vector<std::string> shown = ReadList(list);
  ASSERT_GT(shown.size(), 1u);
  // The list's own order, and exactly the library's lines.
  std::vector<std::string> sorted = shown, expected = DumpLines(Fixture("widgets.lib"));
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(sorted, expected);

  // With no line chosen: all lines do not need one.
  ASSERT_EQ(Selection(list), LB_ERR);
  PressKeys({VK_CONTROL, VK_SHIFT, 'C'});
  const ClipboardContent copied = WaitForClipboardChange(kDriversText);
  EXPECT_TRUE(copied.hasText);
  EXPECT_TRUE(copied.hasUnicode);
  EXPECT_TRUE(copied.PlacedBothTexts()) << "the first formats: " << copied.formats.size();
  EXPECT_EQ(copied.text, Joined(shown, "\r\n")) << "no line end after the last line either";
  EXPECT_EQ(copied.unicode, Ascii(Joined(shown, "\r\n")));
}

struct NothingToCopyRow {
  const char* label;
  const char* library;  // nullptr: none loaded
  WORD keys[3];         // the chord, 0-terminated
};

// Nothing chosen (or nothing listed): the clipboard keeps the driver's text,
// and no box appears. Ctrl+F afterwards shows that the keys were handled.
TEST(Copy, WithNothingToCopyTheClipboardIsLeftAlone) {
  const NothingToCopyRow rows[] = {
      {"Ctrl+C with no line chosen", "widgets.lib", {VK_CONTROL, 'C', 0}},
      {"Ctrl+C in an empty list", nullptr, {VK_CONTROL, 'C', 0}},
      {"Ctrl+Shift+C in an empty list", nullptr, {VK_CONTROL, VK_SHIFT, 'C'}},
  };
  for (const NothingToCopyRow& row : rows) {
    SCOPED_TRACE(row.label);
    Quenlark app;
    ASSERT_TRUE(app.Start());
    if (row.library) {
      ASSERT_TRUE(OpenLibrary(app, Fixture(row.library)));
    }
    ASSERT_TRUE(BringToFront(app.Dialog()));
    ASSERT_TRUE(PutOnClipboard(kDriversText));
    const DWORD sequence = GetClipboardSequenceNumber();
    // The focus in the list, as for a copy; Tab chooses no line.
    ASSERT_TRUE(TabTo(app, app.Control(kList)));
    ASSERT_EQ(Selection(app.Control(kList)), LB_ERR);
    if (row.keys[2]) {
      PressKeys({row.keys[0], row.keys[1], row.keys[2]});
    } else {
      PressKeys({row.keys[0], row.keys[1]});
    }
    PressKeys({VK_CONTROL, 'F'});
    FindDialog find;
    ASSERT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    const ClipboardContent kept = ReadClipboard();
    EXPECT_EQ(kept.unicode, kDriversText);
    EXPECT_EQ(ReadErrorBox(app).window, nullptr);
  }
}

}  // namespace
