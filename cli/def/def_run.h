// quenlark-dump --def DIR: the .def files that rebuild each library's import
// members, written into DIR, their paths printed one a line.
#pragma once

#include <string>

#include "inputs/input_walker.h"

// Returns the exit status: 0 when every import member of every library went
// into a file, else 1 (a library not read, a member no .def line rebuilds, a
// file not written). The object members skipped are counted in one line on
// standard error at the end, none with --imports-only.
int WriteDefFiles(CInputWalker& inputs, const std::string& folderArgument, bool importsOnly);
