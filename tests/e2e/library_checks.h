// Checks shared by the tests that open libraries in quenlark.exe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "driver.h"

// The list holds exactly `expected` (as a multiset), in the list box's order.
void ExpectListHolds(HWND list, const std::vector<std::string>& expected);
// For lists too long to read back whole (a line read across processes costs a
// round trip): the count, and `samples` lines spread over the list, each one of
// `expected`, in the list box's order, from the least line to the greatest.
void ExpectListSampleHolds(HWND list, const std::vector<std::string>& expected, int samples);
// What the dump prints for a library that loads completely.
std::vector<std::string> DumpLines(const std::string& path);
void ExpectNoErrorBox(const Quenlark& app);
// Presses Exit and waits for the process to end with status 0.
void ExpectExitWithZero(Quenlark& app);
