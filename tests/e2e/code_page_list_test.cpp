// The list's lines copied, searched and dropped in the ANSI code page Wine runs
// quenlark in: 1252 under C.UTF-8, 932 under ja_JP.UTF-8 (e2e.quenlark.cp932).
// The lines and their Unicode forms are spelled out here, from the libraries
// make_code_page_fixtures.py writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "list_actions.h"
#include "wide_paths.h"

namespace {

// Runs three tests over the expectations for the code page that GetACP reports, taken from one of
// two tables by CurrentLists. Each test starts its own quenlark and works its list from outside,
// through clicks, keys or dropped files. Since the program answers in its own time, each step
// acts, waits for a visible result such as a selection, a box or a line count, and only then
// compares. Lines are matched by their code page bytes, while what is typed, dropped or pasted
// starts from Unicode.
constexpr int kList = 1003;
const wchar_t kDriversText[] = L"the driver's own text";
const char kCannotOpen[] = "Cannot open the selected lib file";
const char kSpelledLine[] = "[code] [name] [11] FromTheSpelledPath (spelled.dll)";

// A line as the list holds it (bytes of the code page) and as Unicode shows it.
struct SpelledLine {
  std::string bytes;
  std::wstring unicode;
};

struct FindRow {
  const char* label;
  std::wstring text;  // typed into the Find dialog
  bool matchCase;
  // Borrowed, not owned: the bytes must outlive the table, so they are string literals or function
  // statics.
  const char* found;  // the line's bytes, or nullptr: nothing found
};

struct CodePageLists {
  std::wstring library;
  std::vector<SpelledLine> copied;  // lines that Ctrl+C copies, one at a time
  std::vector<FindRow> searches;    // each down from no line chosen
  std::wstring spellable;           // holds kSpelledLine
  std::vector<std::wstring> unspellable;
};

CodePageLists Lists1252() {
  const char* cafe = "[data] [name] [4] Caf\xe9 (\x80\xff.dll)";
  // Static because the table keeps only its c_str(), which would dangle once a local string was
  // destroyed. The loop counts in int and appends the 32 bytes 0x80 to 0x9f.
  static const std::string bytes80 = [] {
    std::string line = "[code] [name] [0] ";
    for (int byte = 0x80; byte <= 0x9f; ++byte) line += static_cast<char>(byte);
    return line + " (high.dll)";
  }();
  static const std::string bytesE0 = [] {
    std::string line = "[code] [name] [3] ";
    for (int byte = 0xe0; byte <= 0xff; ++byte) line += static_cast<char>(byte);
    return line + " (high.dll)";
  }();
  // Several lines hold the same character, so the expected one is the first from the top. Byte
  // 0xff stands in lines [3] and [4], and a search that minds case stops at [3]; without case,
  // 0x9f in line [0] matches sooner.
  return {
      CodePageFixture(L"1252\\high-bytes.lib"),
      {{cafe, L"[data] [name] [4] Caf\u00e9 (\u20ac\u00ff.dll)"}},
      {
          {"\u00c9 for \u00e9 in any case", L"CAF\u00c9", false, cafe},
          {"\u00c9 is not \u00e9 when the case must match", L"CAF\u00c9", true, nullptr},
          {"the euro sign, byte 0x80", L"\u20ac", false, bytes80.c_str()},
          {"\u00ff (0xff) when the case must match", L"\u00ff", true, bytesE0.c_str()},
          {"\u00ff in any case also finds \u0178 (0x9f)", L"\u00ff", false, bytes80.c_str()},
      },
      CodePageFixture(L"1252\\prix \u20ac\u00ff\\\u00e9t\u00e9.lib"),
      {CodePageFixture(L"1252\\caf\u0113.lib")},
  };
}

// In this code page the second byte of a character can equal an ASCII one: 0x95 0x5c is a single
// character, yet 0x5c alone is a backslash. A search comparing bare bytes would stop inside it,
// which the rows expecting nullptr would show.
CodePageLists Lists932() {
  const char* nihongo = "[code] [name] [0] \x93\xfa\x96\x7b\x8c\xea (\x93\xfa\x96\x7b.dll)";
  const char* hyou = "[code] [name] [1] \x95\x5c\x83\x5c\x81\x5b (\x93\xfa\x96\x7b.dll)";
  const char* kanji = "[code] [name] [2] \x8a\xbf\x8e\x9a\x87\x54\xfa\x40 (\x93\xfa\x96\x7b.dll)";
  const char* kana = "[code] [name] [4] \xb1\xb2\xb3\xdf\xa1 (\x93\xfa\x96\x7b.dll)";
  return {
      CodePageFixture(L"932\\double-byte.lib"),
      {
          {nihongo, L"[code] [name] [0] \u65e5\u672c\u8a9e (\u65e5\u672c.dll)"},
          {hyou, L"[code] [name] [1] \u8868\u30bd\u30fc (\u65e5\u672c.dll)"},
          {kana, L"[code] [name] [4] \uff71\uff72\uff73\uff9f\uff61 (\u65e5\u672c.dll)"},
      },
      {
          {"a backslash: only the second byte of \u8868 and \u30bd", L"\\", false, nullptr},
          {"an at sign: only the second byte of \u2170 and \u6f3e", L"@", false, nullptr},
          {"an opening brace: only the second byte of \u672c", L"{", false, nullptr},
          {"\u30bd whole", L"\u30bd", false, hyou},
          {"\u6f22\u5b57 whole", L"\u6f22\u5b57", false, kanji},
          {"half-width katakana, single bytes", L"\uff72\uff73", false, kana},
      },
      CodePageFixture(L"932\\\u65e5\u672c\u8868\\\u30bd.lib"),
      {CodePageFixture(L"932\\caf\u00e9.lib"), CodePageFixture(L"932\\yen\u00a5sign.lib")},
  };
}

// Fills `lists` and returns true, or records a failure and returns false with `lists` untouched,
// so callers must assert on the result. With QUENLARK_E2E_CODE_PAGE unset, either known code page
// is accepted.
bool CurrentLists(CodePageLists* lists) {
  const UINT codePage = GetACP();
  const char* wanted = std::getenv("QUENLARK_E2E_CODE_PAGE");
  if (wanted && static_cast<UINT>(std::atoi(wanted)) != codePage) {
    ADD_FAILURE() << "the run is set up for code page " << wanted << " but Wine gives " << codePage;
    return false;
  }
  if (codePage == 1252) {
    *lists = Lists1252();
  } else if (codePage == 932) {
    *lists = Lists932();
  } else {
    ADD_FAILURE() << "no case for code page " << codePage;
    return false;
  }
  return true;
}

// Brings the dialog to the front last, once the library has loaded without an error box, ready for
// the clicks and keys that follow.
void StartWith(Quenlark& app, const std::wstring& library) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibraryWide(app, library)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ASSERT_TRUE(BringToFront(app.Dialog()));
}

// CF_TEXT holds the line's bytes, CF_UNICODETEXT the characters they spell,
// and a Linux program pasting under X gets those characters in UTF-8.
TEST(CodePageList, CtrlCCopiesTheLinesBytesAndTheCharactersTheySpell) {
  CodePageLists lists;
  ASSERT_TRUE(CurrentLists(&lists));
  Quenlark app;
  StartWith(app, lists.library);
  HWND list = app.Control(kList);
  // The text the next copy has to replace. It starts as a text no line equals and moves on after
  // each copy, so lines copied in succession must differ for the change to be noticed.
  std::wstring before = kDriversText;
  ASSERT_TRUE(PutOnClipboard(before));
  for (const SpelledLine& line : lists.copied) {
    SCOPED_TRACE(Utf8(line.unicode));
    const int index = IndexOf(list, line.bytes);
    ASSERT_GE(index, 0) << "the line is not listed";
    const RECT place = LineOnScreen(list, index);
    // Half the height of the line, 30 pixels in from its left edge: a line from y 100 to 116 is
    // clicked at 108.
    ClickAt(POINT{place.left + 30, (place.top + place.bottom) / 2}, false);
    // Ctrl+C copies the chosen line, so pressing it before the click has taken effect could copy
    // the previous one.
    ASSERT_TRUE(
        WaitUntil("the click to choose the line", [&] { return Selection(list) == index; }));
    PressKeys({VK_CONTROL, 'C'});
    const ClipboardContent copied = WaitForClipboardChange(before);
    EXPECT_TRUE(copied.hasText);
    // Windows derives a missing CF_TEXT or CF_UNICODETEXT from the other, so matching contents
    // alone would not prove that both were placed.
    EXPECT_TRUE(copied.PlacedBothTexts());
    EXPECT_EQ(copied.text, line.bytes);
    EXPECT_EQ(copied.unicode, line.unicode);
    std::string pasted;
    ASSERT_TRUE(PasteUnderX(&pasted)) << "the X client gave no answer";
    EXPECT_EQ(pasted, Utf8(line.unicode));
    before = copied.unicode;
  }
}

// Found only where the text stands as whole characters of the code page.
TEST(CodePageList, FindMatchesWholeCharactersOfTheCodePage) {
  CodePageLists lists;
  ASSERT_TRUE(CurrentLists(&lists));
  Quenlark app;
  StartWith(app, lists.library);
  HWND list = app.Control(kList);
  PressKeys({VK_CONTROL, 'F'});
  FindDialog find;
  ASSERT_TRUE(WaitForFindDialog(app, &find)) << app.DescribeWindows();
  for (const FindRow& row : lists.searches) {
    SCOPED_TRACE(row.label);
    // Clears the choice so that each search starts at the top, whatever the row before it found.
    // It also makes LB_ERR, which is -1, the selection to compare the outcome with.
    Select(list, -1);
    AskFindNext(find, row.text, row.matchCase, true);
    const SearchOutcome outcome = WaitForSearchOutcome(app, LB_ERR, "quenlark");
    ASSERT_TRUE(outcome.answered) << app.DescribeWindows();
    if (row.found) {
      EXPECT_EQ(outcome.box.window, nullptr) << outcome.box.text;
      EXPECT_EQ(ReadListLine(list, outcome.selected), row.found);
    } else {
      // A failed search must leave no line chosen and name the sought text in the box, in code
      // page bytes.
      EXPECT_EQ(outcome.selected, LB_ERR);
      EXPECT_EQ(outcome.box.text, "Cannot find \"" + Ansi(row.text) + "\"");
    }
    // Stands outside both branches so that an unexpected box is closed too and cannot get in the
    // way of the next row.
    if (outcome.box.window) {
      ASSERT_TRUE(DismissBox(outcome.box));
    }
  }
}

// A dropped path opens when the code page spells it, and otherwise shows
// "Cannot open", never opening the file its best-fit spelling names.
TEST(CodePageList, ADroppedPathOpensOnlyWhenTheCodePageSpellsIt) {
  CodePageLists lists;
  ASSERT_TRUE(CurrentLists(&lists));
  Quenlark app;
  ASSERT_TRUE(app.Start());
  HWND list = app.Control(kList);
  const RECT area = ClientRectOnScreen(list);
  const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};

  DropOutcome dropped = DropFiles(middle, {lists.spellable});
  ASSERT_TRUE(dropped.finished) << dropped.said;
  // The list starts empty, so a count of one shows that the drop has been loaded and not merely
  // delivered.
  EXPECT_TRUE(WaitUntil("the dropped library's line", [&] { return ListCount(list) == 1; }));
  ASSERT_TRUE(app.Responds());
  ExpectNoErrorBox(app);
  EXPECT_EQ(ReadList(list), std::vector<std::string>{kSpelledLine});

  for (const std::wstring& path : lists.unspellable) {
    SCOPED_TRACE(Utf8(path));
    dropped = DropFiles(middle, {path});
    ASSERT_TRUE(dropped.finished) << dropped.said;
    MessageBoxContent box;
    // The lambda keeps the box it last read, so the one that ends the wait is the one checked and
    // dismissed. A box whose text is still empty does not count yet.
    ASSERT_TRUE(WaitUntil("the error box", [&] {
      box = ReadErrorBox(app);
      return box.window != nullptr && !box.text.empty();
    })) << app.DescribeWindows();
    EXPECT_EQ(box.text, kCannotOpen);
    ASSERT_TRUE(DismissBox(box));
    // The refused drop must also clear the list: on the first pass it still held the line of the
    // library dropped before the loop.
    EXPECT_EQ(ReadList(list), std::vector<std::string>());
  }
}

}  // namespace
