/*
 * Walks an archive as GNU ar writes it, header by header, and hands the sink a record for each
 * import member it takes, whether in the short form or in the long form built from .idata
 * sections. Run keeps the position and Member picks the form. A long import does not carry its
 * DLL's name, so Resolve follows it through the symbol map to a head member and on to a tail
 * member, and keeps the result for other imports of the same head. Damage ends the walk and is
 * told in the result; an import whose DLL cannot be found is still emitted, with the problem in
 * its record. The symbol map and the long-name table are stored as they are met, so they have to
 * stand before the members that need them.
 */
#include "gnu_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "byte_stream.h"
#include "coff_format.h"
#include "coff_object.h"
#include "import_line.h"
#include "little_endian.h"

namespace {

// Members up to this size are read whole at once; larger ones have their
// section table looked at first, and are read whole only if it can hold an
// import.
constexpr std::uint64_t kReadWholeUpTo = 64 * 1024;
// The most bytes of a long member name read for a message.
constexpr std::size_t kMaxMemberNameChars = 256;

// The first byte is the most significant: 00 00 01 02 gives 258. At most 8 bytes fit; with more,
// the leading ones would be shifted out.
std::uint64_t ReadBE(const unsigned char* p, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

std::string Number(std::uint64_t value) {
  return std::to_string(value);
}

std::string Bytes(std::uint64_t count) {
  return Number(count) + (count == 1 ? " byte" : " bytes");
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A name field of a short import member, read as the Microsoft walk reads it
// (at most `limit` bytes kept) but never past the member's end. True when a
// zero byte ended it and nothing was cut.
bool TakeName(const unsigned char* data, std::size_t size, std::size_t limit, std::size_t& at,
              std::string_view& name) {
  // `at` must not exceed `size`, or the unsigned `room` would wrap. When it equals `size`, nothing
  // is searched, the name comes out empty and the result is false.
  const auto* start = reinterpret_cast<const char*>(data + at);
  const std::size_t room = size - at;
  const void* zero = std::memchr(start, 0, room);
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : room;
  name = std::string_view(start, std::min(length, limit));
  // Moves past the whole field, not just the part kept, so the next field starts at the right
  // place after a cut. With "foo", a zero byte and a limit of 2, the name is "fo", `at` advances
  // by 4 and the result is false.
  at += zero ? length + 1 : length;
  return zero != nullptr && length <= limit;
}

// The name type whose rule gives `importName` from `symbol`, in the order
// name, noprefix, undecorate; export-as where none does.
unsigned NameTypeFor(std::string_view symbol, std::string_view importName) {
  // The probe carries just what is needed to try each rule on the symbol. More than one rule can
  // give the same name, and the first match wins: a symbol "foo" imported as "foo" is settled by
  // the plain name type, before the stripping rules are tried.
  ImportRecord probe;
  probe.kind = MemberKind::Import;
  probe.symbol = symbol;
  for (unsigned nameType : {coff::kName, coff::kNameNoPrefix, coff::kNameUndecorate}) {
    probe.nameType = nameType;
    std::string_view derived;
    if (ImportNameOf(probe, derived) && derived == importName) return nameType;
  }
  return coff::kNameExportAs;
}

// Filled by ReadHeader, which has checked that `size` bytes from `data` lie within the file;
// ReadData relies on that. The name stays raw because the special members are recognised by it,
// and MemberName turns it into readable text when a message needs it.
struct MemberHeader {
  std::uint64_t at = 0;    // its 60-byte header
  std::uint64_t data = 0;  // the first byte after it
  std::uint64_t size = 0;
  std::string rawName;  // the name field, trailing blanks cut
};

// One entry of an import lookup or address table: a relocation to a hint/name
// entry, or a value (an ordinal with the top bit set).
struct TableEntry {
  // Tells a relocated slot from a plain one even when its target is offset 0. A default entry
  // therefore equals just a zero slot without a relocation, which is how LongImport recognises a
  // slot that was left empty.
  bool byName = false;
  // Counted from 1, as in the symbol table; 0 when the relocation's symbol is undefined.
  int section = 0;          // the hint/name entry's section
  std::uint64_t value = 0;  // its offset there, or the slot's value
  bool operator==(const TableEntry& other) const {
    return byName == other.byName && section == other.section && value == other.value;
  }
};

// Where an import's DLL was found, or why it was not.
struct Tie {
  // Valid when `problem` is empty. Test `problem`, not this string: a DLL name of no characters
  // would also leave it empty.
  std::string dll;
  std::string problem;
  // Both stay 0 until the search reaches the member. No member can stand at 0, since the archive
  // signature is there, so an unset position never matches an import's own.
  std::uint64_t head = 0;  // member positions, for the cycle check
  std::uint64_t tail = 0;
};

// A head or tail member kept for the rest of the walk. `object` points into `bytes`, so the two
// must live together and `bytes` must not change after the parse. `coff` stays false for a member
// whose machine is not read here, and `object` is then unparsed.
struct CachedMember {
  MemberHeader header;
  std::string name;
  std::vector<unsigned char> bytes;
  coff::CCoffObject object;
  bool coff = false;
};

// The state of one pass over one archive. It holds references to the file, the sink and the
// options, so all three must outlive it, and the map, the caches and the result are filled once
// and not reset, so each load needs its own walk.
class CGnuWalk {
 public:
  CGnuWalk(CByteStream& file, ImportRecordSink& sink, const GnuReadOptions& options)
      : m_file(file),
        m_sink(sink),
        m_options(options),
        m_nameLimit(options.names == NameReading::Whole ? kMaxWholeNameChars : kMaxNameChars) {}

  GnuLoadResult Run();

 private:
  bool Fail(const std::string& place, const std::string& what, std::uint64_t at);
  bool NoMemory(const std::string& place, std::uint64_t bytes);
  std::string Place(const MemberHeader& header, std::int64_t index);
  std::string MemberName(const MemberHeader& header);

  bool ReadHeader(std::uint64_t at, std::int64_t index, MemberHeader& header, bool& end);
  bool ReadData(const MemberHeader& header, std::int64_t index, std::uint64_t from,
                std::uint64_t count, std::vector<unsigned char>& out);
  bool ReadSymbolMap(const MemberHeader& header, std::size_t entrySize);
  bool Member(const MemberHeader& header, std::uint32_t index);
  bool ShortImport(const MemberHeader& header, const coff::ImportObjectHeader& importHeader,
                   std::uint32_t index);
  bool LongImport(const MemberHeader& header, std::uint32_t index);
  bool Entry(const coff::CCoffObject& object, int section, std::size_t pointerSize,
             TableEntry& entry, std::string& what, std::uint64_t& at);
  bool HoldsWanted() const;
  bool Emit(ImportRecord& record, const MemberHeader& header, std::string_view problem);

  // The DLL tie of an import whose .idata$7 names `head`; false on damage.
  bool Resolve(const std::string& head, const Tie*& tie);
  // Returns false for damage or lack of memory alone, with the result already filled. A DLL that
  // cannot be found is a true return with `problem` set.
  bool FindTie(const std::string& head, Tie& tie);
  bool LoadMember(std::uint64_t at, CachedMember*& member, const std::string& forSymbol);
  // The different members the symbol map gives for one symbol. `first` is meaningful from a count
  // of 1 and `second` from 2.
  struct Definers {
    std::uint32_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
  };
  Definers Lookup(std::string_view symbol);

  CByteStream& m_file;
  ImportRecordSink& m_sink;
  const GnuReadOptions& m_options;
  const std::size_t m_nameLimit;  // bytes of a name a record carries
  GnuLoadResult m_result;

  // The symbol map: positions, and the names as the file holds them.
  bool m_hasMap = false;
  std::uint64_t m_mapAt = 0;
  // Runs parallel to the names: entry i is the position of the member defining the i-th zero-ended
  // name in m_mapNames.
  std::vector<std::uint64_t> m_mapOffsets;
  // The keys of m_mapIndex are views into this buffer, so it must not be resized or refilled once
  // Lookup has built the index.
  std::vector<unsigned char> m_mapNames;
  bool m_mapIndexed = false;
  std::unordered_map<std::string_view, Definers> m_mapIndex;

  bool m_hasLongNames = false;
  std::uint64_t m_longNamesAt = 0;
  std::uint64_t m_longNamesSize = 0;

  std::vector<unsigned char> m_member;  // the member being decoded
  // Backs the member name put into a problem record, so the text is still there while the sink
  // looks at it.
  std::string m_memberName;
  // Holds a problem that belongs to one import, while a problem of the head or tail is kept in its
  // Tie. LongImport clears it for each import.
  std::string m_problem;
  // Keyed by head symbol. Pointers to the values are handed out by Resolve and stay good as the
  // map grows, since an unordered_map does not move its elements when it rehashes.
  std::unordered_map<std::string, Tie> m_ties;
  // Keyed by header position. The members are held by pointer so that their addresses, and the
  // views into their bytes, stay fixed.
  std::map<std::uint64_t, std::unique_ptr<CachedMember>> m_members;
  // A scratch list shared by Entry, LongImport and FindTie. Whatever is needed from it must be
  // taken before the next of them runs: LongImport looks up its head symbol first and calls
  // Resolve, which reuses the list, afterwards.
  std::vector<coff::Relocation> m_relocations;
};

// Returns false in every case so that callers can write `return Fail(...)`. `at` is a position in
// the file; positions within an object have to be raised by the member's `data` first.
bool CGnuWalk::Fail(const std::string& place, const std::string& what, std::uint64_t at) {
  m_result.outcome = GnuLoadResult::Damaged;
  m_result.error = place + ": " + what + " (at byte " + Number(at) + ")";
  return false;
}

bool CGnuWalk::NoMemory(const std::string& place, std::uint64_t bytes) {
  m_result.outcome = GnuLoadResult::NoMemory;
  m_result.error = place + ": no memory for its " + Bytes(bytes);
  return false;
}

// Finds the readable name: "foo.o/" gives "foo.o", and "/15" gives the text at offset 15 of the
// long-name table. The second case seeks and reads in the file, so a caller must not count on the
// file position afterwards; ReadHeader and ReadData seek for themselves.
std::string CGnuWalk::MemberName(const MemberHeader& header) {
  const std::string& raw = header.rawName;
  if (raw.size() > 1 && raw[0] == '/' && raw[1] >= '0' && raw[1] <= '9' && m_hasLongNames) {
    const std::uint64_t offset = std::strtoull(raw.c_str() + 1, nullptr, 10);
    // Needed although ReadHeader checks such offsets: it checks just names that are digits to the
    // end, so "/12x" passes there and is still read as offset 12 here. It also keeps `room` above
    // 0.
    if (offset >= m_longNamesSize) return raw;
    const std::uint64_t room =
        std::min<std::uint64_t>(m_longNamesSize - offset, kMaxMemberNameChars);
    std::string name(static_cast<std::size_t>(room), '\0');
    m_file.SeekTo(static_cast<std::int64_t>(m_longNamesAt + offset));
    // A short read leaves just the bytes that were got, so no filler reaches the message.
    name.resize(m_file.Read(&name[0], name.size()));
    // The view is given its length of 2 because the zero byte belongs to the set; a plain literal
    // would end before it. If neither byte occurs within the bytes read, the whole text is kept.
    name = name.substr(0, name.find_first_of(std::string_view("\n\0", 2)));
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
  }
  if (raw.size() > 1 && raw.back() == '/') return raw.substr(0, raw.size() - 1);
  return raw;
}

std::string CGnuWalk::Place(const MemberHeader& header, std::int64_t index) {
  std::string place =
      index >= 0 ? "member " + Number(static_cast<std::uint64_t>(index)) : "the member";
  place += " at byte " + Number(header.at);
  const std::string name = MemberName(header);
  if (!name.empty()) place += " (" + name + ")";
  return place;
}

// Reads and checks the header at `at`. A negative index marks a member reached through the symbol
// map, whose number is not known. `end` is set, with a true return, when no byte is left there. On
// success the member's data is known to lie within the file.
bool CGnuWalk::ReadHeader(std::uint64_t at, std::int64_t index, MemberHeader& header, bool& end) {
  header = MemberHeader();
  header.at = at;
  end = false;
  unsigned char bytes[coff::kMemberHeaderSize];
  // Worded only for a failure: this runs for every member.
  const auto place = [&] {
    return (index >= 0 ? "member " + Number(static_cast<std::uint64_t>(index)) : "the member") +
           " at byte " + Number(at);
  };
  if (!m_file.SeekTo(static_cast<std::int64_t>(at))) return Fail(place(), "no such position", at);
  const std::size_t got = m_file.Read(bytes, sizeof bytes);
  // No bytes at all is the regular end of the archive; from one byte up to one short of a header
  // is damage.
  if (got == 0) {
    end = true;
    return true;
  }
  if (got < sizeof bytes)
    return Fail(
        place(),
        "its header is cut short (" + Bytes(got) + " of " + Number(coff::kMemberHeaderSize) + ")",
        at);
  // Checked before any field is used: if a wrong size led the walk astray, this is what notices
  // that no header stands here.
  if (std::memcmp(bytes + coff::kHeaderEndOffset, coff::kMemberHeaderEnd,
                  sizeof coff::kMemberHeaderEnd) != 0) {
    return Fail(place(), "its header does not end in \"`\\n\"", at + coff::kHeaderEndOffset);
  }
  std::size_t nameLength = coff::kMemberNameChars;
  while (nameLength > 0 && bytes[nameLength - 1] == ' ') --nameLength;
  header.rawName.assign(reinterpret_cast<const char*>(bytes), nameLength);

  const unsigned char* sizeField = bytes + coff::kSizeFieldOffset;
  std::size_t i = 0;
  std::uint64_t size = 0;
  // The field must be digits followed by nothing but blanks. "132" padded with blanks gives 132;
  // "13 2" fails because a digit follows the blank, and a blank field fails because it has no
  // digit.
  while (i < coff::kSizeFieldChars && sizeField[i] >= '0' && sizeField[i] <= '9')
    size = size * 10 + (sizeField[i++] - '0');
  const bool digits = i > 0;
  while (i < coff::kSizeFieldChars && sizeField[i] == ' ') ++i;
  if (!digits || i < coff::kSizeFieldChars) {
    return Fail(place(),
                "its size field \"" +
                    std::string(reinterpret_cast<const char*>(sizeField), coff::kSizeFieldChars) +
                    "\" is not a decimal number",
                at + coff::kSizeFieldOffset);
  }
  header.size = size;
  header.data = at + coff::kMemberHeaderSize;

  // A "/N" name must point into the long-name table.
  const std::string& raw = header.rawName;
  // Checked here so that a bad reference is reported as damage of this header. The table must
  // already have been met, so a member using it cannot stand before it. The names "/" and "//"
  // have no digit in second place and are let through.
  if (raw.size() > 1 && raw[0] == '/' && raw[1] >= '0' && raw[1] <= '9') {
    std::size_t k = 1;
    std::uint64_t offset = 0;
    while (k < raw.size() && raw[k] >= '0' && raw[k] <= '9')
      offset = offset * 10 + (raw[k++] - '0');
    if (k == raw.size()) {
      if (!m_hasLongNames)
        return Fail(place(), "its name " + raw + " points into a long-name table the archive lacks",
                    at);
      if (offset >= m_longNamesSize) {
        return Fail(
            place(),
            "its name " + raw + " points past the long-name table of " + Bytes(m_longNamesSize),
            at);
      }
    }
  }
  // Every later read of this member rests on this test, and buffers are sized from the member's
  // size only after it.
  if (!m_file.SeekTo(static_cast<std::int64_t>(header.data)) || !m_file.HasBytes(size)) {
    return Fail(place(), "its size of " + Bytes(size) + " runs past the end of the file",
                at + coff::kSizeFieldOffset);
  }
  return true;
}

// Replaces the contents of `out` with `count` bytes starting `from` bytes into the member. The
// caller keeps `from + count` within header.size; it is not checked again here. Reusing one
// vector, as Member does, saves allocations but ends the views into its former contents.
bool CGnuWalk::ReadData(const MemberHeader& header, std::int64_t index, std::uint64_t from,
                        std::uint64_t count, std::vector<unsigned char>& out) {
  // Matters where size_t is narrower than 64 bits: the cast below would cut the count and a
  // smaller buffer would pass for the whole.
  if (count > std::numeric_limits<std::size_t>::max()) return NoMemory(Place(header, index), count);
  try {
    out.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return NoMemory(Place(header, index), count);
  }
  m_file.SeekTo(static_cast<std::int64_t>(header.data + from));
  if (count > 0 && m_file.Read(out.data(), out.size()) != out.size())
    return Fail(Place(header, index), "its data could not be read whole", header.data + from);
  return true;
}

// Loads the positions and names of the symbol map, with 4-byte or 8-byte numbers as `entrySize`
// says. Lookup uses both without further checks, so everything is proved here and m_hasMap is set
// last.
bool CGnuWalk::ReadSymbolMap(const MemberHeader& header, std::size_t entrySize) {
  const std::string place = "the symbol map at byte " + Number(header.at);
  if (header.size < entrySize)
    return Fail(place, "its count is cut short (" + Bytes(header.size) + ")", header.data);
  unsigned char countBytes[8];
  m_file.SeekTo(static_cast<std::int64_t>(header.data));
  m_file.Read(countBytes, entrySize);
  const std::uint64_t count = ReadBE(countBytes, entrySize);
  // Checked before anything is taken for it: a count never claims memory the
  // member does not back.
  const std::uint64_t room = (header.size - entrySize) / entrySize;
  // A member of 20 bytes with 4-byte numbers has room for (20 - 4) / 4 = 4 positions, so a count
  // of 5 is refused. Past this test `count * entrySize` cannot overflow, and the size of the names
  // that follow cannot drop below 0.
  if (count > room) {
    return Fail(place,
                "its count of " + Number(count) +
                    " symbols runs past its end: their positions need " + Bytes(count * entrySize) +
                    ", it holds " + Bytes(header.size - entrySize),
                header.data);
  }
  std::vector<unsigned char> table;
  if (!ReadData(header, -1, entrySize, count * entrySize, table)) return false;
  if (!ReadData(header, -1, entrySize + count * entrySize,
                header.size - entrySize - count * entrySize, m_mapNames)) {
    return false;
  }
  m_mapOffsets.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < m_mapOffsets.size(); ++i)
    m_mapOffsets[i] = ReadBE(table.data() + i * entrySize, entrySize);
  // Every symbol has its name.
  std::size_t at = 0;
  // Steps from zero byte to zero byte, once per symbol, which is what lets Lookup call strlen
  // without a bound. Bytes left over after the last name are accepted, and with a count of 0 no
  // name is needed.
  for (std::uint64_t i = 0; i < count; ++i) {
    const void* zero = at < m_mapNames.size()
                           ? std::memchr(m_mapNames.data() + at, 0, m_mapNames.size() - at)
                           : nullptr;
    if (!zero) {
      return Fail(place,
                  "the name of symbol " + Number(i) + " of " + Number(count) + " runs past its end",
                  header.data + entrySize + count * entrySize + at);
    }
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - m_mapNames.data()) + 1;
  }
  m_hasMap = true;
  m_mapAt = header.at;
  return true;
}

// Gives the members that define `symbol`, or a count of 0. The index is built on the first call,
// so an archive whose imports are all short never pays for it.
CGnuWalk::Definers CGnuWalk::Lookup(std::string_view symbol) {
  if (!m_mapIndexed) {
    m_mapIndexed = true;
    std::size_t at = 0;
    for (std::uint64_t offset : m_mapOffsets) {
      const auto* name = reinterpret_cast<const char*>(m_mapNames.data() + at);
      const std::size_t length = std::strlen(name);  // ended: checked when read
      at += length + 1;
      Definers& definers = m_mapIndex[std::string_view(name, length)];
      // A member listed twice for a symbol counts once: positions 100, 100, 200 give a count of 2.
      // Only the first two positions are remembered, so beyond 2 the count may include repeats;
      // callers tell apart just none, one and more.
      if (definers.count == 0) {
        definers.first = offset;
        definers.count = 1;
      } else if (offset != definers.first && (definers.count == 1 || offset != definers.second)) {
        if (definers.count == 1) definers.second = offset;
        ++definers.count;
      }
    }
  }
  const auto found = m_mapIndex.find(symbol);
  return found == m_mapIndex.end() ? Definers() : found->second;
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

// Completes the fields common to both forms and passes the record on. Its names are views into
// m_member and m_ties, and m_member is overwritten by the next member, so a sink that keeps them
// must copy them. A problem is counted but does not stop the walk, hence the fixed true.
bool CGnuWalk::Emit(ImportRecord& record, const MemberHeader& header, std::string_view problem) {
  record.offset = header.at;
  record.format = LibraryFormat::Gnu;
  record.problem = problem;
  record.memberName = {};
  if (!problem.empty()) {
    // Looked up only for a record with a problem, since a long name costs a read from the file.
    m_memberName = MemberName(header);
    record.memberName = m_memberName;
    ++m_result.problems;
  }
  m_sink.OnImportRecord(record);
  return true;
}

// Decides what an ordinary member is and decodes it if it is an import. True means carry on, also
// for members that are passed over; false means the result holds the failure. On the way m_member
// may hold just the file header, which is why its size is compared with header.size before
// anything further in is used.
bool CGnuWalk::Member(const MemberHeader& header, std::uint32_t index) {
  if (header.size < coff::kFileHeaderSize) return true;  // no object of ours
  if (header.size <= kReadWholeUpTo) {
    if (!ReadData(header, index, 0, header.size, m_member)) return false;
  } else if (!ReadData(header, index, 0, coff::kFileHeaderSize, m_member)) {
    return false;
  }
  // A short import and a COFF object both begin with a 20-byte header, so the same bytes can be
  // tried as one and then as the other.
  unsigned char first[coff::ImportObjectHeader::kSize];
  std::memcpy(first, m_member.data(), sizeof first);
  const coff::ImportObjectHeader importHeader = coff::ImportObjectHeader::Decode(first);
  if (importHeader.HasImportSignature()) {
    if (!importHeader.IsShortImport()) return true;  // an anonymous object
    if (m_member.size() < header.size && !ReadData(header, index, 0, header.size, m_member))
      return false;
    return !HoldsWanted() || ShortImport(header, importHeader, index);
  }

  const std::uint16_t machine = ReadLE16(m_member.data() + coff::file_header::kMachine);
  if (coff::PointerSize(machine) == 0) return true;  // not an object this reader reads
  // The section headers follow the optional header, whose size the file header gives.
  const std::uint64_t sectionTable =
      coff::kFileHeaderSize +
      std::uint64_t{ReadLE16(m_member.data() + coff::file_header::kOptionalHeaderSize)};
  const std::uint16_t sectionCount = ReadLE16(m_member.data() + coff::file_header::kSectionCount);
  const std::uint64_t tableEnd =
      sectionTable + std::uint64_t{sectionCount} * coff::kSectionHeaderSize;
  // With no optional header, 3 sections end at 20 + 3 * 40 = 140, so the member must have at least
  // 140 bytes. The loop below reads the headers through a bare pointer and depends on this.
  if (tableEnd > header.size) {
    return Fail(Place(header, index),
                "its " + Number(sectionCount) + " section headers run past the member's end at " +
                    Bytes(header.size),
                header.data + sectionTable);
  }
  std::vector<unsigned char> table;
  const unsigned char* sections;
  if (m_member.size() == header.size) {
    sections = m_member.data() + sectionTable;
  } else {
    if (!ReadData(header, index, sectionTable, tableEnd - sectionTable, table)) return false;
    sections = table.data();
  }
  // Only an object with an address table section can hold an import; a
  // section named through the string table might be one.
  bool candidate = false;
  for (std::uint16_t i = 0; i < sectionCount && !candidate; ++i) {
    const auto* name = reinterpret_cast<const char*>(sections + i * coff::kSectionHeaderSize);
    // A section name that fills all 8 bytes has no zero byte after it, and ".idata$5" is just such
    // a name, so the search is bounded by the field and not by a terminator.
    const std::string_view shortName(
        name, static_cast<std::size_t>(std::find(name, name + coff::kShortNameChars, '\0') - name));
    candidate = shortName == coff::kAddressTableSection ||
                (name[0] == '/' && name[1] >= '0' && name[1] <= '9');
  }
  if (!candidate) return true;
  if (m_member.size() < header.size && !ReadData(header, index, 0, header.size, m_member))
    return false;
  return !HoldsWanted() || LongImport(header, index);
}

// Decodes a short import, whose names follow its header: symbol, DLL and, for the export-as name
// type, the export name. Missing or cut names do not fail the walk; they only clear `namesWhole`.
bool CGnuWalk::ShortImport(const MemberHeader& header, const coff::ImportObjectHeader& importHeader,
                           std::uint32_t index) {
  ImportRecord record;
  record.index = index;
  record.kind = MemberKind::Import;
  record.machine = importHeader.MachineNumber();
  record.type = importHeader.Type();
  record.nameType = importHeader.NameType();
  record.ordinalOrHint = importHeader.OrdinalOrHint;
  std::size_t at = coff::ImportObjectHeader::kSize;
  bool whole = TakeName(m_member.data(), m_member.size(), m_nameLimit, at, record.symbol);
  // TakeName stands before `&& whole` so that it runs even when the symbol was cut; the other way
  // round, the DLL would be left unset and `at` would not move.
  whole = TakeName(m_member.data(), m_member.size(), m_nameLimit, at, record.dll) && whole;
  std::uint64_t namesSize = at - coff::ImportObjectHeader::kSize;
  if (record.nameType == coff::kNameExportAs) {
    whole = TakeName(m_member.data(), m_member.size(), m_nameLimit, at, record.exportName) && whole;
    namesSize = at - coff::ImportObjectHeader::kSize;
  }
  // The names must also fill exactly the size the header declares: "foo" and "a.dll" with their
  // zero bytes take 4 + 6 = 10, so any other SizeOfData marks the record as not whole.
  record.namesWhole = whole && namesSize == importHeader.SizeOfData;
  return Emit(record, header, {});
}

// Reads the single slot of a lookup or address table section into `entry`. `section` counts from 1
// and must exist. On failure `what` and `at` describe the damage, with `at` relative to the
// object, and the caller adds the member's position.
bool CGnuWalk::Entry(const coff::CCoffObject& object, int section, std::size_t pointerSize,
                     TableEntry& entry, std::string& what, std::uint64_t& at) {
  const std::string name(object.SectionAt(static_cast<std::size_t>(section - 1)).name);
  const unsigned char* data;
  std::uint32_t size;
  coff::ObjectDamage damage;
  if (!object.SectionData(section, data, size, damage) ||
      !object.Relocations(section, m_relocations, damage)) {
    what = damage.what;
    at = damage.at;
    return false;
  }
  // An import member brings exactly one slot to each table, so any other size means this is not
  // such a member's table.
  if (size != pointerSize) {
    what = "its " + name + " is " + Bytes(size) + ", not a " + Number(pointerSize) + "-byte slot";
    at = object.SectionAt(static_cast<std::size_t>(section - 1)).dataOffset;
    return false;
  }
  entry = TableEntry();
  // Without a relocation the slot's own value counts: an ordinal, or zero for a slot left empty.
  // An 8-byte slot is put together from its two halves, the low one first.
  if (m_relocations.empty()) {
    entry.value = pointerSize == 8 ? (std::uint64_t{ReadLE32(data + 4)} << 32) | ReadLE32(data)
                                   : ReadLE32(data);
    return true;
  }
  const coff::Relocation relocation = m_relocations.front();
  // With a single slot, its relocation can only be at offset 0. A second one, or one inside the
  // slot, would leave it unclear what is imported.
  if (m_relocations.size() > 1 || relocation.offset != 0) {
    what = "its " + name + " has " + Number(m_relocations.size()) +
           " relocations, not one at its start";
    at = object.SectionAt(static_cast<std::size_t>(section - 1)).relocationOffset;
    return false;
  }
  coff::Symbol target;
  if (!object.SymbolAt(relocation.symbol, target, damage)) {
    what = damage.what;
    at = damage.at;
    return false;
  }
  entry.byName = true;
  // Not yet checked against any section: LongImport decides whether it is .idata$6. The offset set
  // next is a 64-bit sum, so it cannot wrap: a symbol at 4 with 2 in the slot gives 6.
  entry.section = target.section;
  // The slot holds the addend of its relocation.
  entry.value = std::uint64_t{target.value} + ReadLE32(data);
  return true;
}

// Decodes an import made of .idata sections: it finds the __imp_ symbol, reads the two table
// slots, takes the name or ordinal from them, and then looks for the DLL. Contradictions within
// the member are damage and end the walk; failing to reach a DLL name is noted in the record.
bool CGnuWalk::LongImport(const MemberHeader& header, std::uint32_t index) {
  const auto fail = [&](const std::string& what, std::uint64_t at) {
    return Fail(Place(header, index), what, header.data + at);
  };
  coff::CCoffObject object;
  coff::ObjectDamage damage;
  if (!object.Parse(m_member.data(), m_member.size(), damage)) return fail(damage.what, damage.at);

  // The import symbol, and whether a thunk makes it code.
  coff::Symbol import;
  std::uint32_t imports = 0;
  bool thunk = false;
  const bool read = object.ForEachSymbol(
      [&](std::uint32_t, const coff::Symbol& symbol) {
        // The section number comes from the file, so it is held against the section count before
        // it is used as an index. Undefined symbols are references to other members and say
        // nothing about what this one imports.
        if (!symbol.External() || !symbol.Defined() ||
            static_cast<std::size_t>(symbol.section) > object.SectionCount()) {
          return;
        }
        const std::string_view section =
            object.SectionAt(static_cast<std::size_t>(symbol.section - 1)).name;
        if (section == coff::kAddressTableSection &&
            StartsWith(symbol.name, coff::kImportSymbolPrefix)) {
          if (imports++ == 0) import = symbol;
        } else if (section == coff::kTextSection) {
          // Any external symbol defined in .text marks the import as code; a data import has no
          // such thunk.
          thunk = true;
        }
      },
      damage);
  if (!read) return fail(damage.what, damage.at);
  if (imports == 0) return true;  // a head, a tail, or some other object
  if (imports > 1)
    return fail("it defines " + Number(imports) + " __imp_ symbols in .idata$5, not one", 0);

  const std::size_t pointerSize = coff::PointerSize(object.Machine());
  int numbers[4];
  const std::string_view names[4] = {coff::kLookupTableSection, coff::kAddressTableSection,
                                     coff::kHintNameSection, coff::kDllNameSection};
  for (int i = 0; i < 4; ++i) {
    // 0 for a missing section is let through here, since what that means differs from section to
    // section. The .idata$5 number is fetched just for the check on doubles; the one used later
    // comes from the import symbol itself.
    numbers[i] = object.FindSection(names[i]);
    if (numbers[i] < 0) return fail("it has more than one section " + std::string(names[i]), 0);
  }
  const int lookupSection = numbers[0];
  const int addressSection = import.section;
  const int hintNameSection = numbers[2];
  const int dllNameSection = numbers[3];
  if (lookupSection == 0) return fail("it has no .idata$4 section", 0);
  // Entry reads the slot at the start of the section, so the symbol has to name that very slot.
  if (import.value != 0) {
    return fail("its __imp_ symbol stands at " + Number(import.value) + " in .idata$5, not at 0",
                0);
  }
  TableEntry lookup;
  TableEntry address;
  std::string what;
  std::uint64_t at = 0;
  if (!Entry(object, lookupSection, pointerSize, lookup, what, at) ||
      !Entry(object, addressSection, pointerSize, address, what, at)) {
    return fail(what, at);
  }
  // dlltool's --no-idata4 and --no-idata5 leave one of the two slots zero, with
  // no relocation: the other one says what is imported.
  const TableEntry empty;
  // After both lines a lone filled slot stands for the two and the comparison passes. If both are
  // empty they stay so, and the ordinal test further down refuses the zero value.
  if (address == empty) address = lookup;
  if (lookup == empty) lookup = address;
  if (!(lookup == address)) return fail("its .idata$4 and .idata$5 entries differ", 0);

  ImportRecord record;
  record.index = index;
  record.kind = MemberKind::Import;
  record.machine = object.Machine();
  record.type = thunk ? coff::kImportCode : coff::kImportData;
  // Taking off the prefix turns "__imp_foo" into "foo". This view stays uncut, because the name
  // type below must be worked out from the whole symbol.
  const std::string_view symbol = import.name.substr(coff::kImportSymbolPrefix.size());
  record.symbol = symbol.substr(0, m_nameLimit);
  record.namesWhole = symbol.size() <= m_nameLimit;
  if (address.byName) {
    // The test for 0 is needed on its own: a slot relocated to an undefined symbol has section 0,
    // which would equal the number of a missing .idata$6.
    if (address.section != hintNameSection || hintNameSection == 0) {
      return fail(
          "its .idata$5 entry points into section " + Number(address.section) + ", not .idata$6",
          0);
    }
    const unsigned char* data;
    std::uint32_t size;
    if (!object.SectionData(hintNameSection, data, size, damage))
      return fail(damage.what, damage.at);
    const std::uint64_t entryAt =
        object.SectionAt(static_cast<std::size_t>(hintNameSection - 1)).dataOffset;
    // The sum is 64-bit and cannot wrap. In an 8-byte section, an entry at 6 passes with no room
    // left for a name and is then refused by the search for its zero byte; an entry at 7 is
    // refused here.
    if (address.value + coff::kHintSize > size) {
      return fail("its hint/name entry at " + Number(address.value) +
                      " lies outside its .idata$6 of " + Bytes(size),
                  entryAt);
    }
    const auto* name = reinterpret_cast<const char*>(data + address.value + coff::kHintSize);
    const std::size_t room = static_cast<std::size_t>(size - address.value - coff::kHintSize);
    const void* zero = std::memchr(name, 0, room);
    if (!zero)
      return fail("the import name in its .idata$6 runs past the section's end",
                  entryAt + address.value);
    const std::string_view importName(
        name, static_cast<std::size_t>(static_cast<const char*>(zero) - name));
    record.ordinalOrHint = ReadLE16(data + address.value);
    // Only the export-as type needs the name itself in the record; for the others the symbol and
    // the name type give it.
    record.nameType = NameTypeFor(symbol, importName);
    if (record.nameType == coff::kNameExportAs) {
      record.exportName = importName.substr(0, m_nameLimit);
      record.namesWhole = record.namesWhole && importName.size() <= m_nameLimit;
    }
  } else {
    // The top bit of the slot: bit 31 for 4-byte slots, bit 63 for 8-byte ones. In a 4-byte slot
    // 0x80000005 is ordinal 5, 0x00000005 fails for want of the bit, and 0x80010005 fails because
    // it reaches beyond 16 bits.
    const std::uint64_t flag = std::uint64_t{1} << (pointerSize * 8 - 1);
    if ((address.value & flag) == 0) {
      return fail(
          "its .idata$5 entry is neither a name (no relocation) nor an ordinal (top bit clear)",
          object.SectionAt(static_cast<std::size_t>(addressSection - 1)).dataOffset);
    }
    if ((address.value & ~flag) > coff::kOrdinalMask) {
      return fail("its .idata$5 ordinal entry has bits set beyond the 16-bit ordinal",
                  object.SectionAt(static_cast<std::size_t>(addressSection - 1)).dataOffset);
    }
    record.nameType = coff::kNameOrdinal;
    record.ordinalOrHint = static_cast<std::uint16_t>(address.value & coff::kOrdinalMask);
  }

  // The DLL: through the one relocation of .idata$7 to the head symbol.
  m_problem.clear();
  const Tie* tie = nullptr;
  if (dllNameSection == 0) {
    m_problem = "it has no .idata$7 section to tie it to a head";
  } else {
    if (!object.Relocations(dllNameSection, m_relocations, damage))
      return fail(damage.what, damage.at);
    if (m_relocations.size() != 1) {
      m_problem = "its .idata$7 holds " + Number(m_relocations.size()) +
                  " relocations, not one to a head symbol";
    } else {
      coff::Symbol head;
      if (!object.SymbolAt(m_relocations.front().symbol, head, damage))
        return fail(damage.what, damage.at);
      // The head is expected in another member, so the import should hold no more than a reference
      // to it.
      if (head.Defined()) {
        m_problem = "the head symbol " + std::string(head.name) +
                    " its .idata$7 refers to is defined by the import itself (a cycle)";
      } else {
        if (!Resolve(std::string(head.name), tie)) return false;
        // Tested here and not in FindTie, because a tie is shared by all imports of its head while
        // this question depends on the position of the one at hand.
        if (tie->problem.empty() && (tie->head == header.at || tie->tail == header.at)) {
          m_problem = "the head or tail of the head symbol " + std::string(head.name) +
                      " is the import member itself (a cycle)";
          // With the tie dropped, the last return reports m_problem; otherwise it would report the
          // tie's own problem, which is empty here.
          tie = nullptr;
        }
      }
    }
  }
  if (tie && tie->problem.empty()) {
    record.dll = std::string_view(tie->dll).substr(0, m_nameLimit);
    record.namesWhole = record.namesWhole && tie->dll.size() <= m_nameLimit;
    return Emit(record, header, {});
  }
  return Emit(record, header, tie ? std::string_view(tie->problem) : std::string_view(m_problem));
}

// Failed searches are remembered as well as good ones, so many imports of one head cost one search
// and report the same problem. Damage is not stored, as it ends the walk.
bool CGnuWalk::Resolve(const std::string& head, const Tie*& tie) {
  const auto known = m_ties.find(head);
  if (known != m_ties.end()) {
    tie = &known->second;
    return true;
  }
  Tie found;
  if (!FindTie(head, found)) return false;
  tie = &m_ties.emplace(head, std::move(found)).first->second;
  return true;
}

// Gives the member at a position the symbol map names, loading it on first use. It is read whole
// whatever its size, and parsed only if its machine is one that is read here. `forSymbol` serves
// just the message.
bool CGnuWalk::LoadMember(std::uint64_t at, CachedMember*& member, const std::string& forSymbol) {
  auto& slot = m_members[at];
  if (!slot) {
    auto loaded = std::make_unique<CachedMember>();
    bool end = false;
    if (!ReadHeader(at, -1, loaded->header, end)) return false;
    // For the walk itself, no bytes here would be a normal end; for a position taken from the
    // symbol map it means the map is wrong, so the map is blamed.
    if (end) {
      return Fail("the symbol map at byte " + Number(m_mapAt),
                  "it gives byte " + Number(at) + " for " + forSymbol + ", past the last member",
                  m_mapAt);
    }
    loaded->name = MemberName(loaded->header);
    if (!ReadData(loaded->header, -1, 0, loaded->header.size, loaded->bytes)) return false;
    if (loaded->bytes.size() >= coff::kFileHeaderSize &&
        coff::PointerSize(ReadLE16(loaded->bytes.data() + coff::file_header::kMachine)) != 0) {
      coff::ObjectDamage damage;
      // Parsed where it will stay: storing the pointer in the slot moves neither the object nor
      // the bytes it looks at.
      if (!loaded->object.Parse(loaded->bytes.data(), loaded->bytes.size(), damage))
        return Fail(Place(loaded->header, -1), damage.what, loaded->header.data + damage.at);
      loaded->coff = true;
    }
    slot = std::move(loaded);
  }
  member = slot.get();
  return true;
}

// Follows the chain from the head symbol to its member, from that member's import descriptor to
// the DLL-name symbol, and from there to the tail member whose .idata$7 holds the text. Each link
// must lead to exactly one member.
bool CGnuWalk::FindTie(const std::string& head, Tie& tie) {
  if (!m_hasMap) {
    tie.problem = "the archive has no symbol map to find the head symbol " + head + " by";
    return true;
  }
  const Definers heads = Lookup(head);
  if (heads.count == 0) {
    tie.problem = "no member defines the head symbol " + head;
    return true;
  }
  if (heads.count > 1) {
    tie.problem = "the members at bytes " + Number(heads.first) + " and " + Number(heads.second) +
                  " both define the head symbol " + head;
    return true;
  }
  CachedMember* headMember = nullptr;
  if (!LoadMember(heads.first, headMember, head)) return false;
  tie.head = heads.first;
  const std::string headPlace = "the member at byte " + Number(heads.first) +
                                (headMember->name.empty() ? "" : " (" + headMember->name + ")");
  coff::Symbol symbol;
  coff::ObjectDamage damage;
  const auto damaged = [&](CachedMember* member) {
    return Fail(Place(member->header, -1), damage.what, member->header.data + damage.at);
  };
  if (!headMember->coff) {
    tie.problem = headPlace + ", which the symbol map gives for the head symbol " + head +
                  ", is no COFF object";
    return true;
  }
  coff::CCoffObject& headObject = headMember->object;
  // False can mean either that the symbol is absent or that the object is damaged; only a filled
  // `damage.what` tells them apart. The first is a problem of this tie, the second ends the walk.
  if (!headObject.FindDefined(head, symbol, damage)) {
    if (!damage.what.empty()) return damaged(headMember);
    tie.problem = headPlace + " does not define the head symbol " + head +
                  ", though the symbol map says it does";
    return true;
  }
  const int descriptor = symbol.section;
  // The range test has to come first, since it guards the index in the comparison after it.
  if (static_cast<std::size_t>(descriptor) > headObject.SectionCount() ||
      headObject.SectionAt(static_cast<std::size_t>(descriptor - 1)).name !=
          coff::kImportDescriptorSection) {
    tie.problem = "the head symbol " + head + " is not in an .idata$2 section of " + headPlace;
    return true;
  }
  const unsigned char* data;
  std::uint32_t size;
  if (!headObject.SectionData(descriptor, data, size, damage) ||
      !headObject.Relocations(descriptor, m_relocations, damage)) {
    return damaged(headMember);
  }
  // Only when the section is one descriptor that starts at the symbol do the relocation offsets 0,
  // 12 and 16 below stand for its fields.
  if (size != coff::kImportDescriptorSize || symbol.value != 0) {
    tie.problem = "the .idata$2 of " + headPlace + " is " + Bytes(size) +
                  ", not one 20-byte import descriptor at the head symbol";
    return true;
  }
  // Counted and not just flagged, so that a doubled relocation is refused like a missing one; it
  // would leave open which symbol names the DLL.
  int seen[3] = {0, 0, 0};
  std::uint32_t nameSymbol = 0;
  bool others = false;
  for (const coff::Relocation& relocation : m_relocations) {
    switch (relocation.offset) {
      case coff::kDescriptorLookupTable:
        ++seen[0];
        break;
      case coff::kDescriptorDllName:
        ++seen[1];
        nameSymbol = relocation.symbol;
        break;
      case coff::kDescriptorAddressTable:
        ++seen[2];
        break;
      default:
        others = true;
    }
  }
  if (others || seen[0] != 1 || seen[1] != 1 || seen[2] != 1) {
    tie.problem = "the .idata$2 of " + headPlace +
                  " does not hold one relocation at each of offsets 0, 12 and 16";
    return true;
  }
  if (!headObject.SymbolAt(nameSymbol, symbol, damage)) return damaged(headMember);
  const std::string name(symbol.name);
  // Must be read while `data` still points at the descriptor; it is set to the tail's section
  // further down. The value is the addend of the relocation at 12 and is added to the symbol's
  // place in the tail.
  const std::uint32_t addend = ReadLE32(data + coff::kDescriptorDllName);
  if (symbol.Defined()) {
    tie.problem = "the DLL-name symbol " + name + " of " + headPlace +
                  " is defined by the head itself, not by a tail (a cycle)";
    return true;
  }
  const Definers tails = Lookup(name);
  if (tails.count == 0) {
    tie.problem = "no member defines the DLL-name symbol " + name + " of " + headPlace;
    return true;
  }
  if (tails.count > 1) {
    tie.problem = "the members at bytes " + Number(tails.first) + " and " + Number(tails.second) +
                  " both define the DLL-name symbol " + name + " of " + headPlace;
    return true;
  }
  // Were the head accepted as its own tail, the chain would turn back on itself instead of
  // reaching a DLL name.
  if (tails.first == heads.first) {
    tie.problem =
        "the symbol map gives the head itself for its DLL-name symbol " + name + " (a cycle)";
    return true;
  }
  CachedMember* tailMember = nullptr;
  if (!LoadMember(tails.first, tailMember, name)) return false;
  tie.tail = tails.first;
  const std::string tailPlace = "the member at byte " + Number(tails.first) +
                                (tailMember->name.empty() ? "" : " (" + tailMember->name + ")");
  if (!tailMember->coff) {
    tie.problem = tailPlace + ", which the symbol map gives for the DLL-name symbol " + name +
                  ", is no COFF object";
    return true;
  }
  coff::CCoffObject& tailObject = tailMember->object;
  if (!tailObject.FindDefined(name, symbol, damage)) {
    if (!damage.what.empty()) return damaged(tailMember);
    tie.problem = tailPlace + " does not define the DLL-name symbol " + name +
                  ", though the symbol map says it does";
    return true;
  }
  const int dllSection = symbol.section;
  if (static_cast<std::size_t>(dllSection) > tailObject.SectionCount() ||
      tailObject.SectionAt(static_cast<std::size_t>(dllSection - 1)).name !=
          coff::kDllNameSection) {
    tie.problem = "the DLL-name symbol " + name + " is not in an .idata$7 section of " + tailPlace;
    return true;
  }
  if (!tailObject.SectionData(dllSection, data, size, damage)) return damaged(tailMember);
  // Added in 64 bits so that two large values cannot wrap to a small offset. A symbol at 0 with an
  // addend of 4 starts the name at byte 4 of .idata$7. The test that follows also keeps the length
  // of the search above 0.
  const std::uint64_t start = std::uint64_t{symbol.value} + addend;
  if (start >= size) {
    tie.problem = "the DLL-name symbol " + name + " points past the .idata$7 of " + tailPlace;
    return true;
  }
  const auto* text = reinterpret_cast<const char*>(data + start);
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(size - start));
  if (!zero) {
    tie.problem = "the DLL name at " + name + " runs past the end of the .idata$7 of " + tailPlace;
    return true;
  }
  tie.dll.assign(text, static_cast<std::size_t>(static_cast<const char*>(zero) - text));
  return true;
}

// Checks the signature, then goes from member to member until the end, a failure or a symbol map
// without imports. Leaving the loop needs no code of its own: a failure has already been written
// to m_result by whoever found it.
GnuLoadResult CGnuWalk::Run() {
  char signature[sizeof coff::kArchiveMagic];
  if (!m_file.SeekTo(0) || m_file.Read(signature, sizeof signature) < sizeof signature ||
      std::memcmp(signature, coff::kArchiveMagic, sizeof signature) != 0) {
    Fail("the file", "not an archive (no \"!<arch>\" signature)", 0);
    return m_result;
  }
  std::uint64_t at = sizeof coff::kArchiveMagic;
  // Counts ordinary members only; the symbol map and the long-name table take no number.
  std::uint32_t index = 0;
  bool first = true;
  for (;;) {
    MemberHeader header;
    bool end = false;
    if (!ReadHeader(at, index, header, end)) break;
    if (end) break;
    const std::string& name = header.rawName;
    // Only the first member can be the symbol map; one of that name further on is handled as an
    // ordinary member.
    if (first && (name == coff::kSymbolMapName || name == coff::kSymbolMap64Name)) {
      if (!ReadSymbolMap(header, name == coff::kSymbolMapName ? coff::kSymbolMapEntrySize
                                                              : coff::kSymbolMap64EntrySize))
        break;
      // A static library: no member of it defines an import symbol.
      bool imports = false;
      const std::string_view names(reinterpret_cast<const char*>(m_mapNames.data()),
                                   m_mapNames.size());
      for (std::size_t found = names.find(coff::kImportSymbolPrefix);
           found != std::string_view::npos && !imports;
           found = names.find(coff::kImportSymbolPrefix, found + 1)) {
        // A match counts only at the start of a name, at 0 or right after a zero byte, so
        // "foo__imp_bar" does not make an archive an import library.
        imports = found == 0 || names[found - 1] == '\0';
      }
      // Spares reading the members of a plain static library. An archive without a symbol map does
      // not come this way and is walked in full.
      if (!imports) break;
    } else if (name == coff::kLongNamesName && !m_hasLongNames) {
      m_hasLongNames = true;
      m_longNamesAt = header.data;
      m_longNamesSize = header.size;
    } else {
      if (!Member(header, index)) break;
      ++index;
    }
    first = false;
    // Members start at even positions. One with its data at 68 and a size of 5 ends at 73, and the
    // next header is at 74.
    at = header.data + header.size + (header.size % 2);
  }
  // Input that could not be held in memory shows up as short reads, which look like damage. The
  // outcome is corrected here, while the message still tells where it was noticed.
  if (!m_result.Ok() && m_file.OutOfMemory()) {
    m_result.outcome = GnuLoadResult::NoMemory;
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
