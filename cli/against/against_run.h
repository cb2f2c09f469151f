// quenlark-dump --against PATH... LIB...: every import of the libraries looked
// up among the exports of the DLL it names, found in the PATHs, before the
// loader finds out that it is missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "against/dll_set.h"
#include "inputs/input_walker.h"
#include "modes/mode_format.h"
#include "runner/block_output.h"
#include "shared/ready_locks.h"

// --against takes the shared options (its object members are never checked,
// with --imports-only or without), and its own.
struct AgainstFormat : ModeFormat {
  // A problem of a DLL not given said for each import (--each-import), not
  // once for a library's imports from that DLL, after its other problems.
  bool eachImport = false;
};

// The exit statuses, consistent with --diff's.
constexpr int kAgainstAllFound = 0;
constexpr int kAgainstNotRead = 1;
constexpr int kAgainstDllsMissing = 4;
constexpr int kAgainstNotExported = 12;

// What a run found, added up over its libraries (on any thread).
class CAgainstTally {
 public:
  CAgainstTally() { MakeReady(m_mutex); }

  std::atomic<std::uint64_t> checked{0};      // imports looked up in a DLL
  std::atomic<std::uint64_t> notExported{0};  // of those, not found or bound elsewhere

  // A DLL name (folded) for which no DLL of an import's machine was given.
  void DllNotFound(const std::string& key);
  std::size_t DllsNotFound() const;
  // "N imports checked, N not exported, N DLLs not found".
  std::string Summary() const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_dllsNotFound;
};

// Checks one library against `dlls` and writes its problems to `out`; its
// messages (what could not be checked, a damaged library) come back for
// standard error.
JobOutcome CheckInput(const DumpInput& input, CDllSet& dlls, const AgainstFormat& format,
                      CBlockOutput& out, CAgainstTally& tally);

// Checks every input on `threads` threads, writes one line, object or row per
// problem (per DLL not given, unless format.eachImport) in input order to
// standard output, the messages and the summary
// line to standard error. Returns 1 when a library, DLL or PATH could not be
// read (or the output not written), else 12 when an import is not exported
// or bound to another function, 4 when only DLLs were not found, 0 when
// every import was found.
int CheckInputs(CInputWalker& inputs, const std::vector<std::string>& dllPaths,
                const AgainstFormat& format, unsigned threads);
