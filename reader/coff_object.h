// A bounded view of one COFF object (an archive member): every table it reads
// is checked against the member's bytes, so a count or pointer in the file
// never reads past them. A small member is held whole; a larger one is held
// as its tables only (file and section headers, symbols, strings), and its
// sections' bytes are read from the file when asked, a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "coff_format.h"

class CByteStream;

namespace coff {

struct Section {
  std::string_view name;
  std::uint32_t dataSize = 0;
  std::uint64_t headerAt = 0;    // its section header, in the object
  std::uint32_t dataOffset = 0;  // in the object
  std::uint32_t relocationOffset = 0;
  std::uint16_t relocationCount = 0;
};

struct Symbol {
  std::string_view name;
  std::uint32_t value = 0;
  std::int16_t section = 0;  // 1-based; 0 undefined, negative absolute or debug
  std::uint8_t storageClass = 0;
  bool Defined() const { return section > 0; }
  bool External() const { return storageClass == kClassExternal; }
};

struct Relocation {
  std::uint32_t offset = 0;  // in its section
  std::uint32_t symbol = 0;
};

// What is wrong with an object, and where: a position in the object.
struct ObjectDamage {
  std::uint64_t at = 0;
  std::string what;
};

class CCoffObject {
 public:
  // Over an object held whole; the bytes must outlive the object.
  bool Parse(const unsigned char* bytes, std::size_t size, ObjectDamage& damage);
  // Over the object of `size` bytes at position `at` of `file`: its tables
  // are read and held, at most `mostHeld` bytes of them (more is damage), and
  // the file is read again for section bytes. The file must outlive the object.
  bool ParseInParts(CByteStream& file, std::uint64_t at, std::uint64_t size, std::size_t mostHeld,
                    ObjectDamage& damage);
  // The bytes held for it.
  std::size_t HeldBytes() const;

  std::uint16_t Machine() const { return m_machine; }
  std::size_t SectionCount() const { return m_sections.size(); }
  // 1-based, as symbols name sections.
  const Section& SectionAt(int number) const {
    return m_sections[static_cast<std::size_t>(number - 1)];
  }
  bool HasSection(int number) const {
    return number > 0 && static_cast<std::size_t>(number) <= m_sections.size();
  }
  // The section number named `name`, 0 for none, -1 for more than one.
  int FindSection(std::string_view name) const;

  std::uint32_t SymbolCount() const { return m_symbolCount; }
  // Primary records only: an index into an auxiliary record is damage.
  bool SymbolAt(std::uint32_t index, Symbol& symbol, ObjectDamage& damage) const;
  // Calls `visit(index, symbol)` for every primary record.
  template <class Visit>
  bool ForEachSymbol(Visit visit, ObjectDamage& damage) const {
    for (std::uint32_t index : m_primary) {
      Symbol symbol;
      if (!SymbolAt(index, symbol, damage)) return false;
      visit(index, symbol);
    }
    return true;
  }
  // The external symbol of that name defined here, if any (an index built on
  // the first call, so that many look-ups cost one pass). False with no damage
  // where there is none.
  bool FindDefined(std::string_view name, Symbol& symbol, ObjectDamage& damage);

  // Whether a section's data lies within the object.
  bool CheckSectionData(const Section& section, ObjectDamage& damage) const;
  // `count` bytes at `offset` in a section's data, which must lie within the
  // object; they must lie within the section (the caller checks). Valid until
  // the next call that reads section bytes or relocations.
  bool SectionBytes(int number, std::uint64_t offset, std::size_t count,
                    const unsigned char*& bytes, ObjectDamage& damage);
  // The zero-ended text at `offset` in a section's data. `ended` is false when
  // the section ends first (the text is then what there is), or when more than
  // `mostRead` bytes would have to be read to find its end (then damage).
  bool SectionText(int number, std::uint64_t offset, std::size_t mostRead, std::string_view& text,
                   bool& ended, ObjectDamage& damage);
  bool Relocations(int number, std::vector<Relocation>& out, ObjectDamage& damage);

 private:
  void Reset();
  bool ReadTables(std::uint64_t size, std::size_t mostHeld, ObjectDamage& damage);
  bool LocateStrings(std::uint64_t size, ObjectDamage& damage);
  bool ReadSections(ObjectDamage& damage);
  bool TooMuch(std::uint64_t held, std::size_t mostHeld, ObjectDamage& damage) const;
  const unsigned char* Fetch(std::uint64_t offset, std::size_t count);
  // A held position: the header part, or the symbol and string tables.
  const unsigned char* Held(std::uint64_t offset) const;
  bool ReadName(const unsigned char* field, std::uint64_t at, std::string_view& name,
                ObjectDamage& damage) const;
  bool StringAt(std::uint64_t offset, std::uint64_t at, std::string_view& text,
                ObjectDamage& damage) const;

  // Held whole: m_bytes. In parts: m_headers from the start, m_tables from
  // the symbol table on, and m_file to read the rest from.
  const unsigned char* m_bytes = nullptr;
  CByteStream* m_file = nullptr;
  std::uint64_t m_fileAt = 0;
  std::vector<unsigned char> m_headers;
  std::vector<unsigned char> m_tables;
  std::vector<unsigned char> m_window;  // section bytes read from the file
  std::uint64_t m_size = 0;

  std::uint16_t m_machine = 0;
  std::vector<Section> m_sections;
  std::uint32_t m_symbolTable = 0;
  std::uint32_t m_symbolCount = 0;
  std::vector<std::uint32_t> m_primary;  // indices of the primary symbol records
  std::uint64_t m_strings = 0;           // start of the string table
  std::uint64_t m_stringsSize = 0;       // its size, its size field included
  bool m_indexed = false;
  std::unordered_map<std::string_view, std::uint32_t> m_definedIndex;
};

}  // namespace coff
