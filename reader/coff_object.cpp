/*
 * Reads a COFF object held in memory and answers queries about its sections, symbols and
 * relocations. Parse comes first: it checks the headers, symbol table and string table against the
 * member's size, then notes the sections and which symbol records are real ones. The lookups build
 * on that and test what Parse left open, such as a section's data range. Damage is reported as a
 * position in the member and a text. Names and section data are not copied, so they stay valid as
 * long as the caller's bytes do.
 */
#include "coff_object.h"

#include <algorithm>
#include <cstring>

#include "coff_format.h"
#include "little_endian.h"

namespace coff {

namespace {

ObjectDamage Damage(std::uint64_t at, std::string what) {
  return ObjectDamage{at, std::move(what)};
}

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// 0 stands for a machine without a known pointer size; test for it before using the result.
std::size_t PointerSize(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386:
    case kMachineArmNt:
      return 4;
    case kMachineAmd64:
    case kMachineArm64:
    case kMachineArm64ec:
    case kMachineArm64x:
      return 8;
    default:
      return 0;
  }
}

// Resets the tables first, so one object can parse member after member. A false return can leave
// them partly filled, so the lookups are for use after true.
bool CCoffObject::Parse(const unsigned char* bytes, std::size_t size, ObjectDamage& damage) {
  m_bytes = bytes;
  m_size = size;
  m_sections.clear();
  m_primary.clear();
  m_definedIndex.clear();
  m_indexed = false;
  if (size < kFileHeaderSize) {
    damage = Damage(0, "its COFF header is cut short (" + Bytes(size) + ")");
    return false;
  }
  m_machine = ReadLE16(bytes + file_header::kMachine);
  const std::uint16_t sectionCount = ReadLE16(bytes + file_header::kSectionCount);
  m_symbolTable = ReadLE32(bytes + file_header::kSymbolTable);
  m_symbolCount = ReadLE32(bytes + file_header::kSymbolCount);
  const std::uint16_t optionalHeaderSize = ReadLE16(bytes + file_header::kOptionalHeaderSize);

  const std::uint64_t sectionTable = kFileHeaderSize + std::uint64_t{optionalHeaderSize};
  const std::uint64_t sectionTableEnd =
      sectionTable + std::uint64_t{sectionCount} * kSectionHeaderSize;
  if (sectionTableEnd > size) {
    damage =
        Damage(sectionTable, "its " + std::to_string(sectionCount) +
                                 " section headers run past the member's end at " + Bytes(size));
    return false;
  }
  if (m_symbolCount > 0) {
    // Summed in 64 bits, because a 32-bit offset plus a large count could wrap and slip under the
    // size test.
    const std::uint64_t symbolsEnd =
        std::uint64_t{m_symbolTable} + std::uint64_t{m_symbolCount} * kSymbolSize;
    if (symbolsEnd > size) {
      damage = Damage(m_symbolTable, "its symbol table of " + std::to_string(m_symbolCount) +
                                         " records runs past the member's end at " + Bytes(size));
      return false;
    }
    m_strings = symbolsEnd;
  } else {
    m_strings = size;  // no symbols: no string table either
  }
  // Stays 0 when the symbols end exactly at the member's end or there are none; StringAt then
  // refuses each offset.
  m_stringsSize = 0;
  if (m_strings < size) {
    if (size - m_strings < kStringTableSizeField) {
      damage = Damage(m_strings, "its string table's size is cut short");
      return false;
    }
    m_stringsSize = ReadLE32(bytes + m_strings);
    if (m_stringsSize > size - m_strings) {
      damage = Damage(m_strings, "its string table of " + Bytes(m_stringsSize) +
                                     " runs past the member's end at " + Bytes(size));
      return false;
    }
  }

  // Sections come after the string table because ReadName may need m_strings and m_stringsSize for
  // a long name.
  m_sections.resize(sectionCount);
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = sectionTable + std::uint64_t{i} * kSectionHeaderSize;
    const unsigned char* header = bytes + at;
    Section& section = m_sections[i];
    section.headerAt = at;
    if (!ReadName(header, at, section.name, damage)) return false;
    section.dataSize = ReadLE32(header + section_header::kDataSize);
    section.dataOffset = ReadLE32(header + section_header::kDataOffset);
    section.relocationOffset = ReadLE32(header + section_header::kRelocationOffset);
    section.relocationCount = ReadLE16(header + section_header::kRelocationCount);
  }
  // Auxiliary records follow their symbol and are stepped over: a record 0 with 2 auxiliaries
  // makes 3 the next index. Indices are added in rising order, which SymbolAt's binary search
  // needs.
  for (std::uint32_t i = 0; i < m_symbolCount;) {
    m_primary.push_back(i);
    const std::uint8_t auxiliaries =
        bytes[m_symbolTable + std::uint64_t{i} * kSymbolSize + symbol_record::kAuxiliaryCount];
    i += 1u + auxiliaries;
    if (i < 1u + auxiliaries) break;  // wrapped
  }
  return true;
}

bool CCoffObject::StringAt(std::uint64_t offset, std::uint64_t at, std::string_view& text,
                           ObjectDamage& damage) const {
  // Offsets count from the table's start, size field included, so a smaller offset would read the
  // size as text.
  if (offset < kStringTableSizeField || offset >= m_stringsSize) {
    damage = Damage(at, "a name at offset " + std::to_string(offset) +
                            " lies outside the string table of " + Bytes(m_stringsSize));
    return false;
  }
  const auto* start = reinterpret_cast<const char*>(m_bytes + m_strings + offset);
  const std::size_t room = static_cast<std::size_t>(m_stringsSize - offset);
  const void* zero = std::memchr(start, 0, room);
  if (!zero) {
    damage = Damage(m_strings + offset, "a name runs past the end of the string table");
    return false;
  }
  text = std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(zero) - start));
  return true;
}

bool CCoffObject::ReadName(const unsigned char* field, std::uint64_t at, std::string_view& name,
                           ObjectDamage& damage) const {
  // A section's long name is "/" and the decimal offset of its string.
  if (field[0] == '/' && field[1] >= '0' && field[1] <= '9') {
    std::uint64_t offset = 0;
    for (std::size_t i = 1; i < kShortNameChars && field[i] >= '0' && field[i] <= '9'; ++i)
      offset = offset * 10 + static_cast<std::uint64_t>(field[i] - '0');
    return StringAt(offset, at, name, damage);
  }
  const auto* text = reinterpret_cast<const char*>(field);
  std::size_t length = 0;
  while (length < kShortNameChars && text[length] != '\0') ++length;
  name = std::string_view(text, length);
  return true;
}

// Gives the section's number counted from 1, as symbols refer to it: 0 for no match, -1 when
// sections share the name, so a caller can tell absent from ambiguous.
int CCoffObject::FindSection(std::string_view name) const {
  int found = 0;
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    if (m_sections[i].name != name) continue;
    if (found != 0) return -1;
    found = static_cast<int>(i + 1);
  }
  return found;
}

bool CCoffObject::SymbolAt(std::uint32_t index, Symbol& symbol, ObjectDamage& damage) const {
  // An index from a relocation may point at an auxiliary record, whose bytes are not a symbol;
  // m_primary lists the true starts.
  if (!std::binary_search(m_primary.begin(), m_primary.end(), index)) {
    damage = Damage(m_symbolTable, "symbol " + std::to_string(index) + " is no symbol record (" +
                                       std::to_string(m_symbolCount) + " records)");
    return false;
  }
  const std::uint64_t at = m_symbolTable + std::uint64_t{index} * kSymbolSize;
  const unsigned char* record = m_bytes + at;
  // Four zero bytes in place of a short name mean that a string table offset follows.
  if (ReadLE32(record) == 0) {
    if (!StringAt(ReadLE32(record + symbol_record::kLongNameOffset), at, symbol.name, damage))
      return false;
  } else if (!ReadName(record, at, symbol.name, damage)) {
    return false;
  }
  symbol.value = ReadLE32(record + symbol_record::kValue);
  // Section numbers are signed: 0xffff becomes -1, one of the special values that name no section.
  symbol.section = static_cast<std::int16_t>(ReadLE16(record + symbol_record::kSection));
  symbol.storageClass = record[symbol_record::kStorageClass];
  return true;
}

// The first call indexes the external defined symbols by name; later calls go straight to the
// lookup. False means either damage or a name not found, and the latter puts no text in damage.
bool CCoffObject::FindDefined(std::string_view name, Symbol& symbol, ObjectDamage& damage) {
  if (!m_indexed) {
    m_definedIndex.clear();
    const bool read = ForEachSymbol(
        [this](std::uint32_t index, const Symbol& each) {
          if (each.External() && each.Defined()) m_definedIndex.emplace(each.name, index);
        },
        damage);
    if (!read) return false;
    // Set after a full pass, so a pass that failed starts over from an empty index next time.
    m_indexed = true;
  }
  const auto found = m_definedIndex.find(name);
  if (found == m_definedIndex.end()) return false;
  return SymbolAt(found->second, symbol, damage);
}

bool CCoffObject::SectionData(int number, const unsigned char*& data, std::uint32_t& size,
                              ObjectDamage& damage) const {
  // The number counts from 1 and is not checked here: FindSection's 0 and -1 must be dealt with
  // before the call.
  const Section& section = m_sections[static_cast<std::size_t>(number - 1)];
  // A section can claim a size with no data offset; that is reported at its header, since offset 0
  // would point at the file header.
  if (section.dataSize > 0 &&
      (section.dataOffset == 0 || std::uint64_t{section.dataOffset} + section.dataSize > m_size)) {
    damage = Damage(section.dataOffset == 0 ? section.headerAt : section.dataOffset,
                    "the " + Bytes(section.dataSize) + " of section " + std::string(section.name) +
                        " run past the member's end at " + Bytes(m_size));
    return false;
  }
  data = section.dataSize > 0 ? m_bytes + section.dataOffset : m_bytes;
  size = section.dataSize;
  return true;
}

// On a bad symbol index, out keeps the relocations read before it, so use its content after true
// alone.
bool CCoffObject::Relocations(int number, std::vector<Relocation>& out,
                              ObjectDamage& damage) const {
  out.clear();
  const Section& section = m_sections[static_cast<std::size_t>(number - 1)];
  const std::uint64_t end = std::uint64_t{section.relocationOffset} +
                            std::uint64_t{section.relocationCount} * kRelocationSize;
  if (section.relocationCount > 0 && end > m_size) {
    damage =
        Damage(section.relocationOffset,
               "the " + std::to_string(section.relocationCount) + " relocations of section " +
                   std::string(section.name) + " run past the member's end at " + Bytes(m_size));
    return false;
  }
  for (std::uint16_t i = 0; i < section.relocationCount; ++i) {
    const std::uint64_t at = section.relocationOffset + std::uint64_t{i} * kRelocationSize;
    Relocation relocation;
    relocation.offset = ReadLE32(m_bytes + at + relocation_record::kOffset);
    relocation.symbol = ReadLE32(m_bytes + at + relocation_record::kSymbol);
    // Refuses indices outside the table; one that lands on an auxiliary record passes here and is
    // refused by SymbolAt.
    if (relocation.symbol >= m_symbolCount) {
      damage =
          Damage(at + relocation_record::kSymbol,
                 "relocation " + std::to_string(i) + " of section " + std::string(section.name) +
                     " names symbol " + std::to_string(relocation.symbol) + " of " +
                     std::to_string(m_symbolCount));
      return false;
    }
    out.push_back(relocation);
  }
  return true;
}

}  // namespace coff
