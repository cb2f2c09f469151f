// What changed between the imports of two libraries. An import is what the
// loader looks up: its machine, its DLL (in any case) and its import name, or
// its ordinal for an import by ordinal. Each change says why, and whether
// programs linked against the old library can break on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import_record.h"

class CImportStore;

// Where an import's identity puts it among the imports of its DLL.
enum class IdentityClass : unsigned {
  ByOrdinal = 0,
  ByName = 1,
  ByUnknownRule = 2,  // name types 5 to 7: by the symbol, the one name there is
};

struct ImportIdentity {
  IdentityClass kind = IdentityClass::ByName;
  std::uint16_t ordinal = 0;  // for ByOrdinal
  std::string_view name;      // the import name, or the symbol for ByUnknownRule
};

// The identity, besides the machine and the DLL.
ImportIdentity IdentityOf(const ImportRecord& record);

// A DLL name as identities compare it: Windows compares file names in any
// case; only ASCII letters are folded, as the bytes' code page is unknown.
std::string FoldDll(std::string_view dll);

// An identity less its name, packed in 64 bits whose order is the order of
// the changes: the machine, a number for the DLL (its rank among the folded
// DLL names when sorting), the class (imports by ordinal first), the ordinal.
struct PackedIdentity {
  static constexpr int kOrdinalBits = 16;
  static constexpr int kClassBits = 2;
  static constexpr int kDllBits = 30;
  static constexpr int kMachineBits = 16;
  static constexpr int kClassShift = kOrdinalBits;
  static constexpr int kDllShift = kClassShift + kClassBits;
  static constexpr int kMachineShift = kDllShift + kDllBits;
  static_assert(kMachineShift + kMachineBits == 64, "the fields fill the 64 bits");

  static std::uint64_t Pack(std::uint16_t machine, std::uint32_t dll, const ImportIdentity& id) {
    return std::uint64_t{machine} << kMachineShift |
           std::uint64_t{dll & Mask(kDllBits)} << kDllShift |
           std::uint64_t{static_cast<unsigned>(id.kind)} << kClassShift | id.ordinal;
  }
  static std::uint32_t Dll(std::uint64_t packed) {
    return static_cast<std::uint32_t>(packed >> kDllShift & Mask(kDllBits));
  }
  static IdentityClass Class(std::uint64_t packed) {
    return static_cast<IdentityClass>(packed >> kClassShift & Mask(kClassBits));
  }

 private:
  static constexpr std::uint64_t Mask(int bits) { return (std::uint64_t{1} << bits) - 1; }
};

// Picks a hash table's slot for an identity (its packed part and its name).
// Tables compare identities whole; a hash only spreads them.
using IdentityHasher = std::uint64_t (*)(std::uint64_t packed, std::string_view name);

// The hash --diff uses: seeded once a run, so that no library can be made to
// give names that meet in a table.
std::uint64_t SeededIdentityHash(std::uint64_t packed, std::string_view name);

// What else a member says about its import: members of one identity that
// agree in all of it are duplicates. A three-way order.
int CompareVariant(const ImportRecord& a, const ImportRecord& b);

enum class ChangeKind { Removed, Added, Changed };

// Why an import changed; a change may have several reasons. Those up to
// Reason::Type break programs linked against the old library, the rest do not.
enum class Reason : unsigned {
  Removed,
  MovedDll,       // the symbol now comes from another DLL
  ImportName,     // the symbol now imports another name
  NowByOrdinal,   // the symbol was imported by name
  NowByName,      // the symbol was imported by ordinal
  Ordinal,        // the symbol now has another ordinal
  OrdinalSymbol,  // the ordinal now names another symbol
  Symbol,         // the import name is now another symbol's
  Type,           // code, data, const
  Added,
  NameType,  // the same import name by another rule
  DllCase,
  Hint,
  Duplicated,      // one member, now several
  Unduplicated,    // several, now one
  DuplicateCount,  // several, now another number
  Count
};

// A set of reasons: bit n for Reason n.
using Reasons = std::uint32_t;
constexpr Reasons ReasonBit(Reason reason) {
  return Reasons{1} << static_cast<unsigned>(reason);
}
static_assert(static_cast<unsigned>(Reason::Count) <= 32, "the reasons fit their set");
constexpr Reasons kIncompatibleReasons = (ReasonBit(Reason::Type) << 1) - 1;

// The reasons in words, in the order of the enum, joined by ", ".
std::string ReasonWords(Reasons reasons);

struct DiffChange {
  ChangeKind kind = ChangeKind::Changed;
  Reasons reasons = 0;
  const ImportRecord* oldRecord = nullptr;  // null for an added import
  const ImportRecord* newRecord = nullptr;  // null for a removed one

  bool Incompatible() const { return (reasons & kIncompatibleReasons) != 0; }
};

struct ImportDiff {
  // Sorted by the machine, the DLL compared case-insensitively, then imports by
  // ordinal (in number order) before imports by name (byte-wise): the old
  // import's for a change, the import's own for the others.
  std::vector<DiffChange> changes;
  std::uint32_t oldObjects = 0;
  std::uint32_t newObjects = 0;
  // The members of both sides, made again from the stores: the changes point
  // into them, and into the stores' names.
  std::vector<ImportRecord> oldRecords;
  std::vector<ImportRecord> newRecords;
};

ImportDiff CompareImports(const CImportStore& oldSide, const CImportStore& newSide,
                          IdentityHasher hash = SeededIdentityHash);
