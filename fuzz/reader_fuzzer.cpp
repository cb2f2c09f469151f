// libFuzzer target for the reader: every input is written to a file and loaded
// twice, for lines (the dialog's path) and for records (the walk itself). Each
// line is checked against the expected shape and CReferenceWalk, each record
// field by field against CReferenceWalk and the line made from it against the
// same reference line, and the outcomes against the reference's and each other.
// Any difference aborts the run, so libFuzzer keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "import_lib_reader.h"
#include "import_line.h"
#include "input_file.h"
#include "reference_walk.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "reader_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

std::string Describe(const LoadResult& result) {
  return std::to_string(result.outcome) + "/" + std::to_string(result.parseErrorNumber);
}

// The shape every line has whatever the input: tags, hex without leading zeros,
// then "name (dll)", no zero byte, at most 1031 bytes.
QUENLARK_NOT_TRACED void CheckShape(const std::string& line) {
  if (line.size() > 1031) Fail("line longer than 1031 bytes", std::to_string(line.size()));
  if (line.find('\0') != std::string::npos) Fail("zero byte in a line", line);
  std::size_t at = 0;
  auto takeTag = [&](std::initializer_list<const char*> tags) {
    for (const char* tag : tags) {
      const std::string t = tag;
      if (line.compare(at, t.size(), t) == 0) {
        at += t.size();
        return;
      }
    }
    Fail("unexpected tag", line);
  };
  takeTag({"[code] ", "[data] ", "[const] ", "[???] "});
  takeTag({"[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] ", "[???] "});
  if (line.compare(at, 1, "[") != 0) Fail("no hex tag", line);
  ++at;
  const std::size_t digits = line.find(']', at) - at;
  if (digits < 1 || digits > 4 || line.compare(at + digits, 2, "] ") != 0)
    Fail("bad hex tag", line);
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!std::strchr("0123456789abcdef", line[i])) Fail("bad hex digit", line);
  }
  if (digits > 1 && line[at] == '0') Fail("leading zero in hex tag", line);
  at += digits + 2;
  const std::size_t open = line.find(" (", at);
  if (open == std::string::npos || line.back() != ')') Fail("no \" (dll)\" ending", line);
  // The name field and the DLL field hold 500 bytes at most; where " (" stands
  // inside a name the split is ambiguous, so only the total is bounded here.
  if (line.size() - at > 500 + 2 + 500 + 1) Fail("name fields over 1000 bytes", line);
}

QUENLARK_NOT_TRACED void CheckMessage(const LoadResult& result) {
  std::string expected;
  switch (result.outcome) {
    case ReadResult::Complete:
      break;
    case ReadResult::CannotOpen:
      expected = "Cannot open the selected lib file";
      break;
    case ReadResult::NoMemory:
      expected = "Unable to allocate memory";
      break;
    case ReadResult::Damaged:
      if (result.parseErrorNumber < 1 || result.parseErrorNumber > 12) {
        Fail("parse error number out of range", Describe(result));
      }
      expected =
          "Problem with parsing the lib file (" + std::to_string(result.parseErrorNumber) + ")";
      break;
    default:
      Fail("unknown failure kind", Describe(result));
  }
  if (expected != LoadResultMessage(result)) Fail("wrong message", LoadResultMessage(result));
  // The walk's own words, which begin with the member it stopped at.
  if (result.Ok() != result.error.empty()) Fail("an outcome and its words disagree", result.error);
  if (result.error.rfind(result.place, 0) != 0)
    Fail("words that do not begin with their place", result.place + " / " + result.error);
}

class CLineCheckingSink : public ImportLineSink {
 public:
  explicit CLineCheckingSink(const CReferenceWalk& reference) : m_reference(reference) {}

  QUENLARK_NOT_TRACED void OnImportLine(const std::string& line) override {
    CheckShape(line);
    if (!m_reference.Preamble().Ok()) Fail("a line before the members", line);
    if (m_received >= m_reference.MemberCount()) Fail("more lines than members", line);
    LoadResult failure;
    if (!m_reference.Member(m_received, m_expected, failure)) {
      Fail("a line for a member that fails", "member " + std::to_string(m_received) + " " + line);
    }
    if (line != m_expected) {
      Fail("line differs", "member " + std::to_string(m_received) + "\n  got      " + line +
                               "\n  expected " + m_expected);
    }
    ++m_received;
  }

  std::uint32_t Received() const { return m_received; }

 private:
  const CReferenceWalk& m_reference;
  std::uint32_t m_received = 0;
  std::string m_expected;
};

QUENLARK_NOT_TRACED std::string Describe(const ImportRecord& record) {
  return "index " + std::to_string(record.index) + " offset " + std::to_string(record.offset) +
         (record.kind == MemberKind::Import ? " import" : " object") + " machine " +
         std::to_string(record.machine) + " type " + std::to_string(record.type) + " name type " +
         std::to_string(record.nameType) + " ordinal/hint " + std::to_string(record.ordinalOrHint) +
         " names " + (record.namesWhole ? "whole" : "not whole") +
         (record.cutShort ? " cut short" : "") +
         (record.exportNameMissing ? " no export-as name" : "") + "\n    symbol " +
         std::string(record.symbol) + "\n    dll " + std::string(record.dll) + "\n    export " +
         std::string(record.exportName);
}

QUENLARK_NOT_TRACED std::string Describe(const CReferenceWalk::Record& record) {
  return "index " + std::to_string(record.index) + " offset " + std::to_string(record.offset) +
         (record.shortImport ? " import" : " object") + " machine " +
         std::to_string(record.machine) + " type " + std::to_string(record.type) + " name type " +
         std::to_string(record.nameType) + " ordinal/hint " + std::to_string(record.ordinalOrHint) +
         " names " + (record.namesWhole ? "whole" : "not whole") +
         (record.cutShort ? " cut short" : "") +
         (record.exportNameMissing ? " no export-as name" : "") + "\n    symbol " + record.symbol +
         "\n    dll " + record.dll + "\n    export " + record.exportName;
}

QUENLARK_NOT_TRACED bool SameRecord(const ImportRecord& got, const CReferenceWalk::Record& want) {
  return got.index == want.index && got.offset == want.offset &&
         (got.kind == MemberKind::Import) == want.shortImport && got.machine == want.machine &&
         got.type == want.type && got.nameType == want.nameType &&
         got.ordinalOrHint == want.ordinalOrHint && got.symbol == want.symbol &&
         got.dll == want.dll && got.exportName == (want.exportNameMissing ? "" : want.exportName) &&
         got.exportNameMissing == want.exportNameMissing && got.namesWhole == want.namesWhole &&
         got.cutShort == want.cutShort &&
         got.problem == (want.cutShort            ? "cut short by the end of the file"
                         : want.exportNameMissing ? kNoExportAsName
                                                  : "");
}

// The record path: each record against the reference's reading of its member,
// and the line made from it against the reference line. The line path's line
// for the member is held to that same line, so the two agree byte for byte
// without either being kept.
class CRecordCheckingSink : public ImportRecordSink {
 public:
  explicit CRecordCheckingSink(const CReferenceWalk& reference) : m_reference(reference) {}

  QUENLARK_NOT_TRACED void OnImportRecord(const ImportRecord& record) override {
    if (!m_reference.Preamble().Ok()) Fail("a record before the members", Describe(record));
    if (m_received >= m_reference.MemberCount())
      Fail("more records than members", Describe(record));
    LoadResult failure;
    if (!m_reference.Read(m_received, m_expected, failure)) {
      Fail("a record for a member that fails", Describe(record));
    }
    if (!SameRecord(record, m_expected)) {
      Fail("record differs", "member " + std::to_string(m_received) + "\n  got      " +
                                 Describe(record) + "\n  expected " + Describe(m_expected));
    }
    FormatImportLine(record, m_line);
    const std::string expectedLine = CReferenceWalk::Line(m_expected);
    if (m_line != expectedLine) {
      Fail("line from the record differs", "member " + std::to_string(m_received) +
                                               "\n  got      " + m_line + "\n  expected " +
                                               expectedLine);
    }
    ++m_received;
  }

  std::uint32_t Received() const { return m_received; }

 private:
  const CReferenceWalk& m_reference;
  std::uint32_t m_received = 0;
  CReferenceWalk::Record m_expected;
  std::string m_line;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("fuzz", ".lib"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  const std::uint8_t* data = input;
  std::size_t size = inputSize;
#ifdef QUENLARK_FUZZ_PAD_TO
  // Zero bytes after the input make the file larger than the reader reads whole
  // (1 MiB), so that its block-by-block path is the one fuzzed here.
  static std::vector<std::uint8_t> padded(QUENLARK_FUZZ_PAD_TO);
  static std::size_t dirty = 0;
  if (size < padded.size()) {
    std::memset(padded.data(), 0, dirty);
    std::memcpy(padded.data(), input, inputSize);
    dirty = inputSize;
    data = padded.data();
    size = padded.size();
  }
#endif
  if (!CFuzzInputFile::Write(input, inputSize, size))
    Fail("cannot write the input file", CFuzzInputFile::Path());

  const CReferenceWalk reference(data, size);
  CLineCheckingSink lines(reference);
  const LoadResult result = CImportLibReader::Load(CFuzzInputFile::Path().c_str(), lines);
  CheckMessage(result);

  LoadResult expected = reference.Preamble();
  if (expected.Ok() && lines.Received() < reference.MemberCount()) {
    std::string line;
    if (reference.Member(lines.Received(), line, expected)) {
      Fail("the walk stopped early", "after " + std::to_string(lines.Received()) + " lines");
    }
  }
  if (result.outcome != expected.outcome || result.parseErrorNumber != expected.parseErrorNumber) {
    Fail("outcome differs", "got " + Describe(result) + ", expected " + Describe(expected) +
                                " after " + std::to_string(lines.Received()) + " lines");
  }

  // The walk itself, over the same bytes in a stream the caller opens: a memory
  // stream, so the file is not opened twice, in a CByteStream that keeps its
  // buffer from input to input as a caller's would. It must end where the line
  // path ended, the same way.
  static CByteStream stream;
  std::FILE* memory = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!memory || !stream.Open(memory))
    Fail("cannot open the input as a stream", CFuzzInputFile::Path());
  CRecordCheckingSink records(reference);
  // Names as far as the display reads them, which the reference models; the
  // whole names of JSON and TSV are held to their rules in the reader's tests.
  const LoadResult recordResult = CImportLibReader::Load(stream, records, NameReading::Display);
  stream.Close();
  if (recordResult.outcome != result.outcome ||
      recordResult.parseErrorNumber != result.parseErrorNumber ||
      records.Received() != lines.Received()) {
    Fail("the record path ends otherwise than the line path",
         "records: " + Describe(recordResult) + " after " + std::to_string(records.Received()) +
             ", lines: " + Describe(result) + " after " + std::to_string(lines.Received()));
  }
  return 0;
}
