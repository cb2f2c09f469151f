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

// A number drawn once a run, to seed the hashes of names: a library cannot be
// made to give names that meet in a hash table, nor the same fingerprint.
std::uint64_t RunSeed();

// MurmurHash3's finisher: every input bit moves every output bit.
std::uint64_t FinishHash(std::uint64_t value);

enum class ChangeKind { Removed, Added, Changed };

// Why an import changed; a change may have several reasons. Those up to
// kReasonType break programs linked against the old library, the rest do not.
enum ChangeReason : std::uint32_t {
  kReasonRemoved = 1u << 0,
  kReasonMovedDll = 1u << 1,       // the symbol now comes from another DLL
  kReasonImportName = 1u << 2,     // the symbol now imports another name
  kReasonNowByOrdinal = 1u << 3,   // the symbol was imported by name
  kReasonNowByName = 1u << 4,      // the symbol was imported by ordinal
  kReasonOrdinal = 1u << 5,        // the symbol now has another ordinal
  kReasonOrdinalSymbol = 1u << 6,  // the ordinal now names another symbol
  kReasonSymbol = 1u << 7,         // the import name is now another symbol's
  kReasonType = 1u << 8,           // code, data, const
  kReasonAdded = 1u << 9,
  kReasonNameType = 1u << 10,  // the same import name by another rule
  kReasonDllCase = 1u << 11,
  kReasonHint = 1u << 12,
  kReasonDuplicated = 1u << 13,      // one member, now several
  kReasonUnduplicated = 1u << 14,    // several, now one
  kReasonDuplicateCount = 1u << 15,  // several, now another number
};
constexpr std::uint32_t kIncompatibleReasons = (kReasonType << 1) - 1;

// The reasons in words, in the order of the bits, joined by ", ".
std::string ReasonWords(std::uint32_t reasons);

struct DiffChange {
  ChangeKind kind = ChangeKind::Changed;
  std::uint32_t reasons = 0;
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
};

// The records the changes point to stay in the stores.
ImportDiff CompareImports(const CImportStore& oldSide, const CImportStore& newSide);
