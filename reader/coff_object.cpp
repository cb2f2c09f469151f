#include "coff_object.h"

#include <algorithm>
#include <cstring>

#include "byte_stream.h"
#include "fault_words.h"
#include "little_endian.h"

namespace coff {

namespace {

ObjectDamage Damage(std::uint64_t at, std::string what) {
  return ObjectDamage{at, std::move(what)};
}

}  // namespace

// Forgets the last object, keeping the room its tables took.
void CCoffObject::Reset() {
  m_bytes = nullptr;
  m_file = nullptr;
  m_fileAt = 0;
  m_headers.clear();
  m_tables.clear();
  m_size = 0;
  m_machine = 0;
  m_sections.clear();
  m_symbolTable = 0;
  m_symbolCount = 0;
  m_primary.clear();
  m_strings = 0;
  m_stringsSize = 0;
  m_indexed = false;
  m_definedIndex.clear();
}

bool CCoffObject::Parse(const unsigned char* bytes, std::size_t size, ObjectDamage& damage) {
  Reset();
  m_bytes = bytes;
  m_size = size;
  return ReadTables(size, size, damage) && ReadSections(damage);
}

bool CCoffObject::ParseInParts(CByteStream& file, std::uint64_t at, std::uint64_t size,
                               std::size_t mostHeld, ObjectDamage& damage) {
  Reset();
  m_file = &file;
  m_fileAt = at;
  m_size = size;
  if (!ReadTables(size, mostHeld, damage)) return false;
  if (m_symbolCount > 0) {
    const auto count = static_cast<std::size_t>(m_strings + m_stringsSize - m_symbolTable);
    const unsigned char* tables = Fetch(m_symbolTable, count);
    if (!tables) {
      damage = Damage(m_symbolTable, "its symbol table could not be read");
      return false;
    }
    m_tables.assign(tables, tables + count);
  }
  return ReadSections(damage);
}

std::size_t CCoffObject::HeldBytes() const {
  return m_file ? m_headers.size() + m_tables.size() + m_window.capacity()
                : static_cast<std::size_t>(m_size);
}

const unsigned char* CCoffObject::Fetch(std::uint64_t offset, std::size_t count) {
  if (!m_file) return m_bytes + offset;
  m_window.resize(count);
  if (count == 0) return m_window.data();
  if (!m_file->SeekTo(static_cast<std::int64_t>(m_fileAt + offset)) ||
      m_file->Read(m_window.data(), count) != count) {
    return nullptr;
  }
  return m_window.data();
}

const unsigned char* CCoffObject::Held(std::uint64_t offset) const {
  if (!m_file) return m_bytes + offset;
  // The symbol table may start inside the headers: its bytes are the tables'.
  return offset >= m_symbolTable && m_symbolCount > 0 ? m_tables.data() + (offset - m_symbolTable)
                                                      : m_headers.data() + offset;
}

// The file header, the section table and where the symbol and string tables
// lie, checked against the object's size; in parts, the headers are held, and
// all that is held checked against the most held.
bool CCoffObject::ReadTables(std::uint64_t size, std::size_t mostHeld, ObjectDamage& damage) {
  if (size < kFileHeaderSize) {
    damage = Damage(0, "its COFF header is cut short (" + BytesWords(size) + ")");
    return false;
  }
  const unsigned char* header = Fetch(0, kFileHeaderSize);
  if (!header) {
    damage = Damage(0, "its COFF header could not be read");
    return false;
  }
  m_machine = ReadLE16(header + file_header::kMachine);
  const std::uint16_t sectionCount = ReadLE16(header + file_header::kSectionCount);
  m_symbolTable = ReadLE32(header + file_header::kSymbolTable);
  m_symbolCount = ReadLE32(header + file_header::kSymbolCount);
  const std::uint16_t optionalHeaderSize = ReadLE16(header + file_header::kOptionalHeaderSize);

  const std::uint64_t sectionTable = kFileHeaderSize + std::uint64_t{optionalHeaderSize};
  const std::uint64_t sectionTableEnd =
      sectionTable + std::uint64_t{sectionCount} * kSectionHeaderSize;
  if (sectionTableEnd > size) {
    damage = Damage(sectionTable, "its " + std::to_string(sectionCount) +
                                      " section headers run past the member's end at " +
                                      BytesWords(size));
    return false;
  }
  if (m_file && sectionTableEnd > mostHeld) return TooMuch(sectionTableEnd, mostHeld, damage);
  m_sections.resize(sectionCount);
  if (m_file) {
    const unsigned char* headers = Fetch(0, static_cast<std::size_t>(sectionTableEnd));
    if (!headers) {
      damage = Damage(sectionTable, "its section headers could not be read");
      return false;
    }
    m_headers.assign(headers, headers + sectionTableEnd);
  }
  if (!LocateStrings(size, damage)) return false;
  const std::uint64_t held =
      sectionTableEnd + (m_symbolCount > 0 ? m_strings + m_stringsSize - m_symbolTable : 0);
  if (m_file && held > mostHeld) return TooMuch(held, mostHeld, damage);
  return true;
}

// Where the symbol table ends and the string table lies, and its size.
bool CCoffObject::LocateStrings(std::uint64_t size, ObjectDamage& damage) {
  if (m_symbolCount > 0) {
    const std::uint64_t symbolsEnd =
        std::uint64_t{m_symbolTable} + std::uint64_t{m_symbolCount} * kSymbolSize;
    if (symbolsEnd > size) {
      damage =
          Damage(m_symbolTable, "its symbol table of " + std::to_string(m_symbolCount) +
                                    " records runs past the member's end at " + BytesWords(size));
      return false;
    }
    m_strings = symbolsEnd;
  } else {
    m_strings = size;  // no symbols: no string table either
  }
  m_stringsSize = 0;
  if (m_strings < size) {
    if (size - m_strings < kStringTableSizeField) {
      damage = Damage(m_strings, "its string table's size is cut short");
      return false;
    }
    const unsigned char* stringsSize = Fetch(m_strings, kStringTableSizeField);
    if (!stringsSize) {
      damage = Damage(m_strings, "its string table's size could not be read");
      return false;
    }
    m_stringsSize = ReadLE32(stringsSize);
    if (m_stringsSize > size - m_strings) {
      damage = Damage(m_strings, "its string table of " + BytesWords(m_stringsSize) +
                                     " runs past the member's end at " + BytesWords(size));
      return false;
    }
  }
  return true;
}

bool CCoffObject::TooMuch(std::uint64_t held, std::size_t mostHeld, ObjectDamage& damage) const {
  damage = Damage(0, "its headers, symbols and strings of " + BytesWords(held) +
                         " are more than the " + BytesWords(mostHeld) + " held of one member");
  return false;
}

// The section headers' fields, and which symbol records are primary; the
// tables are held by now.
bool CCoffObject::ReadSections(ObjectDamage& damage) {
  const std::uint64_t sectionTable =
      kFileHeaderSize + std::uint64_t{ReadLE16(Held(file_header::kOptionalHeaderSize))};
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    const std::uint64_t at = sectionTable + i * kSectionHeaderSize;
    const unsigned char* header = Held(at);
    Section& section = m_sections[i];
    section.headerAt = at;
    if (!ReadName(header, at, section.name, damage)) return false;
    section.dataSize = ReadLE32(header + section_header::kDataSize);
    section.dataOffset = ReadLE32(header + section_header::kDataOffset);
    section.relocationOffset = ReadLE32(header + section_header::kRelocationOffset);
    section.relocationCount = ReadLE16(header + section_header::kRelocationCount);
  }
  for (std::uint32_t i = 0; i < m_symbolCount;) {
    m_primary.push_back(i);
    const std::uint8_t auxiliaries =
        *Held(m_symbolTable + std::uint64_t{i} * kSymbolSize + symbol_record::kAuxiliaryCount);
    i += 1u + auxiliaries;
    if (i < 1u + auxiliaries) break;  // wrapped
  }
  return true;
}

bool CCoffObject::StringAt(std::uint64_t offset, std::uint64_t at, std::string_view& text,
                           ObjectDamage& damage) const {
  if (offset < kStringTableSizeField || offset >= m_stringsSize) {
    damage = Damage(at, "a name at offset " + std::to_string(offset) +
                            " lies outside the string table of " + BytesWords(m_stringsSize));
    return false;
  }
  const auto* start = reinterpret_cast<const char*>(Held(m_strings + offset));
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
  const auto* text = reinterpret_cast<const char*>(field);
  const std::string_view shortName(text, std::find(text, text + kShortNameChars, '\0') - text);
  // A section's long name is "/" and the decimal offset of its string.
  if (const std::optional<std::uint64_t> offset = SlashNumber(shortName))
    return StringAt(*offset, at, name, damage);
  name = shortName;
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
  if (!std::binary_search(m_primary.begin(), m_primary.end(), index)) {
    damage = Damage(m_symbolTable, "symbol " + std::to_string(index) + " is no symbol record (" +
                                       std::to_string(m_symbolCount) + " records)");
    return false;
  }
  const std::uint64_t at = m_symbolTable + std::uint64_t{index} * kSymbolSize;
  const unsigned char* record = Held(at);
  if (ReadLE32(record) == 0) {
    if (!StringAt(ReadLE32(record + symbol_record::kLongNameOffset), at, symbol.name, damage))
      return false;
  } else if (!ReadName(record, at, symbol.name, damage)) {
    return false;
  }
  symbol.value = ReadLE32(record + symbol_record::kValue);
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

bool CCoffObject::CheckSectionData(const Section& section, ObjectDamage& damage) const {
  if (section.dataSize > 0 &&
      (section.dataOffset == 0 || std::uint64_t{section.dataOffset} + section.dataSize > m_size)) {
    damage =
        Damage(section.dataOffset == 0 ? section.headerAt : section.dataOffset,
               "the " + BytesWords(section.dataSize) + " of section " + std::string(section.name) +
                   " run past the member's end at " + BytesWords(m_size));
    return false;
  }
  return true;
}

bool CCoffObject::SectionBytes(int number, std::uint64_t offset, std::size_t count,
                               const unsigned char*& bytes, ObjectDamage& damage) {
  const Section& section = SectionAt(number);
  if (!CheckSectionData(section, damage)) return false;
  const std::uint64_t at = std::uint64_t{section.dataOffset} + offset;
  if (offset + count > section.dataSize || !(bytes = Fetch(at, count))) {
    damage = Damage(at, "the " + BytesWords(count) + " at " + std::to_string(offset) +
                            " of section " + std::string(section.name) + " could not be read");
    return false;
  }
  return true;
}

bool CCoffObject::SectionText(int number, std::uint64_t offset, std::size_t mostRead,
                              std::string_view& text, bool& ended, ObjectDamage& damage) {
  const Section& section = SectionAt(number);
  const std::uint64_t room = offset < section.dataSize ? section.dataSize - offset : 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, mostRead));
  const unsigned char* bytes = nullptr;
  if (!SectionBytes(number, offset, count, bytes, damage)) return false;
  const auto* start = reinterpret_cast<const char*>(bytes);
  const void* zero = std::memchr(start, 0, count);
  ended = zero != nullptr;
  if (!ended && room > mostRead) {
    damage = Damage(std::uint64_t{section.dataOffset} + offset,
                    "the name at " + std::to_string(offset) + " of section " +
                        std::string(section.name) + " runs on past the " + BytesWords(mostRead) +
                        " read of one name");
    return false;
  }
  text = std::string_view(
      start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : count);
  return true;
}

bool CCoffObject::Relocations(int number, std::vector<Relocation>& out, ObjectDamage& damage) {
  out.clear();
  const Section& section = SectionAt(number);
  const std::uint64_t end = std::uint64_t{section.relocationOffset} +
                            std::uint64_t{section.relocationCount} * kRelocationSize;
  if (section.relocationCount > 0 && end > m_size) {
    damage = Damage(section.relocationOffset,
                    "the " + std::to_string(section.relocationCount) + " relocations of section " +
                        std::string(section.name) + " run past the member's end at " +
                        BytesWords(m_size));
    return false;
  }
  const std::size_t count = std::size_t{section.relocationCount} * kRelocationSize;
  const unsigned char* records = count > 0 ? Fetch(section.relocationOffset, count) : nullptr;
  if (count > 0 && !records) {
    damage = Damage(section.relocationOffset, "the relocations of section " +
                                                  std::string(section.name) + " could not be read");
    return false;
  }
  for (std::uint16_t i = 0; i < section.relocationCount; ++i) {
    const unsigned char* record = records + std::size_t{i} * kRelocationSize;
    Relocation relocation;
    relocation.offset = ReadLE32(record + relocation_record::kOffset);
    relocation.symbol = ReadLE32(record + relocation_record::kSymbol);
    if (relocation.symbol >= m_symbolCount) {
      damage =
          Damage(section.relocationOffset + std::uint64_t{i} * kRelocationSize +
                     relocation_record::kSymbol,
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
