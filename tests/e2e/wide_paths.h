// Driving quenlark.exe and quenlark-dump.exe with paths as Unicode, so that a
// test can hand them a path the ANSI code page cannot spell, as a user typing it
// into the file dialog or a shell starting the dump would.
#pragma once

#include <windows.h>

#include <string>

#include "driver.h"

// `relative` (with '\\' between folders) under the code page tests' libraries.
std::wstring CodePageFixture(const std::wstring& relative);

// The file dialog of "Open Lib", found by its owner, the main dialog: its
// caption is the system's and depends on the language.
bool WaitForOwnedFileDialog(const Quenlark& app, FileDialog* dialog);

// As OpenLibrary, with the path typed into the file dialog as Unicode.
bool OpenLibraryWide(Quenlark& app, const std::wstring& path);
