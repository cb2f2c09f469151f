// quenlark.exe and quenlark-dump.exe on the ANSI code page Wine runs them in:
// 1252 under C.UTF-8, 932 under ja_JP.UTF-8 (a run of its own, see
// CMakeLists.txt). Paths with characters the code page spells open; names with
// bytes above 0x7f reach the list unchanged and are measured as they are; a path
// the code page cannot spell never opens the file its best-fit spelling names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"
#include "wide_paths.h"

namespace {

constexpr int kList = 1003;
const char kCannotOpen[] = "Cannot open the selected lib file";

// The lines of the libraries make_code_page_fixtures.py writes.
const char kSpelledLine[] = "[code] [name] [11] FromTheSpelledPath (spelled.dll)";
const char kNamedLine[] = "[code] [name] [22] FromTheNamedFile (named.dll)";
const char kBestFitLine[] = "[code] [name] [33] FromTheBestFitSpelling (other.dll)";

// A path the code page cannot spell, and the file its best-fit spelling names.
struct UnspellableRow {
  const char* label;
  std::wstring named;
  std::wstring bestFit;
};

struct CodePageCase {
  std::wstring spellable;  // holds the line kSpelledLine
  std::wstring highBytes;
  std::vector<std::string> highByteLines;
  std::vector<UnspellableRow> unspellable;
};

std::string Bytes(int first, int last) {
  std::string bytes;
  for (int byte = first; byte <= last; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

CodePageCase Case1252() {
  return {
      CodePageFixture(L"1252\\prix \u20ac\u00ff\\\u00e9t\u00e9.lib"),
      CodePageFixture(L"1252\\high-bytes.lib"),
      {
          "[code] [name] [0] " + Bytes(0x80, 0x9f) + " (high.dll)",
          "[code] [name] [1] " + Bytes(0xa0, 0xbf) + " (high.dll)",
          "[code] [name] [2] " + Bytes(0xc0, 0xdf) + " (high.dll)",
          "[code] [name] [3] " + Bytes(0xe0, 0xff) + " (high.dll)",
          "[data] [name] [4] Caf\xe9 (\x80\xff.dll)",
      },
      {
          {"e-macron, best fit \"e\"", CodePageFixture(L"1252\\caf\u0113.lib"),
           CodePageFixture(L"1252\\cafe.lib")},
      },
  };
}

CodePageCase Case932() {
  std::string wide;
  for (int i = 0; i < 12; ++i) wide += "\x8a\xbf\x8e\x9a";  // 漢字
  return {
      // 表 ends in the byte of a backslash, here just before a real one.
      CodePageFixture(L"932\\\u65e5\u672c\u8868\\\u30bd.lib"),
      CodePageFixture(L"932\\double-byte.lib"),
      {
          "[code] [name] [0] \x93\xfa\x96\x7b\x8c\xea (\x93\xfa\x96\x7b.dll)",
          "[code] [name] [1] \x95\x5c\x83\x5c\x81\x5b (\x93\xfa\x96\x7b.dll)",
          "[code] [name] [2] \x8a\xbf\x8e\x9a\x87\x54\xfa\x40 (\x93\xfa\x96\x7b.dll)",
          "[code] [name] [3] \xe0\x40\xea\xa4\x81\xfc\x88\x9f\x9f\xfc\xfc\x4b\x81\x80"
          " (\x93\xfa\x96\x7b.dll)",
          "[code] [name] [4] \xb1\xb2\xb3\xdf\xa1 (\x93\xfa\x96\x7b.dll)",
          "[const] [name] [5] " + wide + " (wide.dll)",
      },
      {
          {"e-acute, best fit \"e\"", CodePageFixture(L"932\\caf\u00e9.lib"),
           CodePageFixture(L"932\\cafe.lib")},
          {"the yen sign, best fit a backslash", CodePageFixture(L"932\\yen\u00a5sign.lib"),
           CodePageFixture(L"932\\yen\\sign.lib")},
      },
  };
}

// The case of the code page this run is in. QUENLARK_E2E_CODE_PAGE names the
// one the run was set up for: without its locale on the host Wine falls back
// to another code page and garbles every name outside ASCII.
bool CurrentCase(CodePageCase* result) {
  const UINT codePage = GetACP();
  const char* wanted = std::getenv("QUENLARK_E2E_CODE_PAGE");
  if (wanted && static_cast<UINT>(std::atoi(wanted)) != codePage) {
    ADD_FAILURE() << "the run is set up for code page " << wanted << " but Wine gives " << codePage
                  << ": is its locale generated (scripts/setup.sh)?";
    return false;
  }
  if (codePage == 1252) {
    *result = Case1252();
  } else if (codePage == 932) {
    *result = Case932();
  } else {
    ADD_FAILURE() << "no case for code page " << codePage;
    return false;
  }
  return true;
}

// The dump and the list show the same lines, those the library was written with.
TEST(CodePage, OpensAPathWithCharactersTheCodePageSpells) {
  CodePageCase current;
  ASSERT_TRUE(CurrentCase(&current));
  const std::vector<std::string> expected = {kSpelledLine};

  DumpOutput dump;
  ASSERT_TRUE(RunDumpWide(current.spellable, &dump));
  EXPECT_EQ(dump.exitCode, 0u);
  EXPECT_EQ(dump.error, "");
  EXPECT_EQ(dump.lines, expected);

  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibraryWide(app, current.spellable)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ExpectListHolds(app.Control(kList), expected);
  ExpectExitWithZero(app);
}

// Byte for byte through the list box (which holds UTF-16 under Wine and
// converts on the way in and out), and the scroll width measured on those
// bytes in the list's font: the widest line plus one average character.
TEST(CodePage, NamesWithBytesAbove7fReachTheListAndTheScrollWidth) {
  CodePageCase current;
  ASSERT_TRUE(CurrentCase(&current));
  DumpOutput dump;
  ASSERT_TRUE(RunDumpWide(current.highBytes, &dump));
  EXPECT_EQ(dump.exitCode, 0u);
  EXPECT_EQ(dump.lines, current.highByteLines);

  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibraryWide(app, current.highBytes)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  ExpectListHolds(app.Control(kList), current.highByteLines);
  ReferenceDialog reference;
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), reference.ExtentFor(current.highByteLines));
  ExpectExitWithZero(app);
}

TEST(CodePage, APathTheCodePageCannotSpellNeverOpensAnotherFile) {
  CodePageCase current;
  ASSERT_TRUE(CurrentCase(&current));
  Quenlark app;
  ASSERT_TRUE(app.Start());
  for (const UnspellableRow& row : current.unspellable) {
    SCOPED_TRACE(row.label);
    DumpOutput other;
    ASSERT_TRUE(RunDumpWide(row.bestFit, &other));
    ASSERT_EQ(other.lines, std::vector<std::string>{kBestFitLine}) << "the other file is missing";

    // The dump lists the named file or refuses it, never the other one.
    DumpOutput dump;
    ASSERT_TRUE(RunDumpWide(row.named, &dump));
    if (dump.exitCode == 0) {
      EXPECT_EQ(dump.lines, std::vector<std::string>{kNamedLine});
      EXPECT_EQ(dump.error, "");
    } else {
      EXPECT_EQ(dump.exitCode, 1u);
      EXPECT_EQ(dump.lines, std::vector<std::string>());
      EXPECT_EQ(dump.message, kCannotOpen);
    }

    // The dialog refuses it: the ANSI path it would hand on names the other file.
    ASSERT_TRUE(OpenLibraryWide(app, row.named)) << app.DescribeWindows();
    MessageBoxContent box;
    ASSERT_TRUE(WaitUntil("the error box",
                          [&] {
                            box = ReadErrorBox(app);
                            return box.window != nullptr && !box.text.empty();
                          }))
        << "no error box; " << app.DescribeWindows();
    EXPECT_EQ(box.text, kCannotOpen);
    ASSERT_TRUE(DismissBox(box));
    EXPECT_EQ(ReadList(app.Control(kList)), std::vector<std::string>());
  }
  ExpectExitWithZero(app);
}

}  // namespace
