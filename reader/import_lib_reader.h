// The library reader: walks a COFF import library (an "!<arch>\n" archive) and
// turns every member that its member table lists into one record, and for the
// dialog into one display line. Platform-free: standard C++ and the C runtime's
// byte streams only.
#pragma once

#include <string>

#include "import_record.h"
#include "read_result.h"

// The walk's result: the shared shape, and for damage the dialog's parse error
// number, which picks its message. The words are the walk's own (see
// LoadFailureReason); the dialog shows only its message.
struct LoadResult : ReadResult {
  int parseErrorNumber = 0;  // a coff::ParseError, for Damaged only
  // For the second linker member's header: not a byte of it, as the first
  // member's size took the walk to or past the end of the file.
  bool firstMemberToEnd = false;
};

// Damage of the dialog's parse error `number`, a coff::ParseError (its words
// are added where the walk ends).
LoadResult ParseErrorResult(int number);

// The fixed text the user is shown for a result; empty for Complete.
const char* LoadResultMessage(const LoadResult& result);

// Receives each finished line the moment its member is decoded, in member-table
// order. The line is 8-bit text of at most kMaxLineChars bytes; it holds no zero
// byte, so line.c_str() is the whole line.
class ImportLineSink {
 public:
  virtual void OnImportLine(const std::string& line) = 0;

 protected:
  ~ImportLineSink() = default;
};

class CByteStream;

class CImportLibReader {
 public:
  // Reads the file at `path` (8-bit text, may be empty) and hands one line per
  // listed member to `sink`. Lines handed over stay with the sink whatever the
  // result. Keeps nothing between calls; the file is only ever read.
  static LoadResult Load(const char* path, ImportLineSink& sink);

  // The same walk over a stream opened by the caller (a pipe, or a file opened
  // by a wide path), read from its start.
  static LoadResult Load(CByteStream& file, ImportLineSink& sink);
  // The walk itself: one record per listed member, its names whole (see
  // NameReading) unless asked for the display's cut.
  static LoadResult Load(CByteStream& file, ImportRecordSink& sink,
                         NameReading names = NameReading::Whole);
};
