#include "import_lib_reader.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "byte_stream.h"
#include "import_line.h"
#include "import_member.h"
#include "little_endian.h"

namespace {

constexpr char kArchiveStart[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
constexpr std::size_t kMemberHeaderSize = 60;
constexpr std::size_t kSizeFieldOffset = 48;
constexpr std::size_t kSizeFieldChars = 10;

LoadResult Failed(LoadFailure failure) {
  return LoadResult{failure, 0};
}
LoadResult ParseError(int number) {
  return LoadResult{LoadParseError, number};
}

// The member header's Size field, read the way the C runtime's strtol would read
// its ten characters: white space, one sign, digits; above 2147483647 saturates.
std::int32_t ParseSizeField(const unsigned char* field) {
  std::size_t i = 0;
  while (i < kSizeFieldChars && std::strchr(" \t\n\v\f\r", field[i]) && field[i] != '\0') ++i;
  bool negative = false;
  if (i < kSizeFieldChars && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;  // ten digits at most: no overflow in 64 bits
  while (i < kSizeFieldChars && field[i] >= '0' && field[i] <= '9')
    value = value * 10 + (field[i++] - '0');
  if (negative) value = -value;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value > kMax ? kMax : value < kMin ? kMin : value);
}

// One table of the second linker member, kept as the file's bytes.
class CTable {
 public:
  enum Outcome { Read, NoMemory, Short };

  // Sized as the 32-bit program sizes it, so that every build gives the same
  // answer for the same file: a table of 4 GiB or more is out of memory. A
  // table the rest of the file cannot fill is short, and no memory is taken
  // for it: a count in the file never claims memory the file does not back.
  Outcome ReadFrom(CByteStream& file, std::uint32_t count, std::uint32_t entrySize) {
    const std::uint64_t bytes = std::uint64_t{count} * entrySize;
    if (bytes > std::numeric_limits<std::uint32_t>::max() ||
        bytes > std::numeric_limits<std::size_t>::max()) {
      return NoMemory;
    }
    if (!file.HasBytes(bytes)) return Short;
    const auto size = static_cast<std::size_t>(bytes);
    m_bytes.reset(new (std::nothrow) unsigned char[size]);
    if (!m_bytes) return NoMemory;
    return file.Read(m_bytes.get(), size) == size ? Read : Short;
  }
  const unsigned char* Data() const { return m_bytes.get(); }

 private:
  std::unique_ptr<unsigned char[]> m_bytes;
};

// Skips the rest of an import name that filled its field, its zero byte
// included. Runs already crossed are remembered, so members that point into
// the same long run cost one scan of it in all, not one scan each.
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

}  // namespace

const char* LoadResultMessage(const LoadResult& result) {
  static const char* const kParseErrors[] = {
      "Problem with parsing the lib file (1)",  "Problem with parsing the lib file (2)",
      "Problem with parsing the lib file (3)",  "Problem with parsing the lib file (4)",
      "Problem with parsing the lib file (5)",  "Problem with parsing the lib file (6)",
      "Problem with parsing the lib file (7)",  "Problem with parsing the lib file (8)",
      "Problem with parsing the lib file (9)",  "Problem with parsing the lib file (10)",
      "Problem with parsing the lib file (11)", "Problem with parsing the lib file (12)",
  };
  switch (result.failure) {
    case LoadOk:
      return "";
    case LoadCannotOpen:
      return "Cannot open the selected lib file";
    case LoadNoMemory:
      return "Unable to allocate memory";
    case LoadParseError:
      if (result.parseErrorNumber >= 1 && result.parseErrorNumber <= 12) {
        return kParseErrors[result.parseErrorNumber - 1];
      }
      break;
  }
  return "Problem with parsing the lib file";
}

namespace {

// The walk itself; `visit(file, index, offset, importHeader, importName, dllName)`
// makes each member's output and may read on from where the DLL name ended.
template <class Visit>
LoadResult Walk(CByteStream& file, Visit&& visit) {
  char signature[sizeof kArchiveStart];
  if (file.Read(signature, sizeof signature) < sizeof signature) return ParseError(1);
  if (std::memcmp(signature, kArchiveStart, sizeof signature) != 0) return ParseError(2);

  // The first linker member is skipped whole; only its size is read.
  unsigned char memberHeader[kMemberHeaderSize];
  if (file.Read(memberHeader, kMemberHeaderSize) < kMemberHeaderSize) return ParseError(3);
  if (!file.SeekBy(ParseSizeField(memberHeader + kSizeFieldOffset))) return ParseError(4);
  if (file.Position() % 2 != 0) file.Get();  // members start on even positions

  // The second linker member: the member offsets, then the symbol index table.
  if (file.Read(memberHeader, kMemberHeaderSize) < kMemberHeaderSize) return ParseError(5);
  unsigned char count[4];
  if (file.Read(count, sizeof count) < sizeof count) return ParseError(6);
  const std::uint32_t memberCount = ReadLE32(count);
  CTable offsets;
  switch (offsets.ReadFrom(file, memberCount, 4)) {
    case CTable::Read:
      break;
    case CTable::NoMemory:
      return Failed(LoadNoMemory);
    case CTable::Short:
      return ParseError(7);
  }
  if (file.Read(count, sizeof count) < sizeof count) return ParseError(8);
  CTable indices;  // read whole, never examined
  switch (indices.ReadFrom(file, ReadLE32(count), 2)) {
    case CTable::Read:
      break;
    case CTable::NoMemory:
      return Failed(LoadNoMemory);
    case CTable::Short:
      return ParseError(9);
  }

  unsigned char importHeader[ImportObjectHeader::kSize];
  std::string importName;
  std::string dllName;
  CNameTailSkipper nameTails;
  for (std::uint32_t i = 0; i < memberCount; ++i) {
    // Member positions are signed 32-bit.
    const std::uint32_t offset = ReadLE32(offsets.Data() + std::size_t{i} * 4);
    if (offset > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        !file.SeekTo(offset)) {
      return ParseError(10);
    }
    if (file.Read(memberHeader, kMemberHeaderSize) < kMemberHeaderSize) return ParseError(11);
    if (file.Read(importHeader, sizeof importHeader) < sizeof importHeader) return ParseError(12);
    if (!ReadNameField(file, importName) && importName.size() == kMaxNameChars) {
      nameTails.Skip(file);  // an over-long name must not spill into the DLL field
    }
    ReadNameField(file, dllName);
    visit(file, i, offset, importHeader, importName, dllName);
  }
  return LoadResult{};
}

// A stream that could not be kept in memory ends early: that is no damage.
LoadResult Checked(const CByteStream& file, const LoadResult& result) {
  if (result.failure == LoadParseError && file.OutOfMemory()) return Failed(LoadNoMemory);
  return result;
}

}  // namespace

LoadResult CImportLibReader::Load(const char* path, ImportLineSink& sink) {
  CByteStream file;
  if (!file.Open(path)) return Failed(file.OutOfMemory() ? LoadNoMemory : LoadCannotOpen);
  return Load(file, sink);
}

LoadResult CImportLibReader::Load(CByteStream& file, ImportLineSink& sink) {
  std::string line;
  line.reserve(kMaxLineChars);
  return Checked(file, Walk(file, [&](CByteStream&, std::uint32_t, std::uint32_t,
                                      const unsigned char(&importHeader)[ImportObjectHeader::kSize],
                                      const std::string& importName, const std::string& dllName) {
                   FormatImportLine(ImportObjectHeader::Decode(importHeader), importName, dllName,
                                    line);
                   sink.OnImportLine(line);
                 }));
}

LoadResult CImportLibReader::Load(CByteStream& file, ListedMemberSink& sink) {
  std::string line;
  line.reserve(kMaxLineChars);
  std::string exportName;
  CNameTailSkipper dllTails;
  return Checked(file,
                 Walk(file, [&](CByteStream& stream, std::uint32_t index, std::uint32_t offset,
                                const unsigned char(&importHeader)[ImportObjectHeader::kSize],
                                const std::string& importName, const std::string& dllName) {
                   ListedMember member;
                   member.index = index;
                   member.offset = offset;
                   member.header = ImportObjectHeader::Decode(importHeader);
                   FormatImportLine(member.header, importName, dllName, line);
                   member.symbol = importName;
                   member.dll = dllName;
                   member.line = line;
                   exportName.clear();
                   if (KindOf(member.header) == MemberKind::Import &&
                       member.header.NameType() == kNameTypeExportAs) {
                     // The name after the DLL name; past the rest of a DLL field
                     // that filled its 500 bytes, as the import name's tail is passed.
                     if (dllName.size() == kMaxNameChars) dllTails.Skip(stream);
                     ReadNameField(stream, exportName);
                     member.exportName = exportName;
                   }
                   sink.OnListedMember(member);
                 }));
}
