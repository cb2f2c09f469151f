// The archive as GNU ar writes it, read member header by member header: the
// headers, the long-name table, and the symbol map with a look-up of which
// members define a symbol. Also the one wording of a fault's place, which
// the other readers of such an archive use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CByteStream;

// A fault and where it lies: "PLACE: WHAT (at byte N)", the byte left out
// where the place already names it.
struct ArchiveFault {
  bool noMemory = false;
  std::string place;                     // "member 3 at byte 1416 (x.o)"
  std::optional<std::uint64_t> placeAt;  // the byte the place names
  std::string what;
  std::uint64_t at = 0;

  std::string Words() const;
};

// One member's header.
struct ArMember {
  enum Role { Member, SymbolMap, LongNames };
  Role role = Member;
  std::uint64_t at = 0;    // its 60-byte header
  std::uint64_t data = 0;  // the first byte after it
  std::uint64_t size = 0;
  std::string rawName;                  // the name field, trailing blanks cut
  std::optional<std::uint32_t> number;  // as `ar t` counts members, where known

  // Where the next member's header stands: members start on even positions.
  std::uint64_t Next() const { return data + size + size % 2; }
};

class CArReader {
 public:
  explicit CArReader(CByteStream& file) : m_file(file) {}

  bool ReadSignature(ArchiveFault& fault);
  // The header at `at`, the `number`th member as `ar t` counts them (none for
  // a member reached through the symbol map). `end` where the file ends at
  // `at`. A "/N" name is checked to point into the long-name table, and the
  // member's size to stay within the file.
  bool ReadHeader(std::uint64_t at, std::optional<std::uint32_t> number, ArMember& member,
                  bool& end, ArchiveFault& fault);
  // Of the member's data from `from` on, `count` bytes.
  bool ReadData(const ArMember& member, std::uint64_t from, std::uint64_t count,
                std::vector<unsigned char>& out, ArchiveFault& fault);

  // The "/" or "/SYM64/" member: its positions and names, checked to fit it.
  bool ReadSymbolMap(const ArMember& member, ArchiveFault& fault);
  bool HasSymbolMap() const { return m_hasMap; }
  std::uint64_t SymbolMapAt() const { return m_mapAt; }
  // Whether the map names a "__imp_" symbol: without one the archive is a
  // static library.
  bool MapNamesAnImport() const;
  // The members the map gives for a symbol: how many distinct ones, the first two.
  struct Definers {
    std::uint32_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
  };
  Definers Lookup(std::string_view symbol);

  // The first "//" member: where later "/N" names point.
  void TakeLongNames(const ArMember& member);

  // The member's name: its long name, or its own without the ending '/'.
  std::string Name(const ArMember& member);
  // Where a member stands, for a message: "member 3 at byte 1416 (x.o)",
  // "the member at byte 1416 (x.o)" (reached through the map), "the symbol
  // map at byte 8", "the long-name table at byte 68".
  // A damaged header's name is not read: its place is its position alone.
  std::string Place(const ArMember& member, bool named = true);
  ArchiveFault Fault(const ArMember& member, std::string what, std::uint64_t at);
  ArchiveFault HeaderFault(const ArMember& member, std::string what, std::uint64_t at);

 private:
  ArMember::Role RoleOf(std::uint64_t at, std::string_view rawName) const;
  bool CheckLongName(const ArMember& member, ArchiveFault& fault);
  bool ReadMapTables(const ArMember& member, std::size_t entrySize, std::uint64_t count,
                     ArchiveFault& fault);
  void IndexMap();

  CByteStream& m_file;

  bool m_hasMap = false;
  std::uint64_t m_mapAt = 0;
  std::vector<std::uint64_t> m_mapOffsets;
  std::vector<unsigned char> m_mapNames;  // as the file holds them, each ended by a zero
  bool m_mapIndexed = false;
  std::unordered_map<std::string_view, Definers> m_mapIndex;

  bool m_hasLongNames = false;
  std::uint64_t m_longNamesAt = 0;  // its data
  std::uint64_t m_longNamesSize = 0;
};
