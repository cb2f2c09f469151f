// bench_listbox_cost LINESFILE: the cost of the list box alone, the floor under
// quenlark's load of a library. Makes the main dialog from quenlark's own
// template (same list box styles, same font), adds the lines of LINESFILE
// (quenlark-dump's output for the library, in member-table order, as the load
// hands them over) with LB_ADDSTRING between WM_SETREDRAW off and on, then
// measures their widths and sets the horizontal extent the way the dialog does
// after a load. Prints
//   <add ms> <extent ms> <total ms> <count> <extent>
// on one line. Nothing is read from the library itself.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resource.h"

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The widest line plus one average character width, with the calls the
// dialog makes: the list's font in the list's DC, each item's text fetched back.
int SetExtentAsTheDialogDoes(HWND list) {
  int width = 0;
  HDC dc = GetDC(list);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics;
  GetTextMetricsA(dc, &metrics);
  for (int i = 0; i < static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
    const int length = static_cast<int>(SendMessageA(list, LB_GETTEXTLEN, i, 0));
    if (length < 0) continue;
    std::vector<char> text(length + 1);
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    SIZE size;
    GetTextExtentPoint32A(dc, text.data(), length, &size);
    const int candidate = size.cx + metrics.tmAveCharWidth;
    if (candidate > width) width = candidate;
  }
  SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
  SendMessageA(list, LB_SETHORIZONTALEXTENT, width, 0);
  return width;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_listbox_cost LINESFILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench_listbox_cost: cannot read %s\n", argv[1]);
    return 1;
  }
  // Read before the clock starts: only the list box is timed.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN_DIALOG),
                                   nullptr, PlainDialogProc, 0);
  HWND list = GetDlgItem(dialog, IDC_IMPORT_LIST);
  if (!dialog || !list) {
    std::fputs("bench_listbox_cost: cannot make the dialog\n", stderr);
    return 1;
  }
  // Let the dialog appear and settle, as quenlark's has before "Open Lib".
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);

  LARGE_INTEGER start, added, done;
  QueryPerformanceCounter(&start);
  // As quenlark's load does: no drawing while the lines go in, one redraw after.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  for (const std::string& line : lines) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  QueryPerformanceCounter(&added);
  const int extent = SetExtentAsTheDialogDoes(list);
  QueryPerformanceCounter(&done);

  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  std::printf("%.2f %.2f %.2f %d %d\n", Milliseconds(start, added), Milliseconds(added, done),
              Milliseconds(start, done), count, extent);
  DestroyWindow(dialog);
  return 0;
}
