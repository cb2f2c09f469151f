// quenlark-dump --against PATH... LIB...: every import of the libraries looked
// up among the exports of the DLL it names, found in the PATHs, before the
// loader finds out that it is missing.
#pragma once

#include <string>
#include <vector>

#include "input_walker.h"
#include "listing.h"

struct AgainstFormat {
  OutputForm form = OutputForm::Text;
  bool prefixed = false;  // text lines and messages start with "PATH:"
  ReadOptions read;       // which imports (--find)
};

// The exit statuses, consistent with --diff's.
constexpr int kAgainstAllFound = 0;
constexpr int kAgainstNotRead = 1;
constexpr int kAgainstDllsMissing = 4;
constexpr int kAgainstNotExported = 12;

// Checks every input on `threads` threads, writes one line, object or row per
// problem in input order to standard output, the messages and the summary
// line to standard error. Returns 1 when a library, DLL or PATH could not be
// read (or the output not written), else 12 when an import is not exported
// or bound to another function, 4 when only DLLs were not found, 0 when
// every import was found.
int CheckInputs(CInputWalker& inputs, const std::vector<std::string>& dllPaths,
                const AgainstFormat& format, unsigned threads);
