// The one place an input is read: opened, detected, streamed into a record
// sink, closed. Listing, JSON, TSV and .def files all read their libraries here,
// and the imports of PE images (EXEs, DLLs) given where a library may be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_kind.h"
#include "import_lib_reader.h"
#include "inputs/input_walker.h"

class CByteStream;

// What of an input is handed to the sink.
struct ReadOptions {
  // Only the imports whose import name or symbol is one of these (--find);
  // empty: every member.
  std::vector<std::string> find;
  // Whole names, or only as much as the display lines show.
  NameReading names = NameReading::Whole;
};

// The reader's result for the input, in the words of the reader of its kind
// (or the opener's: "No such file or directory"), and the dialog's parse error
// number where the Microsoft-format walk gave one; with what a mode counts.
struct InputResult : LoadResult {
  ArchiveKind kind = ArchiveKind::Microsoft;
  std::uint32_t records = 0;  // handed to the sink
  // For a failure: the dialog's message for it, or null where the words say
  // it all (a folder that was not listed, a GNU archive's damage).
  const char* message = nullptr;
  // Imports handed over with a field left empty rather than guessed, one line
  // each: "member 5 at byte 1234 (x.o): no DLL: REASON".
  std::vector<std::string> problems;
  // Where the dialog's walk read a library of no members from a file whose
  // header after the signature is none (zero bytes, say): what is wrong with
  // that header, in the GNU reader's words, for standard error beside the
  // dialog's answer, which stays as it is. Empty otherwise.
  std::string headerFault;
};

// Reads `input` through `stream`, which keeps its buffer for the next input;
// each kind of archive goes to the reader of its kind.
// Where a member is, as every mode names one: "member 3 at byte 1416".
std::string MemberPlace(std::uint32_t index, std::uint64_t offset);
// A record's problem as every mode words it: its place, the member's own name
// where it has one, "no DLL" where that is what it lacks, then the problem.
std::string ProblemWords(const ImportRecord& record);

// What a mode says of an input it could not read, after "PATH: ": the
// reason, and for a folder named without -r the hint to add it.
std::string ReasonWords(const DumpInput& input, const InputResult& read);
// The same, and for a damaged Microsoft-format library the dialog's numbered
// message in parentheses after it.
std::string FailureWords(const DumpInput& input, const InputResult& read);

InputResult ReadInput(const DumpInput& input, CByteStream& stream, ImportRecordSink& sink,
                      const ReadOptions& options = {});
