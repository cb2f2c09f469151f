// How changes are written: text lines with a marker, JSON Lines or TSV rows
// whose old and new members are written by the listing's own field writers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "block_output.h"
#include "diff_model.h"
#include "input_walker.h"
#include "listing.h"
#include "record_fields.h"

// What a run reported, added up over its libraries (on any thread).
struct DiffTally {
  std::atomic<std::uint64_t> removed{0};
  std::atomic<std::uint64_t> added{0};
  std::atomic<std::uint64_t> changed{0};
  std::atomic<std::uint64_t> incompatibleChanged{0};

  bool AnyIncompatible() const { return removed > 0 || incompatibleChanged > 0; }
  bool AnyChange() const { return removed > 0 || added > 0 || changed > 0; }
  // "N removed, N added, N changed (N incompatible)".
  std::string Summary() const;
};

// The TSV header: the change's own fields, then the old and the new member's
// (`demangled` among them with --demangle).
std::string DiffTsvHeader(bool withDemangled = false);

// Writes the changes of one pair of libraries.
class CDiffWriter {
 public:
  // `relative` is the pair's path below the two folders, or null for two files:
  // text lines then have no "PATH:" and objects no "file". With `demangle`
  // the lines show C++ names demangled, and members have the `demangled` field.
  CDiffWriter(OutputForm form, const std::string* relative, CBlockOutput& out, DiffTally& tally,
              bool demangle = false);

  // A library on one side only.
  void Library(ChangeKind kind);
  // Every change of two libraries read whole: the object count first, if it
  // changed, then the imports' changes in their order.
  void Changes(const ImportDiff& diff, const DumpInput& oldInput, const DumpInput& newInput);

 private:
  void Count(ChangeKind kind, bool incompatible);
  void Begin(const char* change, bool incompatible, std::string_view reason);
  void Member(const ImportRecord* record, const std::string& escapedFile);
  void Change(const DiffChange& change);
  void AppendLine(const ImportRecord& record, std::string& out);
  DemangledField Demangled(const ImportRecord& record);

  OutputForm m_form;
  bool m_demangle;
  const std::string* m_relative;
  CBlockOutput& m_out;
  DiffTally& m_tally;
  std::string m_oldFile;  // the paths as the form escapes them, once per pair
  std::string m_newFile;
  std::string m_line;
  std::string m_demangled;
};
