// The list's popup menu as the user meets it: opened by a right click, by
// Shift+F10 and by the menu key, its items chosen by their access keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "list_actions.h"

namespace {

constexpr int kList = 1003;
const wchar_t kDriversText[] = L"the driver's own text";

std::string Line(const std::string& name) {
  return "[code] [name] [0] " + name + " (find.dll)";
}

std::wstring Ascii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

void StartWithFindLib(Quenlark& app) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("find.lib"))) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ASSERT_TRUE(BringToFront(app.Dialog()));
  ASSERT_TRUE(PutOnClipboard(kDriversText));
}

POINT Middle(const RECT& rect) {
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The menu's window stands with its top left corner at `point`, give or take
// the pixels of its frame.
void ExpectMenuAt(HWND menu, POINT point) {
  RECT placed{};
  GetWindowRect(menu, &placed);
  EXPECT_LE(std::abs(placed.left - point.x), 3) << placed.left << " for " << point.x;
  EXPECT_LE(std::abs(placed.top - point.y), 3) << placed.top << " for " << point.y;
}

TEST(ContextMenu, ARightClickChoosesTheLineUnderItAndCopyCopiesIt) {
  Quenlark app;
  StartWithFindLib(app);
  HWND list = app.Control(kList);
  const int index = IndexOf(list, Line("Filler09"));
  ASSERT_TRUE(LineInView(list, index));
  Select(list, IndexOf(list, Line("CloseWidget")));
  const POINT click = Middle(LineOnScreen(list, index));

  ClickAt(click, true);
  HWND menu = WaitForPopupMenu(app);
  ASSERT_NE(menu, nullptr) << app.DescribeWindows();
  EXPECT_EQ(Selection(list), index) << "the right click did not choose its line";
  ExpectMenuAt(menu, click);

  PressKeys({'C'});
  const ClipboardContent copied = WaitForClipboardChange(kDriversText);
  EXPECT_EQ(copied.text, Line("Filler09"));
  EXPECT_EQ(copied.unicode, Ascii(Line("Filler09")));
  EXPECT_TRUE(
      WaitUntil("the menu to close", [&] { return !IsWindow(menu) || !IsWindowVisible(menu); }));
}

struct KeyboardRow {
  const char* label;
  std::vector<WORD> keys;
  WORD item;  // the access key of the item chosen
};

// From the keyboard the menu opens below the chosen line, at the list's left edge.
TEST(ContextMenu, ShiftF10AndTheMenuKeyOpenItBelowTheChosenLine) {
  const KeyboardRow rows[] = {
      {"Shift+F10, then Copy all lines", {VK_SHIFT, VK_F10}, 'A'},
      {"the menu key, then Find...", {VK_APPS}, 'F'},
  };
  for (const KeyboardRow& row : rows) {
    SCOPED_TRACE(row.label);
    Quenlark app;
    StartWithFindLib(app);
    HWND list = app.Control(kList);
    const int index = IndexOf(list, Line("Filler05"));
    const RECT line = LineOnScreen(list, index);
    ClickAt(Middle(line), false);
    ASSERT_TRUE(
        WaitUntil("the click to choose the line", [&] { return Selection(list) == index; }));

    if (row.keys.size() == 2) {
      PressKeys({row.keys[0], row.keys[1]});
    } else {
      PressKeys({row.keys[0]});
    }
    HWND menu = WaitForPopupMenu(app);
    ASSERT_NE(menu, nullptr) << app.DescribeWindows();
    ExpectMenuAt(menu, POINT{ClientRectOnScreen(list).left, line.bottom});

    PressKeys({row.item});
    if (row.item == 'A') {
      const ClipboardContent copied = WaitForClipboardChange(kDriversText);
      EXPECT_EQ(copied.text, Joined(ReadList(list)));
    } else {
      FindDialog find;
      EXPECT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
    }
  }
}

// Read from quenlark.exe's resources: the menu the list shows is that one, as
// the tests above show by its access keys. Wine cannot read a menu of another
// process, so whether Copy is grayed is told by the menu's picture.
TEST(ContextMenu, ItsItemsNameTheirKeysAndCopyIsGrayedWithNoLineChosen) {
  constexpr int kListMenu = 129;
  HMODULE module = LoadLibraryExA(Config().quenlarkExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(kListMenu));
  ASSERT_NE(menu, nullptr) << "no menu " << kListMenu;
  HMENU popup = GetSubMenu(menu, 0);
  const std::vector<std::wstring> expected = {L"&Copy\tCtrl+C", L"Copy &all lines\tCtrl+Shift+C",
                                              L"", L"&Find...\tCtrl+F"};
  ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(expected.size()));
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    wchar_t text[100] = L"";
    GetMenuStringW(popup, i, text, 100, MF_BYPOSITION);
    EXPECT_EQ(text, expected[i]) << "item " << i;
  }
  DestroyMenu(menu);
  FreeLibrary(module);

  // The same menu drawn with a line chosen and without: only the Copy item
  // changes, so the pictures differ.
  Quenlark app;
  StartWithFindLib(app);
  HWND list = app.Control(kList);
  ASSERT_TRUE(TabTo(app, list));
  Capture pictures[2];
  for (int chosen : {1, 0}) {
    Select(list, chosen ? IndexOf(list, Line("Filler03")) : -1);
    PressKeys({VK_SHIFT, VK_F10});
    HWND shown = WaitForPopupMenu(app);
    ASSERT_NE(shown, nullptr);
    pictures[chosen] = SettledClientArea(shown);
    PressKeys({VK_ESCAPE});
    ASSERT_TRUE(WaitUntil("the menu to close", [&] { return !IsWindowVisible(shown); }));
  }
  EXPECT_EQ(pictures[0].width, pictures[1].width);
  EXPECT_EQ(pictures[0].height, pictures[1].height);
  EXPECT_NE(pictures[0].pixels, pictures[1].pixels) << "Copy looks the same with no line chosen";
  EXPECT_TRUE(app.Running()) << "Esc in the menu reached the dialog";
}

}  // namespace
