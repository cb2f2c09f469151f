// The main dialog as the user meets it: start, layout, keys, icons, the ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "driver.h"

// Rectangles compare and print in the test messages; RECT is a global type, so here.
static std::ostream& operator<<(std::ostream& out, const RECT& rect) {
  return out << "{" << rect.left << "," << rect.top << " - " << rect.right << "," << rect.bottom
             << "}";
}

static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

constexpr int kOpenLib = 1001;
constexpr int kExit = 1002;
constexpr int kList = 1003;

TEST(MainDialog, StartsEmptyWithTheFocusOnOpenLib) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  HWND dialog = app.Dialog();
  EXPECT_EQ(TextOf(dialog), "quenlark");
  EXPECT_EQ(GetAncestor(dialog, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);

  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << "the dialog has a fixed size";
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);

  // The template asks for no place of its own, so the dialog is centred.
  RECT window{}, workArea{};
  GetWindowRect(dialog, &window);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
  EXPECT_LE(abs((window.left + window.right) - (workArea.left + workArea.right)), 2);
  EXPECT_LE(abs((window.top + window.bottom) - (workArea.top + workArea.bottom)), 2);

  EXPECT_TRUE(ReadList(app.Control(kList)).empty());
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), 0);
  EXPECT_EQ(app.Focus(), app.Control(kOpenLib));
}

struct ControlRow {
  const char* label;
  int id;
  const char* className;
  const char* text;  // exact, or a prefix when `textIsPrefix`
  bool textIsPrefix;
  int x, y, cx, cy;
  DWORD styleBits;  // bits that must be set
  bool tabStop;
};

TEST(MainDialog, ControlsStandWhereTheTemplatePutsThem) {
  // In template order, which is also the order of the child windows.
  const ControlRow rows[] = {
      {"Open Lib button", 1001, "Button", "Open Lib", false, 263, 179, 50, 14, BS_PUSHBUTTON, true},
      {"Exit button", 1002, "Button", "Exit", false, 263, 201, 50, 14, BS_PUSHBUTTON, true},
      {"group box", -1, "Button", "", false, 7, 176, 248, 39, BS_GROUPBOX, false},
      {"import list", 1003, "ListBox", "", false, 7, 7, 306, 163,
       WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_DISABLENOSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT |
           LBS_NOTIFY,
       true},
      {"product line", -1, "Static", "Quenlark 1.2 - ", true, 24, 188, 214, 8, WS_GROUP, false},
      {"attribution line", -1, "Static", "", true, 78, 199, 116, 8, WS_GROUP, false},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ReferenceDialog reference;
  ASSERT_NE(reference.window(), nullptr);

  RECT client{};
  GetClientRect(app.Dialog(), &client);
  EXPECT_EQ(client, reference.Map(0, 0, 320, 222));

  HWND child = GetWindow(app.Dialog(), GW_CHILD);
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_NE(child, nullptr) << "fewer controls than the template has";
    EXPECT_EQ(GetDlgCtrlID(child), row.id);
    EXPECT_EQ(ClassOf(child), row.className);
    const std::string text = TextOf(child);
    if (row.textIsPrefix) {
      EXPECT_EQ(text.substr(0, strlen(row.text)), row.text);
      EXPECT_GT(text.size(), strlen(row.text)) << text;
    } else {
      EXPECT_EQ(text, row.text);
    }
    EXPECT_EQ(RectIn(child, app.Dialog()), reference.Map(row.x, row.y, row.cx, row.cy));
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (row.className == std::string("Button")) {
      // A focused push button is drawn as the default one, so the kind is read
      // apart from that; which button is the default the dialog tells below.
      LONG kind = style & BS_TYPEMASK;
      if (kind == BS_DEFPUSHBUTTON) kind = BS_PUSHBUTTON;
      EXPECT_EQ(kind, static_cast<LONG>(row.styleBits));
    } else {
      // The dialog manager may draw a control's border as a sunken client edge.
      const bool border =
          (style & WS_BORDER) || (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
      EXPECT_EQ(border, (row.styleBits & WS_BORDER) != 0);
      EXPECT_EQ(style & row.styleBits & ~WS_BORDER, static_cast<LONG>(row.styleBits & ~WS_BORDER));
    }
    if (row.className == std::string("ListBox")) {
      EXPECT_EQ(style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL), 0) << "single selection";
    }
    EXPECT_EQ((style & WS_TABSTOP) != 0, row.tabStop);
    EXPECT_TRUE(IsWindowVisible(child));
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "more controls than the template has";

  // Neither button is the default one: the dialog's default stays the accept
  // command, which Enter in the list sends.
  DWORD_PTR defaultId = 0;
  ASSERT_TRUE(SendAnsi(app.Dialog(), DM_GETDEFID, 0, 0, &defaultId, "the dialog's default button"));
  EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defaultId), IDOK) << "the default button is " << LOWORD(defaultId);
}

bool DrawnAsDefault(HWND button) {
  return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// A focused push button is drawn as the default one; with the focus in the
// list the dialog's own default would be, and neither button is that.
TEST(MainDialog, TabVisitsOpenLibExitAndTheList) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  const int order[] = {kExit, kList, kOpenLib, kExit};
  for (int id : order) {
    SCOPED_TRACE(id);
    PressKey(app.Focus(), VK_TAB);
    EXPECT_TRUE(WaitUntil("the focus to move on", [&] { return app.Focus() == app.Control(id); }));
    EXPECT_TRUE(WaitUntil("the buttons to be drawn anew",
                          [&] {
                            return DrawnAsDefault(app.Control(kOpenLib)) == (id == kOpenLib) &&
                                   DrawnAsDefault(app.Control(kExit)) == (id == kExit);
                          }))
        << "drawn as default: Open Lib " << DrawnAsDefault(app.Control(kOpenLib)) << ", Exit "
        << DrawnAsDefault(app.Control(kExit));
  }
}

struct WayOut {
  const char* label;
  std::function<void(Quenlark&)> act;
  bool exitsWithZero;  // only "Exit" fixes the status; the other ways are the system's
};

TEST(MainDialog, EndsTheProgramEveryWayOut) {
  auto tabTo = [](Quenlark& app, int id) {
    while (app.Focus() != app.Control(id)) {
      HWND before = app.Focus();
      PressKey(before, VK_TAB);
      ASSERT_TRUE(WaitUntil("the focus to move on", [&] { return app.Focus() != before; }));
    }
  };
  const WayOut rows[] = {
      {"Exit button", [](Quenlark& app) { ClickButton(app.Control(kExit)); }, true},
      {"Enter on the Exit button",
       [&](Quenlark& app) {
         tabTo(app, kExit);
         PressKey(app.Focus(), VK_RETURN);
       },
       true},
      {"Esc", [](Quenlark& app) { PressKey(app.Focus(), VK_ESCAPE); }, false},
      {"close command",
       [](Quenlark& app) { PostMessageA(app.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
      {"Enter in the list",
       [&](Quenlark& app) {
         tabTo(app, kList);
         PressKey(app.Focus(), VK_RETURN);
       },
       false},
  };
  for (const WayOut& row : rows) {
    SCOPED_TRACE(row.label);
    Quenlark app;
    ASSERT_TRUE(app.Start());
    row.act(app);
    DWORD exitCode = 1234;
    ASSERT_TRUE(app.WaitForExit(&exitCode)) << "still running";
    if (row.exitsWithZero) {
      EXPECT_EQ(exitCode, 0u);
    } else {
      EXPECT_EQ(exitCode & 0xC0000000u, 0u) << "ended by exception " << std::hex << exitCode;
    }
  }
}

// The program's icon as the title bar draws it: loaded from the executable at
// the large size, drawn at the small size. `opaque` marks the pixels the icon
// covers whatever the background.
struct IconPicture {
  int size = 0;
  std::vector<DWORD> pixels;
  std::vector<bool> opaque;
};

IconPicture DrawProgramIcon() {
  IconPicture picture;
  HMODULE module = LoadLibraryExA(Config().quenlarkExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return picture;
  HICON icon = static_cast<HICON>(
      LoadImageA(module, MAKEINTRESOURCEA(128), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  if (icon) {
    picture.size = GetSystemMetrics(SM_CXSMICON);
    const RECT rect{0, 0, picture.size, picture.size};
    Capture onBlack, onWhite;
    for (COLORREF background : {RGB(0, 0, 0), RGB(255, 255, 255)}) {
      HDC screen = GetDC(nullptr);
      HDC memory = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.size, picture.size);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      HBRUSH brush = CreateSolidBrush(background);
      FillRect(memory, &rect, brush);
      DeleteObject(brush);
      DrawIconEx(memory, 0, 0, icon, picture.size, picture.size, 0, nullptr, DI_NORMAL);
      std::vector<DWORD>& target = background == 0 ? onBlack.pixels : onWhite.pixels;
      for (int y = 0; y < picture.size; ++y) {
        for (int x = 0; x < picture.size; ++x) {
          const COLORREF c = GetPixel(memory, x, y);
          target.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
        }
      }
      SelectObject(memory, previous);
      DeleteObject(bitmap);
      DeleteDC(memory);
      ReleaseDC(nullptr, screen);
    }
    picture.pixels = onBlack.pixels;
    for (size_t i = 0; i < onBlack.pixels.size(); ++i) {
      picture.opaque.push_back(onBlack.pixels[i] == onWhite.pixels[i]);
    }
    DestroyIcon(icon);
  }
  FreeLibrary(module);
  return picture;
}

bool NearlyEqual(DWORD a, DWORD b) {
  for (int shift : {0, 8, 16}) {
    if (abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
      return false;
  }
  return true;
}

// The most opaque icon pixels that match the screen at any placement in `strip`.
int BestIconMatch(const Capture& strip, const IconPicture& icon) {
  int best = 0;
  for (int top = 0; top + icon.size <= strip.height; ++top) {
    for (int left = 0; left + icon.size <= strip.width; ++left) {
      int matches = 0;
      for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size; ++x) {
          const int i = y * icon.size + x;
          if (icon.opaque[i] &&
              NearlyEqual(icon.pixels[i], strip.pixels[(top + y) * strip.width + left + x]))
            ++matches;
        }
      }
      best = std::max(best, matches);
    }
  }
  return best;
}

// Nine in ten of the icon's opaque pixels show somewhere in `area` of the screen.
void ExpectIconWithin(const RECT& area, const IconPicture& icon) {
  const int opaque = static_cast<int>(std::count(icon.opaque.begin(), icon.opaque.end(), true));
  ASSERT_GT(opaque, icon.size * icon.size / 4);
  int best = 0;
  WaitUntil("the icon on the screen", [&] {
    best = BestIconMatch(CaptureScreen(area), icon);
    return best * 10 >= opaque * 9;
  });
  EXPECT_GE(best * 10, opaque * 9) << best << " of " << opaque << " icon pixels found";
}

TEST(MainDialog, CarriesItsIconInTheTitleBar) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  // Wine 8 answers WM_GETICON (and WM_QUERYDRAGICON) from another process with
  // a failure, so the icon is checked by what the title bar draws with it: the
  // large image, drawn at the small size.
  const IconPicture icon = DrawProgramIcon();
  ASSERT_GT(icon.size, 0) << "no icon 128 in " << Config().quenlarkExe;

  // The icon stands at the left end of the caption.
  RECT window{};
  GetWindowRect(app.Dialog(), &window);
  const RECT client = ClientRectOnScreen(app.Dialog());
  ExpectIconWithin(RECT{window.left, window.top, window.left + 4 * icon.size, client.top}, icon);
}

TEST(MainDialog, PaintsAsBeforeAfterMinimizeAndRestore) {
  Quenlark app;
  ASSERT_TRUE(app.Start());
  const Capture before = SettledClientArea(app.Dialog());
  ASSERT_FALSE(before.pixels.empty());

  PostMessageA(app.Dialog(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitUntil("the dialog to minimize", [&] { return IsIconic(app.Dialog()) != 0; }));
  EXPECT_TRUE(app.Responds());
  EXPECT_TRUE(app.Running());
  // Without a window manager Wine shows the minimized dialog as a short title bar.
  RECT minimized{};
  GetWindowRect(app.Dialog(), &minimized);
  const IconPicture icon = DrawProgramIcon();
  ASSERT_GT(icon.size, 0);
  ExpectIconWithin(minimized, icon);

  PostMessageA(app.Dialog(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(WaitUntil("the dialog to restore", [&] { return !IsIconic(app.Dialog()); }));
  EXPECT_TRUE(WaitUntil("the restored dialog to look as before", [&] {
    return CaptureScreen(ClientRectOnScreen(app.Dialog())) == before;
  })) << "the restored dialog looks different";
  EXPECT_TRUE(app.Running());

  ClickButton(app.Control(kExit));
  DWORD exitCode = 1234;
  ASSERT_TRUE(app.WaitForExit(&exitCode));
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
