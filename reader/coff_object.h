// The vocabulary of COFF object files and of the archives GNU ar writes, named
// once, and a bounded view of one object held in memory: every table it reads
// is checked against the bytes it has, so a count or pointer in the file never
// reads past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coff {

// GNU ar: a "/" member (the symbol map: a big-endian count, as many big-endian
// member positions, then as many zero-ended names), a "//" member (long names,
// each ended by "/\n", named by members as "/N" with N its offset there).
constexpr std::string_view kSymbolMapName = "/";
constexpr std::string_view kLongNamesName = "//";
constexpr std::string_view kSymbolMap64Name = "/SYM64/";
constexpr std::size_t kSymbolMapEntrySize = 4;
constexpr std::size_t kSymbolMap64EntrySize = 8;  // the same, in /SYM64/
constexpr char kMemberHeaderEnd[2] = {'`', '\n'};
constexpr std::size_t kHeaderEndOffset = 58;

// IMAGE_FILE_HEADER, IMAGE_SECTION_HEADER, IMAGE_SYMBOL, IMAGE_RELOCATION.
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kRelocationSize = 10;
constexpr std::size_t kShortNameChars = 8;
constexpr std::size_t kStringTableSizeField = 4;
constexpr std::uint8_t kClassExternal = 2;  // IMAGE_SYM_CLASS_EXTERNAL

// Where their fields stand.
namespace file_header {
constexpr std::size_t kMachine = 0;
constexpr std::size_t kSectionCount = 2;
constexpr std::size_t kSymbolTable = 8;
constexpr std::size_t kSymbolCount = 12;
constexpr std::size_t kOptionalHeaderSize = 16;
}  // namespace file_header
namespace section_header {
constexpr std::size_t kDataSize = 16;
constexpr std::size_t kDataOffset = 20;
constexpr std::size_t kRelocationOffset = 24;
constexpr std::size_t kRelocationCount = 32;
}  // namespace section_header
namespace symbol_record {
constexpr std::size_t kLongNameOffset = 4;  // after 4 zero bytes
constexpr std::size_t kValue = 8;
constexpr std::size_t kSection = 12;
constexpr std::size_t kStorageClass = 16;
constexpr std::size_t kAuxiliaryCount = 17;
}  // namespace symbol_record
namespace relocation_record {
constexpr std::size_t kOffset = 0;
constexpr std::size_t kSymbol = 4;
}  // namespace relocation_record

// The import sections the long import form is made of.
constexpr std::string_view kImportDescriptorSection = ".idata$2";
constexpr std::string_view kLookupTableSection = ".idata$4";
constexpr std::string_view kAddressTableSection = ".idata$5";
constexpr std::string_view kHintNameSection = ".idata$6";
constexpr std::string_view kDllNameSection = ".idata$7";
constexpr std::string_view kTextSection = ".text";
constexpr std::string_view kImportSymbolPrefix = "__imp_";

// IMAGE_IMPORT_DESCRIPTOR: 20 bytes, its DLL-name RVA at 12; the lookup table
// RVA at 0 and the address table RVA at 16.
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::uint32_t kDescriptorLookupTable = 0;
constexpr std::uint32_t kDescriptorDllName = 12;
constexpr std::uint32_t kDescriptorAddressTable = 16;
// A hint/name entry: the 2-byte hint, then the name.
constexpr std::size_t kHintSize = 2;

// Pointer-sized slots of the lookup and address tables; 0 for a machine
// whose objects are not read as imports.
std::size_t PointerSize(std::uint16_t machine);
// A slot whose top bit is set imports by ordinal, in its low 16 bits.
constexpr std::uint64_t kOrdinalMask = 0xffff;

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

// One COFF object held in memory. Parse checks the headers and tables against
// the bytes; the accessors check what they read and report damage by value.
class CCoffObject {
 public:
  // The bytes must outlive the object.
  bool Parse(const unsigned char* bytes, std::size_t size, ObjectDamage& damage);

  std::uint16_t Machine() const { return m_machine; }
  std::size_t SectionCount() const { return m_sections.size(); }
  const Section& SectionAt(std::size_t index) const { return m_sections[index]; }
  // The 1-based section number named `name`, 0 for none, -1 for more than one.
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
  // the first call, so that many look-ups cost one pass).
  bool FindDefined(std::string_view name, Symbol& symbol, ObjectDamage& damage);

  // A section's bytes and relocations, checked to lie within the object.
  bool SectionData(int number, const unsigned char*& data, std::uint32_t& size,
                   ObjectDamage& damage) const;
  bool Relocations(int number, std::vector<Relocation>& out, ObjectDamage& damage) const;

 private:
  bool ReadName(const unsigned char* field, std::uint64_t at, std::string_view& name,
                ObjectDamage& damage) const;
  bool StringAt(std::uint64_t offset, std::uint64_t at, std::string_view& text,
                ObjectDamage& damage) const;

  const unsigned char* m_bytes = nullptr;
  std::size_t m_size = 0;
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
