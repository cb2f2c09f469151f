#include "gnu_archive.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ar_reader.h"
#include "byte_stream.h"
#include "coff_format.h"
#include "coff_object.h"
#include "fault_words.h"
#include "import_line.h"
#include "import_tie.h"
#include "little_endian.h"
#include "long_import.h"

namespace {

// Members up to this size are read whole at once; a larger one has its
// section table looked at first, and is read in parts only if that can hold
// an import.
constexpr std::uint64_t kReadWholeUpTo = 64 * 1024;
// The most bytes held of a larger member: its tables, or the names of a short
// import. A long import holds its symbol twice in its strings (the __imp_
// symbol and the thunk's) and the import name once in .idata$6, so this holds
// names as long as a record keeps whole.
constexpr std::size_t kMostHeld = 4 * kMaxWholeNameChars;
// The most bytes of heads and tails kept between ties.
constexpr std::size_t kMostKeptForTies = 4 * 1024 * 1024;

// A name field of a short import member, read as the Microsoft walk reads it
// (at most `limit` bytes kept) but never past `end`. Returns whether a zero
// byte ended it; `whole` is cleared unless it did and nothing was cut.
bool TakeName(const unsigned char* data, std::size_t end, std::size_t limit, std::size_t& at,
              std::string_view& name, bool& whole) {
  const std::size_t start = std::min(at, end);
  const auto* text = reinterpret_cast<const char*>(data + start);
  const std::size_t room = end - start;
  const void* zero = std::memchr(text, 0, room);
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : room;
  name = std::string_view(text, std::min(length, limit));
  at = start + (zero ? length + 1 : length);
  whole = whole && zero != nullptr && length <= limit;
  return zero != nullptr;
}

class CGnuWalk {
 public:
  CGnuWalk(CByteStream& file, ImportRecordSink& sink, const GnuReadOptions& options)
      : m_file(file),
        m_sink(sink),
        m_options(options),
        m_nameLimit(options.names == NameReading::Whole ? kMaxWholeNameChars : kMaxNameChars),
        m_archive(file),
        m_ties(m_archive, file, MemberBounds{kReadWholeUpTo, kMostHeld, kMostKeptForTies}) {}

  GnuLoadResult Run();

 private:
  bool Fail(const ArchiveFault& fault);
  bool Members();
  bool Member(const ArMember& member);
  bool MayHoldAnImport(const ArMember& member);
  bool ShortImport(const ArMember& member, const coff::ImportObjectHeader& header);
  bool LongImportMember(const ArMember& member);
  bool HoldsWanted() const;
  bool Emit(ImportRecord& record, const ArMember& member, std::string_view problem);

  CByteStream& m_file;
  ImportRecordSink& m_sink;
  const GnuReadOptions& m_options;
  const std::size_t m_nameLimit;  // bytes of a name a record carries
  GnuLoadResult m_result;
  CArReader m_archive;
  CTieResolver m_ties;

  ArchiveFault m_fault;
  std::vector<unsigned char> m_member;  // the member being decoded, or its start
  coff::CCoffObject m_object;           // its object
  CLongImportDecoder m_decoder{kMostHeld};
  LongImport m_import;
  std::string m_memberName;
  std::string m_problem;
};

bool CGnuWalk::Fail(const ArchiveFault& fault) {
  m_result.outcome = fault.noMemory ? ReadResult::NoMemory : ReadResult::Damaged;
  m_result.place = PrintableWords(fault.place);  // a member's name is the file's own bytes
  m_result.error = fault.Words();
  return false;
}

// A plain byte search that lets members be passed over before they are decoded. One of the strings
// anywhere in the member is enough, and an empty list takes everything. The whole member must be
// in m_member, or a string in its unread part would be missed.
bool CGnuWalk::HoldsWanted() const {
  if (m_options.memberMustHold.empty()) return true;
  const auto* begin = reinterpret_cast<const char*>(m_member.data());
  const std::string_view bytes(begin, m_member.size());
  for (const std::string& wanted : m_options.memberMustHold)
    if (bytes.find(wanted) != std::string_view::npos) return true;
  return false;
}

bool CGnuWalk::Emit(ImportRecord& record, const ArMember& member, std::string_view problem) {
  record.index = member.number.value_or(0);
  record.offset = member.at;
  record.format = LibraryFormat::Gnu;
  record.problem = problem;
  record.memberName = {};
  if (!problem.empty()) {
    m_memberName = m_archive.Name(member);
    record.memberName = m_memberName;
    ++m_result.problems;
  }
  m_sink.OnImportRecord(record);
  return true;
}

bool CGnuWalk::Member(const ArMember& member) {
  if (member.size < coff::kFileHeaderSize) return true;  // no object of ours
  ArchiveFault& fault = m_fault;
  const bool whole = member.size <= kReadWholeUpTo;
  if (!m_archive.ReadData(member, 0, whole ? member.size : coff::kFileHeaderSize, m_member, fault))
    return Fail(fault);
  unsigned char first[coff::ImportObjectHeader::kSize];
  std::memcpy(first, m_member.data(), sizeof first);
  const coff::ImportObjectHeader header = coff::ImportObjectHeader::Decode(first);
  if (header.HasImportSignature()) {
    if (!header.IsShortImport()) return true;  // an anonymous object
    const std::uint64_t names = std::min<std::uint64_t>(member.size, kMostHeld);
    if (m_member.size() < names && !m_archive.ReadData(member, 0, names, m_member, fault))
      return Fail(fault);
    return !HoldsWanted() || ShortImport(member, header);
  }
  if (coff::PointerSize(ReadLE16(m_member.data() + coff::file_header::kMachine)) == 0)
    return true;  // not an object this reader reads
  if (!MayHoldAnImport(member)) return m_result.Ok();
  // A search passes by the members held whole that do not hold a name searched
  // for; one held in parts is decoded whatever it holds.
  if (whole && !HoldsWanted()) return true;
  return LongImportMember(member);
}

// Only an object with an address table section can hold an import; a section
// named through the string table might be one. Read from the member held, or
// one name at a time from the file.
bool CGnuWalk::MayHoldAnImport(const ArMember& member) {
  const unsigned char* header = m_member.data();
  const std::uint16_t sectionCount = ReadLE16(header + coff::file_header::kSectionCount);
  const std::uint64_t sectionTable =
      coff::kFileHeaderSize +
      std::uint64_t{ReadLE16(header + coff::file_header::kOptionalHeaderSize)};
  const std::uint64_t tableEnd =
      sectionTable + std::uint64_t{sectionCount} * coff::kSectionHeaderSize;
  if (tableEnd > member.size) {
    return Fail(m_archive.Fault(member,
                                "its " + std::to_string(sectionCount) +
                                    " section headers run past the member's end at " +
                                    std::to_string(member.size) + " bytes",
                                member.data + sectionTable));
  }
  const bool held = m_member.size() == member.size;
  char field[coff::kShortNameChars];
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = sectionTable + std::uint64_t{i} * coff::kSectionHeaderSize;
    if (held) {
      std::memcpy(field, m_member.data() + at, sizeof field);
    } else if (!m_file.SeekTo(static_cast<std::int64_t>(member.data + at)) ||
               m_file.Read(field, sizeof field) != sizeof field) {
      return Fail(
          m_archive.Fault(member, "its section headers could not be read", member.data + at));
    }
    const std::string_view name(field, std::find(field, field + sizeof field, '\0') - field);
    if (name == coff::kAddressTableSection || coff::SlashNumber(name)) return true;
  }
  return false;
}

bool CGnuWalk::ShortImport(const ArMember& member, const coff::ImportObjectHeader& header) {
  const unsigned char* data = m_member.data();
  const std::size_t end = m_member.size();
  std::size_t at = coff::ImportObjectHeader::kSize;
  bool whole = true;
  ImportNames names;
  TakeName(data, end, m_nameLimit, at, names.symbol, whole);
  TakeName(data, end, m_nameLimit, at, names.dll, whole);
  const ImportFields fields = ImportFieldsOf(header);
  bool exportNameMissing = false;
  if (fields.nameType == coff::kNameExportAs) {
    // The name exported ends within the names the header counts, or there is none.
    const auto namesEnd = static_cast<std::size_t>(std::min<std::uint64_t>(
        end, coff::ImportObjectHeader::kSize + std::uint64_t{header.SizeOfData}));
    if (!TakeName(data, namesEnd, m_nameLimit, at, names.exportName, whole)) {
      names.exportName = {};
      exportNameMissing = true;
    }
  }
  ImportRecord record;
  FillImportRecord(record, fields, names);
  record.exportNameMissing = exportNameMissing;
  const std::uint64_t namesSize = at - coff::ImportObjectHeader::kSize;
  record.namesWhole = whole && namesSize == header.SizeOfData;
  return Emit(record, member, exportNameMissing ? kNoExportAsName : std::string_view());
}

bool CGnuWalk::LongImportMember(const ArMember& member) {
  coff::CCoffObject& object = m_object;
  coff::ObjectDamage damage;
  const bool whole = m_member.size() == member.size;
  const bool parsed =
      whole ? object.Parse(m_member.data(), m_member.size(), damage)
            : object.ParseInParts(m_file, member.data, member.size, kMostHeld, damage);
  LongImport& import = m_import;
  const LongImportOutcome outcome =
      parsed ? m_decoder.Decode(object, import, damage) : LongImportOutcome::Damaged;
  if (outcome == LongImportOutcome::NotAnImport) return true;
  if (outcome == LongImportOutcome::Damaged)
    return Fail(m_archive.Fault(member, damage.what, member.data + damage.at));

  ImportNames names;
  names.symbol = import.symbol.substr(0, m_nameLimit);
  bool namesWhole = import.symbol.size() <= m_nameLimit;
  if (import.nameType == coff::kNameExportAs) {
    names.exportName = std::string_view(import.importName).substr(0, m_nameLimit);
    namesWhole = namesWhole && import.importName.size() <= m_nameLimit;
  }
  m_problem = import.tieProblem;
  if (import.tieProblem.empty()) {
    const Tie* tie = nullptr;
    ArchiveFault fault;
    if (!m_ties.Resolve(import.headSymbol, tie, fault)) return Fail(fault);
    if (!tie->problem.empty()) {
      m_problem = tie->problem;
    } else if (tie->head == member.at || tie->tail == member.at) {
      m_problem = "the head or tail of the head symbol " + import.headSymbol +
                  " is the import member itself (a cycle)";
    } else {
      names.dll = std::string_view(tie->dll).substr(0, m_nameLimit);
      namesWhole = namesWhole && tie->dll.size() <= m_nameLimit;
    }
  }
  ImportRecord record;
  FillImportRecord(record,
                   ImportFields{MemberKind::Import, import.machine, import.type, import.nameType,
                                import.ordinalOrHint},
                   names);
  record.namesWhole = namesWhole;
  return Emit(record, member, m_problem);
}

// The members after the signature, in archive order: the symbol map (a static
// library's ends the walk), the long names, then each member `ar t` lists.
bool CGnuWalk::Members() {
  std::uint64_t at = sizeof coff::kArchiveMagic;
  std::uint32_t number = 0;
  ArMember member;
  ArchiveFault fault;
  for (;;) {
    bool end = false;
    if (!m_archive.ReadHeader(at, number, member, end, fault)) return Fail(fault);
    if (end) return true;
    switch (member.role) {
      case ArMember::SymbolMap:
        if (!m_archive.ReadSymbolMap(member, fault)) return Fail(fault);
        if (!m_archive.MapNamesAnImport()) return true;  // a static library
        break;
      case ArMember::LongNames:
        m_archive.TakeLongNames(member);
        break;
      case ArMember::Member:
        if (!Member(member)) return false;
        ++number;
        break;
    }
    at = member.Next();
  }
}

GnuLoadResult CGnuWalk::Run() {
  ArchiveFault fault;
  if (!m_archive.ReadSignature(fault)) {
    Fail(fault);
    return m_result;
  }
  Members();
  if (!m_result.Ok() && m_file.OutOfMemory()) {
    m_result.outcome = ReadResult::NoMemory;
    m_result.error += " (the input could not be kept in memory)";
  }
  return m_result;
}

}  // namespace

// Makes a fresh walk for each call. The buffers behind the records' names go with it, so nothing
// the sink kept as a view may be used after the return.
GnuLoadResult CGnuArchiveReader::Load(CByteStream& file, ImportRecordSink& sink,
                                      const GnuReadOptions& options) {
  CGnuWalk walk(file, sink, options);
  return walk.Run();
}
