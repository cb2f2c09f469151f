// The one place an input is read: opened, detected, streamed into a record
// sink, closed. Listing, JSON, TSV and .def files all read their libraries here.
#pragma once

#include <cstdint>
#include <string>

#include "archive_kind.h"
#include "import_lib_reader.h"
#include "input_walker.h"

class CByteStream;

struct InputResult {
  LoadResult result;  // LoadOk, or the dialog's failure
  ArchiveKind kind = ArchiveKind::Microsoft;
  std::uint32_t records = 0;  // handed to the sink
  // For a failure: the plain words of why ("No such file or directory", "member
  // 3 of the member table: its header is cut short"), and the dialog's message
  // for it, or null where the words say it all (a folder that was not listed).
  std::string reason;
  const char* message = nullptr;

  bool Ok() const { return result.Ok(); }
};

// Reads `input` through `stream`, which keeps its buffer for the next input;
// the records carry whole names unless only the display lines are made.
InputResult ReadInput(const DumpInput& input, CByteStream& stream, ImportRecordSink& sink,
                      NameReading names = NameReading::Whole);
