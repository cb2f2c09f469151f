#include "import_lib_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "byte_stream.h"
#include "coff_format.h"
#include "import_line.h"
#include "little_endian.h"
#include "load_failure_reason.h"

namespace {

// Why a record's names may be incomplete: a member the file's end cuts short.
constexpr std::string_view kCutShortWords = "cut short by the end of the file";

LoadResult Failed(ReadResult::Outcome outcome) {
  LoadResult result;
  result.outcome = outcome;
  return result;
}
LoadResult ParseError(coff::ParseError error) {
  return ParseErrorResult(error);
}

// One table of the second linker member, kept as the file's bytes.
class CTable {
 public:
  // Sized as the 32-bit program sizes it, so that every build gives the same
  // answer for the same file: a table of 4 GiB or more is out of memory. A
  // table the rest of the file cannot fill is cut short (parse error
  // `shortError`), and no memory is taken for it: a count in the file never
  // claims memory the file does not back.
  LoadResult ReadFrom(CByteStream& file, std::uint32_t count, std::size_t entrySize,
                      coff::ParseError shortError) {
    const std::uint64_t bytes = std::uint64_t{count} * entrySize;
    if (bytes > std::numeric_limits<std::uint32_t>::max() ||
        bytes > std::numeric_limits<std::size_t>::max()) {
      return Failed(ReadResult::NoMemory);
    }
    if (!file.HasBytes(bytes)) return ParseError(shortError);
    const auto size = static_cast<std::size_t>(bytes);
    m_bytes.reset(new (std::nothrow) unsigned char[size]);
    if (!m_bytes) return Failed(ReadResult::NoMemory);
    return file.Read(m_bytes.get(), size) == size ? LoadResult{} : ParseError(shortError);
  }
  const unsigned char* Data() const { return m_bytes.get(); }

 private:
  std::unique_ptr<unsigned char[]> m_bytes;
};

// Skips the rest of a name that filled its field, its zero byte included. Runs
// already crossed are remembered, so members that point into the same long run
// cost one scan of it in all, not one scan each.
class CNameTailSkipper {
 public:
  void Skip(CByteStream& file) {
    const std::int64_t start = file.Position();
    auto next = m_runs.upper_bound(start);
    if (next != m_runs.begin()) {
      const auto known = std::prev(next);
      if (start < known->second) {
        file.SeekTo(known->second);
        return;
      }
    }
    for (;;) {
      if (next != m_runs.end() && file.Position() == next->first) {
        file.SeekTo(next->second);  // the rest is a run crossed before
        m_runs.erase(next);
        break;
      }
      if (file.Get() <= 0) break;  // the zero byte, or the end of the file
    }
    const std::int64_t resume = file.Position();
    if (resume > start) m_runs[start] = resume;
  }

 private:
  // A skip starting anywhere in [key, value) ends at value.
  std::map<std::int64_t, std::int64_t> m_runs;
};

// Reads on a name that filled its first kMaxNameChars bytes, for a record that
// carries whole names. The skipper finds where the name ends at the cost of one
// scan of each run in all; the tail is then read only when the whole name fits
// `limit`, so members that point into one long run never cost a read of the run
// each. False, with the name as it was and the position after the run, when the
// name is longer than `limit` or the file ends before its zero byte.
bool ReadNameTail(CByteStream& file, CNameTailSkipper& tails, std::uint64_t limit,
                  std::string& name) {
  const std::int64_t start = file.Position();
  tails.Skip(file);
  const std::int64_t end = file.Position();
  const auto tail = static_cast<std::uint64_t>(end - start);  // its zero byte included
  if (tail == 0 || name.size() + tail - 1 > limit) return false;
  const std::size_t kept = name.size();
  file.SeekTo(start);
  // Room for the zero byte too, so that it ends the read and is consumed.
  if (file.AppendUntilZero(name, kept + static_cast<std::size_t>(tail)) && file.Position() == end) {
    return true;
  }
  name.resize(kept);
  file.SeekTo(end);
  return false;
}

// The name an export-as import exports, the third name: it counts only where
// it ends within the names' SizeOfData bytes (before `namesEnd`), and nothing
// past them is kept. False where there is none. `ended` is cleared where the
// name is longer than a record carries.
bool ReadExportName(CByteStream& file, CNameTailSkipper& tails, std::int64_t namesEnd, bool whole,
                    std::string& name, bool& ended) {
  name.clear();
  const std::int64_t start = file.Position();
  if (start >= namesEnd) return false;
  const auto room = static_cast<std::uint64_t>(namesEnd - start);
  const auto field = static_cast<std::size_t>(std::min<std::uint64_t>(room, kMaxNameChars));
  if (file.AppendUntilZero(name, field)) return true;
  if (name.size() < kMaxNameChars || room <= kMaxNameChars) return false;  // the names end first
  // A long one: read whole where a record carries it, else found to end within
  // the names or not, once per run of bytes.
  const std::uint64_t limit = std::min<std::uint64_t>(room - 1, kMaxWholeNameChars);
  if (whole && ReadNameTail(file, tails, limit, name)) return true;
  ended = false;
  if (!whole) tails.Skip(file);
  const std::int64_t end = file.Position();  // after its zero byte, if it has one
  if (end > namesEnd || end <= start || !file.SeekTo(end - 1)) return false;
  return file.Get() == 0;
}

// Whether the name read last, which started at `nameAt` and which the
// stream's position ends, ran into the end of the file: it ended there for
// want of a zero byte (or had no byte at all).
bool RunsIntoEnd(CByteStream& file, std::int64_t nameAt) {
  const std::int64_t nameEnd = file.Position();
  if (file.HasBytes(1)) return false;
  if (nameEnd == nameAt || !file.SeekTo(nameEnd - 1)) return true;
  return file.Get() != 0;
}

// Whether the file ends before a member's bounds do: its data's end as the
// member header's Size field gives it (`dataEnd`), or its names' end as the
// import header's SizeOfData gives it (`namesEnd`, 0 for an object).
bool EndsBeforeBounds(CByteStream& file, std::uint64_t dataEnd, std::uint64_t namesEnd) {
  // From where the stream stands: a seek away would cost a large file's
  // buffer a fetch for every member.
  const std::int64_t at = file.Position();
  const auto end = static_cast<std::int64_t>(std::max(dataEnd, namesEnd));
  return end > at && !file.HasBytes(static_cast<std::uint64_t>(end - at));
}

// What the names of one member came to.
struct NamesRead {
  std::uint64_t size = 0;  // their bytes, each one's zero byte counted
  bool ended = true;       // every name read whole ended at its zero byte
  bool ranOut = false;     // the last name that can run into the end of the file did
  bool exportNameMissing = false;
};

// The walk of a Microsoft-format library: the first linker member skipped, the
// second one's tables read, then every member the offset table lists.
class CMicrosoftWalk {
 public:
  CMicrosoftWalk(CByteStream& file, ImportRecordSink& sink, NameReading names)
      : m_file(file), m_sink(sink), m_whole(names == NameReading::Whole) {}

  LoadResult Run();
  // The members handed over.
  std::uint32_t Listed() const { return m_listed; }

 private:
  LoadResult LinkerMembers();
  int Member(std::uint32_t index);
  NamesRead ReadNames(const ImportFields& fields, std::uint32_t offset, std::uint32_t sizeOfData);

  CByteStream& m_file;
  ImportRecordSink& m_sink;
  const bool m_whole;  // names whole, not the display's cut
  unsigned char m_memberHeader[coff::kMemberHeaderSize] = {};
  std::uint32_t m_memberCount = 0;
  std::uint32_t m_listed = 0;
  CTable m_offsets;
  CTable m_indices;  // read whole, never examined
  std::string m_symbol;
  std::string m_dll;
  std::string m_exportName;
  CNameTailSkipper m_symbolTails;
  CNameTailSkipper m_dllTails;
  CNameTailSkipper m_exportTails;
  ImportRecord m_record;
};

LoadResult CMicrosoftWalk::Run() {
  LoadResult read = LinkerMembers();
  if (!read.Ok()) return read;
  for (; m_listed < m_memberCount; ++m_listed) {
    if (const int error = Member(m_listed)) return ParseErrorResult(error);
  }
  return read;
}

// The signature, the first linker member skipped and the second one's tables.
LoadResult CMicrosoftWalk::LinkerMembers() {
  char signature[sizeof coff::kArchiveMagic];
  if (m_file.Read(signature, sizeof signature) < sizeof signature)
    return ParseError(coff::kParseShortSignature);
  if (std::memcmp(signature, coff::kArchiveMagic, sizeof signature) != 0)
    return ParseError(coff::kParseNoSignature);

  // The first linker member is skipped whole; only its size is read.
  if (m_file.Read(m_memberHeader, sizeof m_memberHeader) < sizeof m_memberHeader)
    return ParseError(coff::kParseFirstHeaderCut);
  if (!m_file.SeekBy(coff::ParseSizeField(m_memberHeader + coff::kSizeFieldOffset)))
    return ParseError(coff::kParseFirstSizeBeforeStart);
  if (m_file.Position() % 2 != 0) m_file.Get();  // members start on even positions

  // The second linker member: the member offsets, then the symbol index table.
  const std::size_t secondHeader = m_file.Read(m_memberHeader, sizeof m_memberHeader);
  if (secondHeader < sizeof m_memberHeader) {
    LoadResult cut = ParseError(coff::kParseSecondHeaderCut);
    cut.firstMemberToEnd = secondHeader == 0;
    return cut;
  }
  unsigned char count[4];
  if (m_file.Read(count, sizeof count) < sizeof count)
    return ParseError(coff::kParseMemberCountCut);
  m_memberCount = ReadLE32(count);
  LoadResult read = m_offsets.ReadFrom(m_file, m_memberCount, coff::kMemberTableEntrySize,
                                       coff::kParseOffsetTableCut);
  if (!read.Ok()) return read;
  if (m_file.Read(count, sizeof count) < sizeof count)
    return ParseError(coff::kParseSymbolCountCut);
  return m_indices.ReadFrom(m_file, ReadLE32(count), coff::kSymbolIndexEntrySize,
                            coff::kParseIndexTableCut);
}

// The names after a member's import header, from where the stream stands:
// the symbol, the DLL, and an export-as import's name.
NamesRead CMicrosoftWalk::ReadNames(const ImportFields& fields, std::uint32_t offset,
                                    std::uint32_t sizeOfData) {
  NamesRead read;
  // A whole name never holds more than the header gives all the names.
  const std::uint64_t limit = std::min<std::uint64_t>(sizeOfData, kMaxWholeNameChars);
  if (!ReadNameField(m_file, m_symbol) && m_symbol.size() == kMaxNameChars) {
    // An over-long name must not spill into the DLL field.
    if (!m_whole || !ReadNameTail(m_file, m_symbolTails, limit, m_symbol)) {
      if (!m_whole) m_symbolTails.Skip(m_file);
      read.ended = false;
    }
  }
  const std::int64_t dllAt = m_file.Position();
  if (!ReadNameField(m_file, m_dll) && m_dll.size() == kMaxNameChars && m_whole &&
      !ReadNameTail(m_file, m_dllTails, limit, m_dll)) {
    read.ended = false;
  }
  read.size = m_symbol.size() + 1 + m_dll.size() + 1;
  if (fields.kind != MemberKind::Import) return read;  // an object's "names" are its own bytes
  if (fields.nameType != coff::kNameExportAs) {
    read.ranOut = RunsIntoEnd(m_file, dllAt);
    return read;
  }
  // The name after the DLL name; past the rest of a DLL field that filled
  // its 500 bytes, as the symbol's tail is passed.
  if (!m_whole && m_dll.size() == kMaxNameChars) m_dllTails.Skip(m_file);
  // The DLL name is the last one that can run into the end of the file:
  // an export-as name ends within the names' size, or is missing.
  read.ranOut = RunsIntoEnd(m_file, dllAt);
  const std::int64_t namesEnd =
      std::int64_t{offset} + coff::kMemberHeaderSize + coff::ImportObjectHeader::kSize + sizeOfData;
  if (!ReadExportName(m_file, m_exportTails, namesEnd, m_whole, m_exportName, read.ended)) {
    read.exportNameMissing = true;
    read.ended = false;
  }
  read.size += m_exportName.size() + 1;
  return read;
}

// One listed member: its headers, its names, and its record handed over. 0,
// or the parse error it ends in (a value of its own: no result to make and
// drop for each of 60,000 members).
int CMicrosoftWalk::Member(std::uint32_t index) {
  // Member positions are signed 32-bit.
  const std::uint32_t offset =
      ReadLE32(m_offsets.Data() + std::size_t{index} * coff::kMemberTableEntrySize);
  if (offset > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      !m_file.SeekTo(offset)) {
    return coff::kParseOffsetTooLarge;
  }
  if (m_file.Read(m_memberHeader, sizeof m_memberHeader) < sizeof m_memberHeader)
    return coff::kParseMemberHeaderCut;
  unsigned char importHeader[coff::ImportObjectHeader::kSize];
  if (m_file.Read(importHeader, sizeof importHeader) < sizeof importHeader)
    return coff::kParseImportHeaderCut;
  const coff::ImportObjectHeader header = coff::ImportObjectHeader::Decode(importHeader);
  const ImportFields fields = ImportFieldsOf(header);
  const std::uint64_t dataEnd =
      std::uint64_t{offset} + coff::kMemberHeaderSize +
      static_cast<std::uint64_t>(
          std::max<std::int32_t>(0, coff::ParseSizeField(m_memberHeader + coff::kSizeFieldOffset)));
  const NamesRead names = ReadNames(fields, offset, header.SizeOfData);
  const bool exportAs = fields.kind == MemberKind::Import && fields.nameType == coff::kNameExportAs;
  const std::string_view exportName =
      exportAs && !names.exportNameMissing ? std::string_view(m_exportName) : std::string_view();

  ImportRecord& record = m_record;
  FillImportRecord(record, fields, ImportNames{m_symbol, m_dll, exportName});
  record.index = index;
  record.offset = offset;
  if (names.exportNameMissing) {
    record.exportNameMissing = true;
    record.problem = kNoExportAsName;
  }
  // A name of the most bytes the reader takes may go on in the file; the
  // header's size tells whether it did.
  // (An export-as import without its name never has them whole, whatever
  // the bytes of the part read add up to.)
  record.namesWhole =
      !names.exportNameMissing && names.size == header.SizeOfData && (!m_whole || names.ended);
  // The dialog lists such a member from the bytes there are; its record says so.
  const std::uint64_t namesEnd = record.kind == MemberKind::Import
                                     ? std::uint64_t{offset} + coff::kMemberHeaderSize +
                                           sizeof importHeader + header.SizeOfData
                                     : 0;
  record.cutShort = names.ranOut || EndsBeforeBounds(m_file, dataEnd, namesEnd);
  if (record.cutShort) record.problem = kCutShortWords;
  m_sink.OnImportRecord(record);
  return 0;
}

// A stream that could not be kept in memory ends early: that is no damage.
// The words are added last, from the members listed before the end.
LoadResult Finished(const CByteStream& file, LoadResult result, std::uint32_t listed) {
  if (result.outcome == ReadResult::Damaged && file.OutOfMemory())
    result = Failed(ReadResult::NoMemory);
  if (!result.Ok()) {
    result.place = LoadFailurePlace(result, listed);
    result.error = LoadFailureReason(result, ArchiveKind::Microsoft, listed);
  }
  return result;
}

LoadResult Walk(CByteStream& file, ImportRecordSink& sink, NameReading names) {
  CMicrosoftWalk walk(file, sink, names);
  const LoadResult result = walk.Run();
  return Finished(file, result, walk.Listed());
}

// Lines made from the walk's records, for the dialog.
class CLineMaker : public ImportRecordSink {
 public:
  explicit CLineMaker(ImportLineSink& sink) : m_sink(sink) { m_line.reserve(kMaxLineChars); }
  void OnImportRecord(const ImportRecord& record) override {
    FormatImportLine(record, m_line);
    m_sink.OnImportLine(m_line);
  }

 private:
  ImportLineSink& m_sink;
  std::string m_line;
};

}  // namespace

LoadResult ParseErrorResult(int number) {
  LoadResult result;
  result.outcome = ReadResult::Damaged;
  result.parseErrorNumber = number;
  return result;
}

const char* LoadResultMessage(const LoadResult& result) {
  // By parse error, from 1.
  static const char* const kParseErrors[] = {
      "Problem with parsing the lib file (1)",  "Problem with parsing the lib file (2)",
      "Problem with parsing the lib file (3)",  "Problem with parsing the lib file (4)",
      "Problem with parsing the lib file (5)",  "Problem with parsing the lib file (6)",
      "Problem with parsing the lib file (7)",  "Problem with parsing the lib file (8)",
      "Problem with parsing the lib file (9)",  "Problem with parsing the lib file (10)",
      "Problem with parsing the lib file (11)", "Problem with parsing the lib file (12)",
  };
  static_assert(std::size(kParseErrors) == coff::kParseErrorCount, "one message per parse error");
  switch (result.outcome) {
    case ReadResult::Complete:
      return "";
    case ReadResult::CannotOpen:
      return "Cannot open the selected lib file";
    case ReadResult::NoMemory:
      return "Unable to allocate memory";
    case ReadResult::Damaged:
      if (result.parseErrorNumber >= 1 && result.parseErrorNumber <= coff::kParseErrorCount) {
        return kParseErrors[result.parseErrorNumber - 1];
      }
      break;
    case ReadResult::NotOfFormat:
      break;
  }
  return "Problem with parsing the lib file";
}

LoadResult CImportLibReader::Load(const char* path, ImportLineSink& sink) {
  CByteStream file;
  if (!file.Open(path)) {
    return Finished(file,
                    Failed(file.OutOfMemory() ? ReadResult::NoMemory : ReadResult::CannotOpen), 0);
  }
  return Load(file, sink);
}

LoadResult CImportLibReader::Load(CByteStream& file, ImportLineSink& sink) {
  CLineMaker lines(sink);
  return Walk(file, lines, NameReading::Display);
}

LoadResult CImportLibReader::Load(CByteStream& file, ImportRecordSink& sink, NameReading names) {
  return Walk(file, sink, names);
}
