// How changes are written: text lines with a marker, JSON Lines or TSV rows
// whose old and new members are written by the listing's own field writers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "diff/diff_model.h"
#include "list/listing.h"
#include "modes/input_failure.h"
#include "runner/block_output.h"

// What a run reported, added up over its libraries (on any thread).
struct DiffTally {
  std::atomic<std::uint64_t> removed{0};
  std::atomic<std::uint64_t> added{0};
  std::atomic<std::uint64_t> changed{0};
  std::atomic<std::uint64_t> incompatibleChanged{0};
  std::atomic<std::uint64_t> compared{0};  // pairs compared, libraries on one side only among them

  bool AnyIncompatible() const { return removed > 0 || incompatibleChanged > 0; }
  bool AnyChange() const { return removed > 0 || added > 0 || changed > 0; }
  // "N removed, N added, N changed (N incompatible)".
  std::string Summary() const;
};

// What of the changes is written, and how.
// The shared options (importsOnly: object members are not compared; demangle:
// C++ names demangled in the lines and the members' `demangled` field, the
// imports compared the same), and --diff's own.
struct DiffFormat : ModeFormat {
  bool ignoreHints = false;  // changes of nothing but the hint are left out
};

// A pair of libraries as the output names it: with -r the path below the two
// folders, else the new library's path; as text lines show it and as JSON and
// TSV give it (see DumpInput).
struct PairName {
  std::string shown;
  std::string text;
};

// The TSV header: the change's own fields, then the old and the new member's
// (`demangled` among them with --demangle).
std::string DiffTsvHeader(bool withDemangled = false);

// Writes the changes of one pair of libraries, and counts them.
class CDiffWriter {
 public:
  CDiffWriter(const DiffFormat& format, const PairName& pair, CBlockOutput& out, DiffTally& tally);

  // A library on one side only.
  void Library(ChangeKind kind);
  // Every change of two libraries read whole: the object count first where it
  // is compared and changed, then the imports' changes in their order.
  // `objectsCounted`: both libraries list their object members (the GNU
  // reader lists none); `showMachines`: the pair has imports of more than one
  // machine, so a text line names its machine.
  void Changes(const ImportDiff& diff, const DumpInput& oldInput, const DumpInput& newInput,
               bool objectsCounted, bool showMachines);
  // A pair not compared as a side could not be read: in JSON and TSV one
  // change "error", each such side's object (or cells) a listing's error.
  void NotRead(const InputFailure* oldSide, const InputFailure* newSide);

 private:
  const DiffFormat& m_format;
  const PairName& m_pair;
  CBlockOutput& m_out;
  DiffTally& m_tally;
};
