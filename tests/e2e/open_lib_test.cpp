// "Open Lib" as the user meets it: the real file dialog, the list it fills, the
// horizontal scroll width, and the error boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver.h"
#include "library_checks.h"

namespace {

constexpr int kOpenLib = 1001;
constexpr int kList = 1003;

const char kCannotOpen[] = "Cannot open the selected lib file";
const char kNoMemory[] = "Unable to allocate memory";

TEST(OpenLib, ShowsAFileDialogOwnedByTheMainDialog) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  // Enter on the focused "Open Lib" presses it, as a click does.
  ASSERT_EQ(app.Focus(), app.Control(kOpenLib));
  PressKey(app.Focus(), VK_RETURN);
  FileDialog dialog;
  ASSERT_TRUE(WaitForFileDialog(app, &dialog)) << app.DescribeWindows();
  EXPECT_EQ(GetWindow(dialog.window, GW_OWNER), app.Dialog());
  EXPECT_FALSE(IsWindowEnabled(app.Dialog()))
      << "the main dialog takes input behind the file dialog";
  HWND types = GetDlgItem(dialog.window, 1136);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(TextOf(types), "Lib Files (*.lib)");
  ClickButton(dialog.cancelButton);
  EXPECT_TRUE(WaitUntil("the file dialog to close", [&] { return !IsWindow(dialog.window); }));
}

struct LibraryRow {
  const char* label;
  std::string path;
};

// One program loads them one after the other: each load must replace every line
// of the one before, and size the horizontal scrolling to its own widest line.
TEST(OpenLib, FillsTheListWithTheLinesOfEachLibrary) {
  const LibraryRow rows[] = {
      // Wine's list box takes tens of milliseconds per added line, so the vendor
      // libraries here are the small ones of the corpus.
      {"SDL2_image import library (vendor)", CorpusFile("SDL2_image.lib")},
      {"llvm-dlltool: code, data, const, all name types", Fixture("widgets.lib")},
      {"a static library, object members only (vendor)", CorpusFile("SDL2main.lib")},
      {"SDL2_ttf import library (vendor)", CorpusFile("SDL2_ttf.lib")},
      {"llvm-dlltool: stdcall names undecorated", Fixture("gadgets.lib")},
      {"lines of 1000 characters and more", Fixture("long-names.lib")},
      {"a tiny vendor library", CorpusFile("_socket.lib")},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ReferenceDialog reference;
  for (const LibraryRow& row : rows) {
    SCOPED_TRACE(row.label);
    const std::vector<std::string> expected = DumpLines(row.path);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(OpenLibrary(app, row.path)) << app.DescribeWindows();
    ExpectNoErrorBox(app);
    ExpectListHolds(app.Control(kList), expected);
    EXPECT_EQ(HorizontalExtent(app.Control(kList)), reference.ExtentFor(expected));
  }
  ExpectExitWithZero(app);
}

// The rightmost column of `capture` that holds a pixel other than the
// background (the colour of its bottom right corner, below the last line).
int RightmostInk(const Capture& capture) {
  const DWORD background = capture.pixels.back();
  for (int x = capture.width - 1; x >= 0; --x) {
    for (int y = 0; y < capture.height; ++y) {
      if (capture.pixels[y * capture.width + x] != background) return x;
    }
  }
  return -1;
}

// The scroll width as the user meets it, measured on the screen rather than
// with the dialog's formula: the widest line runs past the list's right edge,
// and scrolled right as far as it goes, it shows to its end, at least half an
// average character before the edge, and the list does not scroll on far past
// it. (Wine draws this font narrower than it measures it, about 7 % here, so
// the end stands some 60 pixels before the edge rather than one character.)
TEST(OpenLib, ScrollingRightShowsTheWidestLineToItsEndAndNoFurther) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib"))) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  HWND list = app.Control(kList);
  ASSERT_NE(app.Focus(), list) << "a focus rectangle would draw across a whole line";
  const int average = ReferenceDialog().AverageCharWidth();
  ASSERT_GT(average, 1);

  const Capture unscrolled = SettledClientArea(list);
  ASSERT_GT(unscrolled.width, 0);
  EXPECT_GE(RightmostInk(unscrolled), unscrolled.width - 1 - average)
      << "the widest line fits without scrolling: the test shows nothing";

  // Page right, as clicks in the scroll bar do, until the picture stops changing.
  Capture scrolled = unscrolled;
  for (int page = 0; page < 100; ++page) {
    DWORD_PTR ignored = 0;
    SendAnsi(list, WM_HSCROLL, SB_PAGEDOWN, 0, &ignored, "the list to scroll a page right");
    const Capture now = SettledClientArea(list);
    if (now == scrolled) break;
    scrolled = now;
  }
  const int end = RightmostInk(scrolled);
  std::printf("scrolled right: the widest line ends %d px before the edge of %d px\n",
              scrolled.width - 1 - end, scrolled.width);
  EXPECT_LE(2 * (end + 1), 2 * scrolled.width - average)
      << "the widest line's end is cut off or touches the edge";
  EXPECT_GE(4 * end, 3 * scrolled.width) << "the list scrolls on far past the widest line's end";
  ExpectExitWithZero(app);
}

TEST(OpenLib, KeepsIdenticalLinesAndEightBitNames) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("twins.lib")));
  ExpectNoErrorBox(app);
  const std::vector<std::string> shown = ReadList(app.Control(kList));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[code] [name] [5] Twin (twins.dll)"), 3);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[data] [name] [1] Caf\xe9 (twins.dll)"), 1);
  ExpectListHolds(app.Control(kList), DumpLines(Fixture("twins.lib")));
}

TEST(OpenLib, SecondLoadReplacesEveryLineOfTheFirst) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib")));
  ASSERT_FALSE(ReadList(app.Control(kList)).empty());
  ASSERT_TRUE(OpenLibrary(app, Fixture("gadgets.lib")));
  ExpectListHolds(app.Control(kList), DumpLines(Fixture("gadgets.lib")));
}

TEST(OpenLib, LibraryWithoutMembersEmptiesTheListAndTheScrollWidth) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib")));
  ASSERT_GT(HorizontalExtent(app.Control(kList)), 0);
  ASSERT_TRUE(OpenLibrary(app, Fixture("empty.lib")));
  ExpectNoErrorBox(app);
  EXPECT_TRUE(ReadList(app.Control(kList)).empty());
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), 0);
}

TEST(OpenLib, OpensAPathWithBlanksAndAnAccent) {
  ASSERT_EQ(GetACP(), 1252u) << "the path below is written in code page 1252";
  const std::string path = Fixture("dir with spaces \xe9\\lib caf\xe9.lib");
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, path, Confirm::kEnterInFileName)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  const std::vector<std::string> expected = DumpLines(path);
  ASSERT_FALSE(expected.empty());
  ExpectListHolds(app.Control(kList), expected);
}

// Holds a file open with no sharing, so that nobody else can open it; with
// `lock` false it leaves the file alone.
class LockedFile {
 public:
  LockedFile(const std::string& path, bool lock)
      : m_handle(lock ? CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE) {}
  ~LockedFile() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  bool locked() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

struct FailureRow {
  const char* label;
  const char* file;
  std::string message;
  bool lockFile;  // held open without sharing while quenlark tries to open it
};

std::string ParseError(int number) {
  return "Problem with parsing the lib file (" + std::to_string(number) + ")";
}

// Each failure after a good load: the box shows the failure's message; the list
// keeps the lines read before the failure, and the scroll width fits the widest
// of them; the dialog works on after the box is dismissed.
TEST(OpenLib, ShowsEachFailureInAnErrorBoxAndKeepsTheLinesReadBeforeIt) {
  const FailureRow rows[] = {
      {"file held open by another program", "locked.lib", kCannotOpen, true},
      {"signature cut short", "damaged-1.lib", ParseError(1), false},
      {"wrong signature", "damaged-2.lib", ParseError(2), false},
      {"first member header cut short", "damaged-3.lib", ParseError(3), false},
      {"first member size moves before the file", "damaged-4.lib", ParseError(4), false},
      {"first member size past the end", "damaged-5.lib", ParseError(5), false},
      {"member count cut short", "damaged-6.lib", ParseError(6), false},
      {"offset table too big to allocate", "huge-offsets.lib", kNoMemory, false},
      {"offset table cut short", "damaged-7.lib", ParseError(7), false},
      {"symbol count cut short", "damaged-8.lib", ParseError(8), false},
      {"index table too big to allocate", "huge-indices.lib", kNoMemory, false},
      {"index table cut short", "damaged-9.lib", ParseError(9), false},
      {"third member at 2^31", "damaged-10.lib", ParseError(10), false},
      {"third member past the end", "damaged-11.lib", ParseError(11), false},
      {"third member's import header cut short", "damaged-12.lib", ParseError(12), false},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ReferenceDialog reference;
  const std::vector<std::string> goodLines = DumpLines(Fixture("widgets.lib"));
  const int goodExtent = reference.ExtentFor(goodLines);
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib"))) << app.DescribeWindows();
    ExpectNoErrorBox(app);
    ASSERT_EQ(HorizontalExtent(app.Control(kList)), goodExtent);

    DumpOutput dump;
    ASSERT_TRUE(RunDump(Fixture(row.file), &dump));
    if (!row.lockFile) {
      EXPECT_EQ(dump.message, row.message) << "the fixture fails in another way";
    }
    {
      LockedFile lock(Fixture(row.file), row.lockFile);
      if (row.lockFile) {
        ASSERT_TRUE(lock.locked());
      }
      ASSERT_TRUE(OpenLibrary(app, Fixture(row.file))) << app.DescribeWindows();
      MessageBoxContent box;
      ASSERT_TRUE(WaitUntil("the error box", [&] {
        box = ReadErrorBox(app);
        return box.window != nullptr && !box.text.empty();
      })) << "no error box";
      EXPECT_EQ(box.caption, "Error");
      EXPECT_EQ(box.text, row.message);
      EXPECT_TRUE(box.hasIcon);
      EXPECT_EQ(box.visibleButtons, 1);
      EXPECT_TRUE(box.okButton);
      EXPECT_EQ(GetWindow(box.window, GW_OWNER), app.Dialog());
      ASSERT_TRUE(DismissBox(box));
    }
    EXPECT_TRUE(app.Responds());
    EXPECT_TRUE(IsWindowEnabled(app.Dialog()));
    const std::vector<std::string> linesBefore =
        row.lockFile ? std::vector<std::string>() : dump.lines;
    ExpectListHolds(app.Control(kList), linesBefore);
    EXPECT_EQ(HorizontalExtent(app.Control(kList)), reference.ExtentFor(linesBefore));
  }
  ExpectExitWithZero(app);
}

TEST(OpenLib, CancelChangesNothing) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib"))) << app.DescribeWindows();
  const std::vector<std::string> lines = ReadList(app.Control(kList));
  const int extent = HorizontalExtent(app.Control(kList));
  ASSERT_FALSE(lines.empty());

  ASSERT_TRUE(CancelOpen(app)) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  EXPECT_EQ(ReadList(app.Control(kList)), lines);
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), extent);
  EXPECT_TRUE(IsWindowEnabled(app.Dialog()));
  ExpectExitWithZero(app);
}

}  // namespace
