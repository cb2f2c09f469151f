#include "long_import.h"

#include <vector>

#include "fault_words.h"
#include "import_record.h"
#include "little_endian.h"

namespace {

using coff::CCoffObject;
using coff::ObjectDamage;

bool Damaged(ObjectDamage& damage, std::uint64_t at, std::string what) {
  damage = ObjectDamage{at, std::move(what)};
  return false;
}

// The sections of an import, by number (0 where there is none).
struct ImportSections {
  int lookup = 0;
  int address = 0;
  int hintName = 0;
  int dllName = 0;
};

// One entry of an import lookup or address table: a relocation to a hint/name
// entry, or a value (an ordinal with the top bit set).
struct TableEntry {
  bool byName = false;
  int section = 0;          // the hint/name entry's section
  std::uint64_t value = 0;  // its offset there, or the slot's value
  bool operator==(const TableEntry& other) const {
    return byName == other.byName && section == other.section && value == other.value;
  }
};

// The name type whose rule gives `importName` from `symbol`, in the order
// name, noprefix, undecorate; export-as where none does.
unsigned NameTypeFor(std::string_view symbol, std::string_view importName) {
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

// The one __imp_ symbol defined in .idata$5, and whether a thunk in .text
// makes the import code. `count` is how many __imp_ symbols there are.
bool FindImportSymbol(const CCoffObject& object, coff::Symbol& import, std::uint32_t& count,
                      bool& thunk, ObjectDamage& damage) {
  count = 0;
  thunk = false;
  return object.ForEachSymbol(
      [&](std::uint32_t, const coff::Symbol& symbol) {
        if (!symbol.External() || !object.HasSection(symbol.section)) return;
        const std::string_view section = object.SectionAt(symbol.section).name;
        if (section == coff::kAddressTableSection &&
            symbol.name.substr(0, coff::kImportSymbolPrefix.size()) == coff::kImportSymbolPrefix) {
          if (count++ == 0) import = symbol;
        } else if (section == coff::kTextSection) {
          thunk = true;
        }
      },
      damage);
}

bool FindSections(const CCoffObject& object, const coff::Symbol& import, ImportSections& sections,
                  ObjectDamage& damage) {
  const struct {
    std::string_view name;
    int* number;
  } wanted[] = {{coff::kLookupTableSection, &sections.lookup},
                {coff::kAddressTableSection, &sections.address},
                {coff::kHintNameSection, &sections.hintName},
                {coff::kDllNameSection, &sections.dllName}};
  for (const auto& each : wanted) {
    *each.number = object.FindSection(each.name);
    if (*each.number < 0)
      return Damaged(damage, 0, "it has more than one section " + std::string(each.name));
  }
  sections.address = import.section;  // the one the __imp_ symbol stands in
  if (sections.lookup == 0) return Damaged(damage, 0, "it has no .idata$4 section");
  if (import.value != 0) {
    return Damaged(
        damage, 0,
        "its __imp_ symbol stands at " + std::to_string(import.value) + " in .idata$5, not at 0");
  }
  return true;
}

// A pointer-sized slot: its relocation (to a hint/name entry), or its value.
bool ReadSlot(CCoffObject& object, int number, std::size_t pointerSize, TableEntry& entry,
              std::vector<coff::Relocation>& relocations, ObjectDamage& damage) {
  const coff::Section& section = object.SectionAt(number);
  if (!object.CheckSectionData(section, damage) || !object.Relocations(number, relocations, damage))
    return false;
  if (section.dataSize != pointerSize) {
    return Damaged(damage, section.dataOffset,
                   "its " + std::string(section.name) + " is " + BytesWords(section.dataSize) +
                       ", not a " + std::to_string(pointerSize) + "-byte slot");
  }
  const unsigned char* slot = nullptr;
  if (!object.SectionBytes(number, 0, pointerSize, slot, damage)) return false;
  entry = TableEntry();
  if (relocations.empty()) {
    entry.value = pointerSize == 8 ? ReadLE64(slot) : ReadLE32(slot);
    return true;
  }
  if (relocations.size() > 1 || relocations.front().offset != 0) {
    return Damaged(damage, section.relocationOffset,
                   "its " + std::string(section.name) + " has " +
                       std::to_string(relocations.size()) + " relocations, not one at its start");
  }
  const std::uint32_t addend = ReadLE32(slot);  // the slot holds its relocation's addend
  coff::Symbol target;
  if (!object.SymbolAt(relocations.front().symbol, target, damage)) return false;
  entry.byName = true;
  entry.section = target.section;
  entry.value = std::uint64_t{target.value} + addend;
  return true;
}

// The two slots say the same; dlltool's --no-idata4 and --no-idata5 leave one
// of them zero, with no relocation, and the other one says what is imported.
bool ReadSlots(CCoffObject& object, const ImportSections& sections, TableEntry& entry,
               std::vector<coff::Relocation>& relocations, ObjectDamage& damage) {
  const std::size_t pointerSize = coff::PointerSize(object.Machine());
  TableEntry lookup;
  TableEntry address;
  if (!ReadSlot(object, sections.lookup, pointerSize, lookup, relocations, damage) ||
      !ReadSlot(object, sections.address, pointerSize, address, relocations, damage)) {
    return false;
  }
  const TableEntry empty;
  if (address == empty) address = lookup;
  if (lookup == empty) lookup = address;
  if (!(lookup == address)) return Damaged(damage, 0, "its .idata$4 and .idata$5 entries differ");
  entry = address;
  return true;
}

// An import by name: the hint and the name of its hint/name entry.
bool ReadHintName(CCoffObject& object, int hintName, const TableEntry& entry,
                  std::size_t mostNameBytes, LongImport& import, ObjectDamage& damage) {
  if (entry.section != hintName || hintName == 0) {
    return Damaged(damage, 0,
                   "its .idata$5 entry points into section " + std::to_string(entry.section) +
                       ", not .idata$6");
  }
  const coff::Section& section = object.SectionAt(hintName);
  if (!object.CheckSectionData(section, damage)) return false;
  if (entry.value + coff::kHintSize > section.dataSize) {
    return Damaged(damage, section.dataOffset,
                   "its hint/name entry at " + std::to_string(entry.value) +
                       " lies outside its .idata$6 of " + BytesWords(section.dataSize));
  }
  const unsigned char* hint = nullptr;
  if (!object.SectionBytes(hintName, entry.value, coff::kHintSize, hint, damage)) return false;
  import.ordinalOrHint = ReadLE16(hint);
  std::string_view name;
  bool ended = false;
  if (!object.SectionText(hintName, entry.value + coff::kHintSize, mostNameBytes, name, ended,
                          damage)) {
    return false;
  }
  if (!ended) {
    return Damaged(damage, section.dataOffset + entry.value,
                   "the import name in its .idata$6 runs past the section's end");
  }
  import.importName.assign(name);
  import.nameType = NameTypeFor(import.symbol, import.importName);
  return true;
}

// An import by ordinal: the slot's top bit, and the ordinal in its low 16 bits.
bool ReadOrdinal(const CCoffObject& object, const ImportSections& sections, const TableEntry& entry,
                 LongImport& import, ObjectDamage& damage) {
  const std::size_t pointerSize = coff::PointerSize(object.Machine());
  const std::uint64_t flag = std::uint64_t{1} << (pointerSize * 8 - 1);
  const std::uint64_t at = object.SectionAt(sections.address).dataOffset;
  if ((entry.value & flag) == 0) {
    return Damaged(
        damage, at,
        "its .idata$5 entry is neither a name (no relocation) nor an ordinal (top bit clear)");
  }
  if ((entry.value & ~flag) > coff::kOrdinalMask)
    return Damaged(damage, at, "its .idata$5 ordinal entry has bits set beyond the 16-bit ordinal");
  import.nameType = coff::kNameOrdinal;
  import.ordinalOrHint = static_cast<std::uint16_t>(entry.value & coff::kOrdinalMask);
  return true;
}

// The head symbol, through the one relocation of .idata$7; a tie that cannot
// be made is a problem of the import, not damage.
bool ReadHeadSymbol(CCoffObject& object, int dllName, LongImport& import,
                    std::vector<coff::Relocation>& relocations, ObjectDamage& damage) {
  if (dllName == 0) {
    import.tieProblem = "it has no .idata$7 section to tie it to a head";
    return true;
  }
  if (!object.Relocations(dllName, relocations, damage)) return false;
  if (relocations.size() != 1) {
    import.tieProblem = "its .idata$7 holds " + std::to_string(relocations.size()) +
                        " relocations, not one to a head symbol";
    return true;
  }
  coff::Symbol head;
  if (!object.SymbolAt(relocations.front().symbol, head, damage)) return false;
  if (head.Defined()) {
    import.tieProblem = "the head symbol " + std::string(head.name) +
                        " its .idata$7 refers to is defined by the import itself (a cycle)";
  } else {
    import.headSymbol.assign(head.name);
  }
  return true;
}

}  // namespace

LongImportOutcome CLongImportDecoder::Decode(CCoffObject& object, LongImport& import,
                                             ObjectDamage& damage) {
  coff::Symbol symbol;
  std::uint32_t count = 0;
  bool thunk = false;
  if (!FindImportSymbol(object, symbol, count, thunk, damage)) return LongImportOutcome::Damaged;
  if (count == 0) return LongImportOutcome::NotAnImport;  // a head, a tail, or another object
  if (count > 1) {
    Damaged(damage, 0,
            "it defines " + std::to_string(count) + " __imp_ symbols in .idata$5, not one");
    return LongImportOutcome::Damaged;
  }
  import.importName.clear();
  import.headSymbol.clear();
  import.tieProblem.clear();
  import.ordinalOrHint = 0;
  import.machine = object.Machine();
  import.type = thunk ? coff::kImportCode : coff::kImportData;
  import.symbol = symbol.name.substr(coff::kImportSymbolPrefix.size());
  ImportSections sections;
  TableEntry entry;
  const bool read = FindSections(object, symbol, sections, damage) &&
                    ReadSlots(object, sections, entry, m_relocations, damage) &&
                    (entry.byName ? ReadHintName(object, sections.hintName, entry, m_mostNameBytes,
                                                 import, damage)
                                  : ReadOrdinal(object, sections, entry, import, damage)) &&
                    ReadHeadSymbol(object, sections.dllName, import, m_relocations, damage);
  return read ? LongImportOutcome::Import : LongImportOutcome::Damaged;
}
