/*
 * Finds the DLL an import belongs to, starting from its head symbol. The archive's symbol map
 * gives the head member, whose import descriptor refers to a second symbol; the map gives the tail
 * member for that one, and the DLL's name is read there. A tie that cannot be made is a problem,
 * kept as text in the tie, and the call still succeeds; damage fills the fault and fails the call.
 * Members read are kept in a cache of bounded size, so loading one can free those read before.
 */
#include "import_tie.h"

#include <vector>

#include "byte_stream.h"
#include "coff_format.h"
#include "fault_words.h"
#include "little_endian.h"

namespace {

// The relocations of an import descriptor, by the slot each fills.
struct DescriptorRelocations {
  int lookupTable = 0;
  int dllName = 0;
  int addressTable = 0;
  int others = 0;
  // Symbol index from the DLL-name slot's relocation. It stays 0 when there is none, so it means
  // something only once OneEach() holds.
  std::uint32_t nameSymbol = 0;

  // Duplicates fail as well as gaps: two relocations at the DLL-name slot would leave it open
  // which symbol names the DLL.
  bool OneEach() const {
    return lookupTable == 1 && dllName == 1 && addressTable == 1 && others == 0;
  }
};

DescriptorRelocations Count(const std::vector<coff::Relocation>& relocations) {
  DescriptorRelocations counted;
  for (const coff::Relocation& relocation : relocations) {
    switch (relocation.offset) {
      case coff::import_descriptor::kLookupTable:
        ++counted.lookupTable;
        break;
      case coff::import_descriptor::kDllName:
        ++counted.dllName;
        counted.nameSymbol = relocation.symbol;
        break;
      case coff::import_descriptor::kAddressTable:
        ++counted.addressTable;
        break;
      default:
        ++counted.others;
    }
  }
  return counted;
}

}  // namespace

// A member read for a tie: held whole, or its tables only.
struct CTieResolver::Loaded {
  ArMember header;
  // The member's whole data up to `readWholeUpTo` bytes, only its file header above that, and
  // empty when it is shorter than a file header.
  std::vector<unsigned char> bytes;
  coff::CCoffObject object;
  // Set once `object` has been parsed; Define checks it before asking `object` anything.
  bool coff = false;
};

CTieResolver::CTieResolver(CArReader& archive, CByteStream& file, MemberBounds bounds)
    : m_archive(archive), m_file(file), m_bounds(bounds) {}

// Defined here because destroying the kept members needs the complete Loaded type.
CTieResolver::~CTieResolver() = default;

// True means `tie` is set, though its `problem` may say why no DLL was found. Such ties are kept
// too, so a broken head is searched for once; after damage nothing is kept and a later call
// searches again.
bool CTieResolver::Resolve(const std::string& headSymbol, const Tie*& tie, ArchiveFault& fault) {
  const auto known = m_ties.find(headSymbol);
  if (known != m_ties.end()) {
    tie = &known->second;
    return true;
  }
  Tie found;
  if (!FindTie(headSymbol, found, fault)) return false;
  tie = &m_ties.emplace(headSymbol, std::move(found)).first->second;
  return true;
}

bool CTieResolver::FindTie(const std::string& headSymbol, Tie& tie, ArchiveFault& fault) {
  if (!m_archive.HasSymbolMap()) {
    tie.problem = "the archive has no symbol map to find the head symbol " + headSymbol + " by";
    return true;
  }
  // The empty cycle text turns off Pick's cycle check, so the 0 beside it is not compared with a
  // position.
  const Role headRole{"head symbol", coff::kImportDescriptorSection, "", 0, ""};
  Definition head;
  Search search = Define(headSymbol, headRole, head, tie.problem, fault);
  // Only Problem and Damaged get here: a problem is a finished answer (true), damage is a failure
  // (false).
  if (search != Search::Found) return search == Search::Problem;
  tie.head = head.member->header.at;
  std::string nameSymbol;
  std::uint32_t addend = 0;
  search = ReadDescriptor(head, nameSymbol, addend, tie.problem, fault);
  if (search != Search::Found) return search == Search::Problem;

  const Role tailRole{"DLL-name symbol", coff::kDllNameSection, " of " + head.place, tie.head,
                      "the symbol map gives the head itself for its DLL-name symbol"};
  Definition tail;  // reading it may let go of the head
  // `head.member` may dangle after this call, so nothing below may use it; `nameSymbol`, `addend`
  // and `tie.head` were taken from it beforehand.
  search = Define(nameSymbol, tailRole, tail, tie.problem, fault);
  if (search != Search::Found) return search == Search::Problem;
  tie.tail = tail.member->header.at;
  return ReadDllName(tail, nameSymbol, addend, tie, fault) != Search::Damaged;
}

// The one search: the member the map gives for `symbol`, and the symbol's
// definition there in the role's section.
CTieResolver::Search CTieResolver::Define(const std::string& symbol, const Role& role,
                                          Definition& found, std::string& problem,
                                          ArchiveFault& fault) {
  const std::string named = std::string(role.words) + " " + symbol;
  std::uint64_t at = 0;
  const Search picked = Pick(symbol, role, at, problem);
  if (picked != Search::Found) return picked;
  if (!Load(at, symbol, found.member, fault)) return Search::Damaged;
  found.place = m_archive.Place(found.member->header);
  if (!found.member->coff) {
    problem = found.place + ", which the symbol map gives for the " + named + ", is no COFF object";
    return Search::Problem;
  }
  coff::ObjectDamage damage;
  coff::CCoffObject& object = found.member->object;
  if (!object.FindDefined(symbol, found.symbol, damage)) {
    // A false result has two meanings: with words in `damage` the object could not be read,
    // without them the symbol is simply not defined there.
    if (!damage.what.empty()) {
      fault = Damage(*found.member, damage);
      return Search::Damaged;
    }
    problem =
        found.place + " does not define the " + named + ", though the symbol map says it does";
    return Search::Problem;
  }
  found.section = found.symbol.section;
  // The section number comes from the symbol, so HasSection must accept it before SectionAt is
  // asked.
  if (!object.HasSection(found.section) || object.SectionAt(found.section).name != role.section) {
    problem = "the " + named + " is not in an " + std::string(role.section) + " section of " +
              found.place;
    return Search::Problem;
  }
  return Search::Found;
}

// The one member the map gives for `symbol`.
CTieResolver::Search CTieResolver::Pick(const std::string& symbol, const Role& role,
                                        std::uint64_t& at, std::string& problem) {
  const std::string named = std::string(role.words) + " " + symbol;
  const CArReader::Definers definers = m_archive.Lookup(symbol);
  if (definers.count == 0) {
    problem = "no member defines the " + named + role.of;
    return Search::Problem;
  }
  if (definers.count > 1) {
    problem = "the members at bytes " + std::to_string(definers.first) + " and " +
              std::to_string(definers.second) + " both define the " + named + role.of;
    return Search::Problem;
  }
  // Caught before the member is loaded: with the head at byte 4096, a map that also gives 4096 for
  // the DLL-name symbol ends the search here.
  if (!role.cycle.empty() && definers.first == role.notAt) {
    problem = std::string(role.cycle) + " " + symbol + " (a cycle)";
    return Search::Problem;
  }
  at = definers.first;
  return Search::Found;
}

// The head's import descriptor: its DLL-name slot's symbol, and the addend
// the slot holds.
CTieResolver::Search CTieResolver::ReadDescriptor(Definition& head, std::string& nameSymbol,
                                                  std::uint32_t& addend, std::string& problem,
                                                  ArchiveFault& fault) {
  namespace descriptor = coff::import_descriptor;
  coff::CCoffObject& object = head.member->object;
  const coff::Section& section = object.SectionAt(head.section);
  coff::ObjectDamage damage;
  std::vector<coff::Relocation> relocations;
  const auto damaged = [&] {
    fault = Damage(*head.member, damage);
    return Search::Damaged;
  };
  if (!object.CheckSectionData(section, damage) ||
      !object.Relocations(head.section, relocations, damage)) {
    return damaged();
  }
  // The section must be exactly one descriptor with the head symbol at its start; only then are
  // offsets in the section also offsets in the descriptor, as Count and the slot read below take
  // them to be.
  if (section.dataSize != descriptor::kSize || head.symbol.value != 0) {
    problem = "the " + std::string(section.name) + " of " + head.place + " is " +
              BytesWords(section.dataSize) + ", not one " + std::to_string(descriptor::kSize) +
              "-byte import descriptor at the head symbol";
    return Search::Problem;
  }
  const DescriptorRelocations counted = Count(relocations);
  if (!counted.OneEach()) {
    problem = "the " + std::string(section.name) + " of " + head.place +
              " does not hold one relocation at each of offsets " +
              std::to_string(descriptor::kLookupTable) + ", " +
              std::to_string(descriptor::kDllName) + " and " +
              std::to_string(descriptor::kAddressTable);
    return Search::Problem;
  }
  coff::Symbol name;
  const unsigned char* slot = nullptr;
  if (!object.SymbolAt(counted.nameSymbol, name, damage) ||
      !object.SectionBytes(head.section, descriptor::kDllName, sizeof addend, slot, damage)) {
    return damaged();
  }
  // Copied into the caller's string, as the head may be freed while the tail is loaded.
  nameSymbol.assign(name.name);
  addend = ReadLE32(slot);
  if (name.Defined()) {
    problem = "the DLL-name symbol " + nameSymbol + " of " + head.place +
              " is defined by the head itself, not by a tail (a cycle)";
    return Search::Problem;
  }
  return Search::Found;
}

// The DLL's name: the text the DLL-name symbol and the addend point at.
CTieResolver::Search CTieResolver::ReadDllName(Definition& tail, const std::string& nameSymbol,
                                               std::uint32_t addend, Tie& tie,
                                               ArchiveFault& fault) {
  coff::CCoffObject& object = tail.member->object;
  const coff::Section& section = object.SectionAt(tail.section);
  coff::ObjectDamage damage;
  if (!object.CheckSectionData(section, damage)) {
    fault = Damage(*tail.member, damage);
    return Search::Damaged;
  }
  // Added in 64 bits so that the sum cannot wrap: 0xfffffffc + 8 gives 0x100000004, which the
  // check below refuses, where 32 bits would give 4 and could pass.
  const std::uint64_t start = std::uint64_t{tail.symbol.value} + addend;
  // In a section of 16 bytes, 15 is the last start taken; an empty section refuses every start.
  if (start >= section.dataSize) {
    tie.problem =
        "the DLL-name symbol " + nameSymbol + " points past the .idata$7 of " + tail.place;
    return Search::Problem;
  }
  std::string_view name;
  bool ended = false;
  if (!object.SectionText(tail.section, start, m_bounds.mostHeld, name, ended, damage)) {
    fault = Damage(*tail.member, damage);
    return Search::Damaged;
  }
  if (!ended) {
    tie.problem =
        "the DLL name at " + nameSymbol + " runs past the end of the .idata$7 of " + tail.place;
    return Search::Problem;
  }
  // The copy outlasts the tail member's own bytes. Ties that reach the same offset of the same
  // tail share one entry, as emplace then returns the one already there.
  const auto kept = m_dllNames.emplace(std::make_pair(tie.tail, start), std::string(name));
  tie.dll = kept.first->second;
  return Search::Found;
}

// `damage.at` counts from the start of the member's data: with data at byte 1000, damage at 20 is
// reported at byte 1020.
ArchiveFault CTieResolver::Damage(const Loaded& member, const coff::ObjectDamage& damage) {
  return m_archive.Fault(member.header, damage.what, member.header.data + damage.at);
}

// The member at `at`, read once while few enough bytes are kept; past that,
// those read before are let go of.
bool CTieResolver::Load(std::uint64_t at, const std::string& forSymbol, Loaded*& member,
                        ArchiveFault& fault) {
  const auto known = m_members.find(at);
  if (known != m_members.end()) {
    member = known->second.get();
    return true;
  }
  auto loaded = std::make_unique<Loaded>();
  bool end = false;
  if (!m_archive.ReadHeader(at, std::nullopt, loaded->header, end, fault)) return false;
  // There is no member at this position to blame, so the fault is placed at the symbol map that
  // gave it.
  if (end) {
    fault = ArchiveFault();
    fault.place = "the symbol map at byte " + std::to_string(m_archive.SymbolMapAt());
    fault.placeAt = m_archive.SymbolMapAt();
    fault.what =
        "it gives byte " + std::to_string(at) + " for " + forSymbol + ", past the last member";
    fault.at = m_archive.SymbolMapAt();
    return false;
  }
  if (!Parse(*loaded, fault)) return false;
  const std::size_t held = loaded->coff ? loaded->object.HeldBytes() : 0;
  // With 100 bytes allowed, 80 held and 30 more to come, all earlier members go and 30 are held.
  // Clearing comes before the new member is added, so the one handed back survives, even if it
  // alone exceeds the bound; pointers from earlier calls do not.
  if (m_heldBytes + held > m_bounds.mostKept) {
    m_members.clear();
    m_heldBytes = 0;
  }
  m_heldBytes += held;
  member = loaded.get();
  m_members.emplace(at, std::move(loaded));
  return true;
}

// A COFF object of a machine whose imports are read, held whole or in parts;
// anything else is no COFF object.
bool CTieResolver::Parse(Loaded& member, ArchiveFault& fault) {
  const ArMember& header = member.header;
  // True with `coff` still false: being no COFF object is not damage, and Define reports it as a
  // problem.
  if (header.size < coff::kFileHeaderSize) return true;
  const bool whole = header.size <= m_bounds.readWholeUpTo;
  // For a large member the file header is enough to learn its machine; ParseInParts then works
  // from the file itself.
  if (!m_archive.ReadData(header, 0, whole ? header.size : coff::kFileHeaderSize, member.bytes,
                          fault)) {
    return false;
  }
  if (coff::PointerSize(ReadLE16(member.bytes.data() + coff::file_header::kMachine)) == 0)
    return true;
  coff::ObjectDamage damage;
  const bool parsed = whole ? member.object.Parse(member.bytes.data(), member.bytes.size(), damage)
                            : member.object.ParseInParts(m_file, header.data, header.size,
                                                         m_bounds.mostHeld, damage);
  if (!parsed) {
    fault = Damage(member, damage);
    return false;
  }
  member.coff = true;
  return true;
}
