#include "archive_kind.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "coff_object.h"
#include "little_endian.h"
#include "pe_format.h"

namespace {

constexpr std::int64_t kFirstHeaderAt = sizeof coff::kArchiveMagic;
constexpr std::int64_t kFirstDataAt = kArchiveStartSize;
// ar pads its symbol map with zero bytes to an even size (LLVM's writer to a
// multiple of 8 at most); anything more after the last name is not ar's.
constexpr std::uint64_t kMaxSymbolMapPadding = 7;
// What a symbol map is read in.
constexpr std::int64_t kMapChunk = static_cast<std::int64_t>(CByteStream::kBlockSize);
// How much of a long-name table is looked at: its names are text, and a
// table of the Microsoft walk's counts and positions holds zero bytes early.
constexpr std::size_t kLongNamesLookedAt = 64;

// The forms of a member name that GNU ar writes.
enum class ArName {
  SymbolMap,    // "/"
  SymbolMap64,  // "/SYM64/"
  LongNames,    // "//"
  LongNameRef,  // "/N": at offset N of the long names
  Short,        // "name/"
  Other,
};

ArName NameForm(const unsigned char* header) {
  std::string_view name(reinterpret_cast<const char*>(header), coff::kMemberNameChars);
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  if (name == coff::kSymbolMapName) return ArName::SymbolMap;
  if (name == coff::kSymbolMap64Name) return ArName::SymbolMap64;
  if (name == coff::kLongNamesName) return ArName::LongNames;
  if (name.size() > 1 && name[0] == '/' &&
      name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    return ArName::LongNameRef;
  }
  if (name.size() > 1 && name.find('/') == name.size() - 1 &&
      name.find_first_of(std::string_view("\0\n", 2)) == std::string_view::npos) {
    return ArName::Short;
  }
  return ArName::Other;
}

// A header as ar writes it: ended by "`\n", its size in ar's digits (which
// the dialog's walk reads alike). False otherwise.
bool ArHeader(const unsigned char* header, std::uint64_t& size) {
  if (std::memcmp(header + coff::kHeaderEndOffset, coff::kMemberHeaderEnd,
                  sizeof coff::kMemberHeaderEnd) != 0) {
    return false;
  }
  const std::optional<std::uint64_t> arSize = coff::ArSize(header + coff::kSizeFieldOffset);
  const std::int32_t walkSize = coff::ParseSizeField(header + coff::kSizeFieldOffset);
  if (!arSize || walkSize < 0 || *arSize != static_cast<std::uint64_t>(walkSize)) return false;
  size = *arSize;
  return true;
}

// Where the dialog's walk reads the second member's header: past the first
// member's data as its Size field reads (a number the C runtime's strtol
// takes), on an even position. -1 where that moves before the file's start.
std::int64_t SecondMemberAt(const unsigned char* firstHeader) {
  const std::int64_t at = kFirstDataAt + coff::ParseSizeField(firstHeader + coff::kSizeFieldOffset);
  if (at < 0) return -1;
  return at + at % 2;
}

// The member count, the member offsets, the symbol count and the symbol
// indices that the dialog's walk reads after the second member's header all
// fit the file, sized as that walk sizes them.
bool MemberTablesFit(CArchiveProbe& file, std::int64_t countAt) {
  constexpr std::uint64_t kMaxTableBytes = std::numeric_limits<std::uint32_t>::max();
  unsigned char count[4];
  if (file.ReadAt(countAt, count, sizeof count) < sizeof count) return false;
  const std::uint64_t offsetBytes = std::uint64_t{ReadLE32(count)} * coff::kMemberTableEntrySize;
  if (offsetBytes > kMaxTableBytes || !file.Holds(countAt + 4, offsetBytes)) return false;
  const std::int64_t symbolCountAt = countAt + 4 + static_cast<std::int64_t>(offsetBytes);
  if (file.ReadAt(symbolCountAt, count, sizeof count) < sizeof count) return false;
  const std::uint64_t indexBytes = std::uint64_t{ReadLE32(count)} * coff::kSymbolIndexEntrySize;
  return indexBytes <= kMaxTableBytes && file.Holds(symbolCountAt + 4, indexBytes);
}

std::uint64_t ReadBigEndian(const unsigned char* p, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// The position just past the `count`-th zero byte from `at` on, if there are
// that many before `end`; -1 otherwise.
std::int64_t PastZeroBytes(CArchiveProbe& file, std::int64_t at, std::int64_t end,
                           std::uint64_t count) {
  // In the stream's block size: a map is read in as few reads as a stream takes.
  std::vector<unsigned char> chunk(static_cast<std::size_t>(
      std::min<std::int64_t>(kMapChunk, std::max<std::int64_t>(end - at, 0))));
  while (count > 0 && at < end) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), end - at));
    if (file.ReadAt(at, chunk.data(), want) < want) return -1;
    const unsigned char* p = chunk.data();
    for (; count > 0; --count) {
      const void* zero = std::memchr(p, 0, static_cast<std::size_t>(chunk.data() + want - p));
      if (!zero) break;
      p = static_cast<const unsigned char*>(zero) + 1;
    }
    at += count == 0 ? p - chunk.data() : static_cast<std::int64_t>(want);
  }
  return count == 0 ? at : -1;
}

// A symbol map as ar writes it: a count, that many positions, then exactly
// that many zero-ended names and at most a little zero padding. A Size field
// that moved the map's end (by damage) leaves other bytes there, or too few names.
bool SymbolMapExact(CArchiveProbe& file, std::int64_t at, std::uint64_t size,
                    std::size_t entrySize) {
  unsigned char countBytes[coff::kSymbolMap64EntrySize];
  if (size < entrySize || file.ReadAt(at, countBytes, entrySize) < entrySize) return false;
  const std::uint64_t count = ReadBigEndian(countBytes, entrySize);
  if (count > (size - entrySize) / entrySize) return false;
  const std::int64_t end = at + static_cast<std::int64_t>(size);
  const std::int64_t namesAt = at + static_cast<std::int64_t>(entrySize + count * entrySize);
  const std::int64_t namesEnd = PastZeroBytes(file, namesAt, end, count);
  if (namesEnd < 0 || static_cast<std::uint64_t>(end - namesEnd) > kMaxSymbolMapPadding)
    return false;
  unsigned char padding[kMaxSymbolMapPadding];
  const auto padded = static_cast<std::size_t>(end - namesEnd);
  return file.ReadAt(namesEnd, padding, padded) == padded &&
         std::all_of(padding, padding + padded, [](unsigned char byte) { return byte == 0; });
}

// Long names as ar writes them: text, each name ended by "/\n".
bool LongNamesText(CArchiveProbe& file, std::int64_t at, std::uint64_t size) {
  unsigned char first[kLongNamesLookedAt];
  const auto looked = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof first));
  return file.ReadAt(at, first, looked) == looked && !std::memchr(first, 0, looked);
}

// A member header as ar writes it, at a position ar would put one.
struct ArMember {
  ArName name = ArName::Other;
  std::int64_t dataAt = 0;
  std::uint64_t size = 0;

  std::int64_t Next() const { return dataAt + static_cast<std::int64_t>(size + size % 2); }
};

// The member at `at`, its header as ar writes it and its data whole in the
// file; false otherwise, and where the file ends there.
bool ReadArMember(CArchiveProbe& file, std::int64_t at, ArMember& member) {
  unsigned char header[coff::kMemberHeaderSize];
  if (file.ReadAt(at, header, sizeof header) < sizeof header || !ArHeader(header, member.size))
    return false;
  member.name = NameForm(header);
  member.dataAt = at + static_cast<std::int64_t>(sizeof header);
  return file.Holds(member.dataAt, member.size);
}

// The first bytes of a member are those of an object file of a kind that
// import and static libraries hold: COFF of a machine these libraries are
// for, a short import (or another anonymous object), ELF, LLVM bitcode.
// A Microsoft second linker member starts with its member count instead.
bool ObjectFileStart(CArchiveProbe& file, const ArMember& member) {
  static constexpr unsigned char kElf[] = {0x7f, 'E', 'L', 'F'};
  static constexpr unsigned char kBitcode[] = {'B', 'C', 0xc0, 0xde};
  static constexpr unsigned char kAnonymous[] = {0, 0, 0xff, 0xff};  // Sig1 0, Sig2 0xffff
  unsigned char start[4];
  if (file.ReadAt(member.dataAt, start, sizeof start) < sizeof start) return false;
  for (const unsigned char* magic : {kElf, kBitcode, kAnonymous})
    if (std::memcmp(start, magic, sizeof start) == 0) return true;
  switch (ReadLE16(start)) {
    case coff::kMachineI386:
    case coff::kMachineArmNt:
    case coff::kMachineAmd64:
    case coff::kMachineArm64:
    case coff::kMachineArm64ec:
    case coff::kMachineArm64x:
      return true;
    default:
      return false;
  }
}

// After the first object: the end of the file, or another member as ar
// writes one, whole.
bool MemberOrEnd(CArchiveProbe& file, std::int64_t at, bool longNames) {
  unsigned char byte;
  if (file.ReadAt(at, &byte, 1) == 0) return true;
  ArMember member;
  return ReadArMember(file, at, member) &&
         (member.name == ArName::Short || (longNames && member.name == ArName::LongNameRef));
}

// The archive starts as GNU ar writes one: a symbol map that its names fill
// exactly, long names that are text, or neither; then an object file and the
// end or another member, every member whole in the file and its header in
// ar's form.
bool GnuStart(CArchiveProbe& file) {
  bool longNames = false;
  std::int64_t at = kFirstHeaderAt;
  for (bool first = true;; first = false) {
    ArMember member;
    // A map or long names with no object after them is no archive ar writes.
    if (!ReadArMember(file, at, member)) return false;
    switch (member.name) {
      case ArName::SymbolMap:
      case ArName::SymbolMap64: {
        const std::size_t entrySize = member.name == ArName::SymbolMap
                                          ? coff::kSymbolMapEntrySize
                                          : coff::kSymbolMap64EntrySize;
        if (!first || !SymbolMapExact(file, member.dataAt, member.size, entrySize)) return false;
        break;
      }
      case ArName::LongNames:
        if (longNames || !LongNamesText(file, member.dataAt, member.size)) return false;
        longNames = true;
        break;
      case ArName::LongNameRef:
        if (!longNames) return false;
        return ObjectFileStart(file, member) && MemberOrEnd(file, member.Next(), longNames);
      case ArName::Short:
        return ObjectFileStart(file, member) && MemberOrEnd(file, member.Next(), longNames);
      case ArName::Other:
        return false;
    }
    at = member.Next();
  }
}

class CStreamProbe : public CArchiveProbe {
 public:
  explicit CStreamProbe(CByteStream& file) : m_file(file) {}
  std::size_t ReadAt(std::int64_t at, unsigned char* out, std::size_t size) override {
    return m_file.SeekTo(at) ? m_file.Read(out, size) : 0;
  }
  bool Holds(std::int64_t at, std::uint64_t count) override {
    return m_file.SeekTo(at) && m_file.HasBytes(count);
  }

 private:
  CByteStream& m_file;
};

}  // namespace

ArchiveKind ArchiveKindOf(CArchiveProbe& file) {
  unsigned char start[kArchiveStartSize];
  const std::size_t got = file.ReadAt(0, start, sizeof start);
  // Before the archive's rules: an image of fewer bytes than the signature
  // is still an image cut short, for its reader to word.
  if (got >= sizeof pe::kDosMagic && std::memcmp(start, pe::kDosMagic, sizeof pe::kDosMagic) == 0)
    return ArchiveKind::PeImage;
  if (got < sizeof coff::kArchiveMagic) return ArchiveKind::Microsoft;
  if (std::memcmp(start, coff::kArchiveMagic, sizeof coff::kArchiveMagic) != 0)
    return ArchiveKind::NotArchive;
  // "!<arch>\n" and nothing more: an archive of no members, as GNU ar writes
  // one (mingw-w64's libdelayimp.a).
  if (got == sizeof coff::kArchiveMagic) return ArchiveKind::Gnu;
  if (got < kArchiveStartSize) return ArchiveKind::Damaged;

  const unsigned char* firstHeader = start + kFirstHeaderAt;
  const std::int64_t secondAt = SecondMemberAt(firstHeader);
  if (secondAt < 0) return ArchiveKind::Damaged;
  unsigned char second[coff::kMemberHeaderSize];
  const std::size_t secondGot = file.ReadAt(secondAt, second, sizeof second);
  // A second linker member, named so, or read so by the dialog's walk.
  if (secondGot >= coff::kMemberNameChars && coff::IsLinkerMemberName(second))
    return ArchiveKind::Microsoft;
  if (secondGot == sizeof second &&
      MemberTablesFit(file, secondAt + static_cast<std::int64_t>(coff::kMemberHeaderSize))) {
    return ArchiveKind::Microsoft;
  }
  return GnuStart(file) ? ArchiveKind::Gnu : ArchiveKind::Damaged;
}

ArchiveKind DetectArchiveKind(CByteStream& file) {
  CStreamProbe probe(file);
  const ArchiveKind kind = ArchiveKindOf(probe);
  file.SeekTo(0);
  return kind;
}
