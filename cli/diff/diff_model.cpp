#include "diff_model.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>

#include "ascii_case.h"
#include "import_store.h"

namespace {

constexpr unsigned kByOrdinal = static_cast<unsigned>(IdentityClass::ByOrdinal);

// An import with its identity packed for sorting: the machine, the rank of
// its DLL among all DLLs of both sides folded to lower case, its class and its
// ordinal, then `name` (the import name, or the symbol for a name type with no rule).
struct Keyed {
  std::uint64_t prefix = 0;
  std::string_view name;
  const ImportRecord* record = nullptr;
  std::uint32_t entries = 1;  // of the member table that name the member

  unsigned Class() const { return static_cast<unsigned>(prefix >> 16) & 3u; }
  std::uint32_t DllRank() const { return static_cast<std::uint32_t>(prefix >> 18) & 0x3fffffffu; }
};

int CompareBytes(std::string_view a, std::string_view b) {
  const int order = a.compare(b);  // char_traits<char>::compare is memcmp: unsigned bytes
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <class T>
int CompareValues(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int CompareIdentity(const Keyed& a, const Keyed& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  return CompareBytes(a.name, b.name);
}

// What else a member says about the import: members that agree in all of it
// are duplicates. CSieve's fingerprint of a variant covers the same fields.
int CompareVariant(const ImportRecord& a, const ImportRecord& b) {
  if (int order = CompareValues(a.type, b.type)) return order;
  if (int order = CompareValues(a.nameType, b.nameType)) return order;
  if (int order = CompareValues(a.ordinalOrHint, b.ordinalOrHint)) return order;
  if (int order = CompareBytes(a.symbol, b.symbol)) return order;
  if (int order = CompareBytes(a.dll, b.dll)) return order;
  if (a.nameType == coff::kNameExportAs) return CompareBytes(a.exportName, b.exportName);
  return 0;
}

bool SameVariant(const ImportRecord& a, const ImportRecord& b) {
  return CompareVariant(a, b) == 0;
}

// A total order of one side's members: identity, variant, then the position
// in the member table.
int CompareKeyed(const Keyed& a, const Keyed& b) {
  if (int order = CompareIdentity(a, b)) return order;
  if (int order = CompareVariant(*a.record, *b.record)) return order;
  return CompareValues(a.record->index, b.record->index);
}

bool KeyedLess(const Keyed& a, const Keyed& b) {
  return CompareKeyed(a, b) < 0;
}

// The folded DLL names of both sides, sorted: a DLL's rank is its place here.
std::vector<std::string> FoldedDlls(const CImportStore& oldSide, const CImportStore& newSide) {
  std::vector<std::string> folded;
  for (const CImportStore* side : {&oldSide, &newSide})
    for (std::string_view dll : side->Dlls()) folded.push_back(FoldDll(dll));
  std::sort(folded.begin(), folded.end());
  folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
  return folded;
}

// A hash of an identity, a word of the name at a time, seeded.
std::uint64_t IdentityHash(const Keyed& key) {
  constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15u;
  static const std::uint64_t seed = RunSeed();
  std::uint64_t hash = (seed ^ key.prefix ^ key.name.size()) * kMix;
  const char* at = key.name.data();
  std::size_t left = key.name.size();
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  if (left > 0) std::memcpy(&tail, at, left);  // an empty name has no bytes to point at
  return FinishHash((hash ^ tail) * kMix);
}

std::vector<Keyed> KeyedImports(const CImportStore& side, const std::vector<std::string>& dlls) {
  std::vector<std::uint64_t> rankOf;
  for (std::string_view dll : side.Dlls()) {
    const std::string folded = FoldDll(dll);
    rankOf.push_back(static_cast<std::uint64_t>(std::lower_bound(dlls.begin(), dlls.end(), folded) -
                                                dlls.begin()));
  }
  const std::vector<ImportRecord>& imports = side.Imports();
  std::vector<Keyed> keyed(imports.size());
  for (std::size_t i = 0; i < imports.size(); ++i) {
    const ImportRecord& record = imports[i];
    Keyed& key = keyed[i];
    key.record = &record;
    key.entries = side.EntriesOf(i);
    const ImportIdentity identity = IdentityOf(record);
    key.name = identity.name;
    const std::uint64_t identityClass = static_cast<unsigned>(identity.kind);
    const std::uint64_t ordinal = identity.ordinal;
    key.prefix = std::uint64_t{record.machine} << 48 | rankOf[side.DllOf(i)] << 18 |
                 identityClass << 16 | ordinal;
  }
  return keyed;
}

// One side's members grouped by identity, in member-table order: a hash table
// of the first member of each identity, and a chain to the next of the same.
// Sorting every member would cost more than reading them.
class CIdentityIndex {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  explicit CIdentityIndex(const std::vector<Keyed>& keys)
      : m_keys(keys), m_next(keys.size(), kNone) {
    std::size_t slots = 16;
    while (slots < keys.size() * 2) slots *= 2;
    m_slots.assign(slots, kNone);
    m_hashes.resize(keys.size());
    std::vector<std::uint32_t> last(keys.size(), kNone);  // of each first member's chain
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      m_hashes[i] = IdentityHash(keys[i]);
      std::uint32_t& slot = Slot(keys[i], m_hashes[i]);
      if (slot == kNone) {
        slot = i;
        last[i] = i;
        m_firsts.push_back(i);
      } else {
        m_next[last[slot]] = i;
        last[slot] = i;
      }
    }
  }

  // The first member of each identity, in member-table order.
  const std::vector<std::uint32_t>& Firsts() const { return m_firsts; }
  std::uint32_t Next(std::uint32_t member) const { return m_next[member]; }
  // The first member of the identity of `key` (from either side), or kNone.
  std::uint32_t Find(const Keyed& key, std::uint64_t hash) const {
    return const_cast<CIdentityIndex*>(this)->Slot(key, hash);
  }
  std::uint64_t Hash(std::uint32_t member) const { return m_hashes[member]; }

 private:
  std::uint32_t& Slot(const Keyed& key, std::uint64_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = m_slots[at];
      if (slot == kNone) return slot;
      if (m_hashes[slot] == hash && CompareIdentity(m_keys[slot], key) == 0) return slot;
    }
  }

  const std::vector<Keyed>& m_keys;
  std::vector<std::uint32_t> m_slots;
  std::vector<std::uint64_t> m_hashes;
  std::vector<std::uint32_t> m_next;
  std::vector<std::uint32_t> m_firsts;
};

// Members of one identity on one side, with duplicates counted once.
struct Variant {
  const Keyed* shown;
  std::uint32_t count;
};

// `members` are one identity's, sorted.
// The last of duplicates in member-table order stands for them all (CSieve
// leaves the first new one out).
void CollapseVariants(const std::vector<const Keyed*>& members, std::vector<Variant>& variants) {
  variants.clear();
  for (const Keyed* member : members) {
    if (!variants.empty() && SameVariant(*variants.back().shown->record, *member->record)) {
      variants.back().count += member->entries;
      variants.back().shown = member;
    } else {
      variants.push_back(Variant{member, member->entries});
    }
  }
}

class CComparison {
 public:
  explicit CComparison(ImportDiff& diff) : m_diff(diff) {}

  void Run(const std::vector<Keyed>& oldKeys, const std::vector<Keyed>& newKeys);

 private:
  void Identity();
  void Gather(const std::vector<Keyed>& keys, const CIdentityIndex& index, std::uint32_t first,
              std::vector<const Keyed*>& members);
  void PairBySymbol();
  void Add(ChangeKind kind, std::uint32_t reasons, const Keyed* oldKey, const Keyed* newKey);
  void Pair(const Keyed& oldKey, const Keyed& newKey, bool sameIdentity);
  void Sort();

  ImportDiff& m_diff;
  // The key each change is sorted by, and the other side's, parallel to the changes.
  std::vector<const Keyed*> m_sortKeys;
  std::vector<const Keyed*> m_otherKeys;
  // Members left over after pairing by identity, paired by their symbols next.
  std::vector<const Keyed*> m_oldLeft;
  std::vector<const Keyed*> m_newLeft;
  std::vector<const Keyed*> m_oldMembers;  // of the identity being compared
  std::vector<const Keyed*> m_newMembers;
  std::vector<Variant> m_oldVariants;
  std::vector<Variant> m_newVariants;
};

void CComparison::Add(ChangeKind kind, std::uint32_t reasons, const Keyed* oldKey,
                      const Keyed* newKey) {
  DiffChange change;
  change.kind = kind;
  change.reasons = reasons;
  change.oldRecord = oldKey ? oldKey->record : nullptr;
  change.newRecord = newKey ? newKey->record : nullptr;
  m_diff.changes.push_back(change);
  m_sortKeys.push_back(oldKey ? oldKey : newKey);
  m_otherKeys.push_back(oldKey ? newKey : nullptr);
}

// One import's old and new members, which differ in something.
void CComparison::Pair(const Keyed& oldKey, const Keyed& newKey, bool sameIdentity) {
  const ImportRecord& was = *oldKey.record;
  const ImportRecord& now = *newKey.record;
  std::uint32_t reasons = 0;
  if (!sameIdentity) {
    if (oldKey.DllRank() != newKey.DllRank())
      reasons |= kReasonMovedDll;
    else if (oldKey.Class() == kByOrdinal && newKey.Class() == kByOrdinal)
      reasons |= kReasonOrdinal;
    else if (oldKey.Class() == kByOrdinal)
      reasons |= kReasonNowByName;
    else if (newKey.Class() == kByOrdinal)
      reasons |= kReasonNowByOrdinal;
    else
      reasons |= kReasonImportName;
  }
  if (was.type != now.type) reasons |= kReasonType;
  if (sameIdentity) {
    if (was.symbol != now.symbol)
      reasons |= oldKey.Class() == kByOrdinal ? kReasonOrdinalSymbol : kReasonSymbol;
    if (was.nameType != now.nameType) reasons |= kReasonNameType;
    if (oldKey.Class() != kByOrdinal && was.ordinalOrHint != now.ordinalOrHint)
      reasons |= kReasonHint;
  }
  if (oldKey.DllRank() == newKey.DllRank() && was.dll != now.dll) reasons |= kReasonDllCase;
  Add(ChangeKind::Changed, reasons, &oldKey, &newKey);
}

// The members of one identity on both sides. Variants on both sides are the
// same import, reported once where their number of duplicates changed; the
// rest are paired, first those with the same symbol, then in order, and what
// is left over may yet be the same symbol under another identity.
void CComparison::Identity() {
  CollapseVariants(m_oldMembers, m_oldVariants);
  CollapseVariants(m_newMembers, m_newVariants);
  std::vector<const Keyed*> oldOnly;
  std::vector<const Keyed*> newOnly;
  std::size_t o = 0;
  std::size_t n = 0;
  while (o < m_oldVariants.size() || n < m_newVariants.size()) {
    int order = o == m_oldVariants.size()   ? 1
                : n == m_newVariants.size() ? -1
                                            : CompareVariant(*m_oldVariants[o].shown->record,
                                                             *m_newVariants[n].shown->record);
    if (order < 0) {
      oldOnly.push_back(m_oldVariants[o++].shown);
    } else if (order > 0) {
      newOnly.push_back(m_newVariants[n++].shown);
    } else {
      const Variant& was = m_oldVariants[o++];
      const Variant& now = m_newVariants[n++];
      if (was.count != now.count) {
        const std::uint32_t reason = was.count == 1   ? kReasonDuplicated
                                     : now.count == 1 ? kReasonUnduplicated
                                                      : kReasonDuplicateCount;
        Add(ChangeKind::Changed, reason, was.shown, now.shown);
      }
    }
  }
  if (oldOnly.empty() || newOnly.empty()) {
    m_oldLeft.insert(m_oldLeft.end(), oldOnly.begin(), oldOnly.end());
    m_newLeft.insert(m_newLeft.end(), newOnly.begin(), newOnly.end());
    return;
  }
  const auto bySymbol = [](const Keyed* a, const Keyed* b) {
    return CompareBytes(a->record->symbol, b->record->symbol) < 0;
  };
  std::stable_sort(oldOnly.begin(), oldOnly.end(), bySymbol);
  std::stable_sort(newOnly.begin(), newOnly.end(), bySymbol);
  std::vector<const Keyed*> oldRest;
  std::vector<const Keyed*> newRest;
  o = 0;
  n = 0;
  while (o < oldOnly.size() || n < newOnly.size()) {
    int order = o == oldOnly.size() ? 1
                : n == newOnly.size()
                    ? -1
                    : CompareBytes(oldOnly[o]->record->symbol, newOnly[n]->record->symbol);
    if (order < 0)
      oldRest.push_back(oldOnly[o++]);
    else if (order > 0)
      newRest.push_back(newOnly[n++]);
    else
      Pair(*oldOnly[o++], *newOnly[n++], true);
  }
  const std::size_t paired = std::min(oldRest.size(), newRest.size());
  for (std::size_t i = 0; i < paired; ++i) Pair(*oldRest[i], *newRest[i], true);
  m_oldLeft.insert(m_oldLeft.end(), oldRest.begin() + paired, oldRest.end());
  m_newLeft.insert(m_newLeft.end(), newRest.begin() + paired, newRest.end());
}

// An import gone from its identity and one new under another, with the same
// machine and symbol, are one import that the loader now finds elsewhere.
void CComparison::PairBySymbol() {
  const auto compare = [](const Keyed* a, const Keyed* b) {
    if (a->record->machine != b->record->machine)
      return a->record->machine < b->record->machine ? -1 : 1;
    return CompareBytes(a->record->symbol, b->record->symbol);
  };
  const auto less = [&](const Keyed* a, const Keyed* b) {
    if (int order = compare(a, b)) return order < 0;
    return KeyedLess(*a, *b);
  };
  std::sort(m_oldLeft.begin(), m_oldLeft.end(), less);
  std::sort(m_newLeft.begin(), m_newLeft.end(), less);
  std::size_t o = 0;
  std::size_t n = 0;
  while (o < m_oldLeft.size() || n < m_newLeft.size()) {
    int order = o == m_oldLeft.size()   ? 1
                : n == m_newLeft.size() ? -1
                                        : compare(m_oldLeft[o], m_newLeft[n]);
    if (order < 0)
      Add(ChangeKind::Removed, kReasonRemoved, m_oldLeft[o++], nullptr);
    else if (order > 0)
      Add(ChangeKind::Added, kReasonAdded, nullptr, m_newLeft[n++]);
    else
      Pair(*m_oldLeft[o++], *m_newLeft[n++], false);
  }
}

void CComparison::Gather(const std::vector<Keyed>& keys, const CIdentityIndex& index,
                         std::uint32_t first, std::vector<const Keyed*>& members) {
  members.clear();
  if (first == CIdentityIndex::kNone) return;
  for (std::uint32_t at = first; at != CIdentityIndex::kNone; at = index.Next(at))
    members.push_back(&keys[at]);
  if (members.size() > 1)
    std::sort(members.begin(), members.end(),
              [](const Keyed* a, const Keyed* b) { return KeyedLess(*a, *b); });
}

void CComparison::Run(const std::vector<Keyed>& oldKeys, const std::vector<Keyed>& newKeys) {
  const CIdentityIndex oldIndex(oldKeys);
  const CIdentityIndex newIndex(newKeys);
  std::vector<bool> newSeen(newKeys.size(), false);
  for (std::uint32_t oldFirst : oldIndex.Firsts()) {
    const std::uint32_t newFirst = newIndex.Find(oldKeys[oldFirst], oldIndex.Hash(oldFirst));
    if (newFirst != CIdentityIndex::kNone) newSeen[newFirst] = true;
    // Most imports are one member on each side, and the same.
    if (newFirst != CIdentityIndex::kNone && oldIndex.Next(oldFirst) == CIdentityIndex::kNone &&
        newIndex.Next(newFirst) == CIdentityIndex::kNone && oldKeys[oldFirst].entries == 1 &&
        newKeys[newFirst].entries == 1 &&
        SameVariant(*oldKeys[oldFirst].record, *newKeys[newFirst].record))
      continue;
    Gather(oldKeys, oldIndex, oldFirst, m_oldMembers);
    Gather(newKeys, newIndex, newFirst, m_newMembers);
    Identity();
  }
  for (std::uint32_t newFirst : newIndex.Firsts()) {
    if (newSeen[newFirst]) continue;
    m_oldMembers.clear();
    Gather(newKeys, newIndex, newFirst, m_newMembers);
    Identity();
  }
  PairBySymbol();
  Sort();
}

void CComparison::Sort() {
  std::vector<std::uint32_t> order(m_diff.changes.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // By the sort key, then the other side's member (none first); keys of the
  // two sides that tie are told apart by their side, old first.
  const auto compare = [&](std::uint32_t a, std::uint32_t b) {
    if (int byKey = CompareKeyed(*m_sortKeys[a], *m_sortKeys[b])) return byKey;
    const bool oldA = m_diff.changes[a].oldRecord != nullptr;
    const bool oldB = m_diff.changes[b].oldRecord != nullptr;
    if (oldA != oldB) return oldA ? -1 : 1;
    const Keyed* otherA = m_otherKeys[a];
    const Keyed* otherB = m_otherKeys[b];
    if (!otherA || !otherB) return otherA ? 1 : otherB ? -1 : 0;
    return CompareKeyed(*otherA, *otherB);
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int byChange = compare(a, b);
    return byChange != 0 ? byChange < 0 : a < b;
  });
  std::vector<DiffChange> sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i : order) sorted.push_back(m_diff.changes[i]);
  m_diff.changes.swap(sorted);
}

}  // namespace

std::uint64_t FinishHash(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53u;
  return value ^ value >> 33;
}

std::uint64_t RunSeed() {
  static const std::uint64_t seed = [] {
    std::uint64_t drawn = 0;
    try {
      std::random_device device;
      drawn = std::uint64_t{device()} << 32 | device();
    } catch (...) {
    }
    drawn ^=
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    drawn ^= reinterpret_cast<std::uintptr_t>(&drawn);
    return FinishHash(drawn);
  }();
  return seed;
}

ImportIdentity IdentityOf(const ImportRecord& record) {
  ImportIdentity identity;
  if (record.nameType == coff::kNameOrdinal) {
    identity.kind = IdentityClass::ByOrdinal;
    identity.ordinal = record.ordinalOrHint;
  } else if (!ImportNameOf(record, identity.name)) {
    identity.kind = IdentityClass::ByUnknownRule;
    identity.name = record.symbol;
  }
  return identity;
}

std::string FoldDll(std::string_view dll) {
  return FoldAscii(dll);
}

std::string ReasonWords(std::uint32_t reasons) {
  static const char* const kWords[] = {
      "removed",
      "moved to another DLL",
      "import name changed",
      "now imported by ordinal",
      "now imported by name",
      "ordinal changed",
      "ordinal names another symbol",
      "symbol changed",
      "type changed",
      "added",
      "name type changed",
      "DLL case changed",
      "hint changed",
      "duplicated",
      "no longer duplicated",
      "duplicate count changed",
  };
  std::string words;
  for (std::size_t bit = 0; bit < std::size(kWords); ++bit) {
    if ((reasons & (1u << bit)) == 0) continue;
    if (!words.empty()) words += ", ";
    words += kWords[bit];
  }
  return words;
}

ImportDiff CompareImports(const CImportStore& oldSide, const CImportStore& newSide) {
  ImportDiff diff;
  diff.oldObjects = oldSide.ObjectCount();
  diff.newObjects = newSide.ObjectCount();
  const std::vector<std::string> dlls = FoldedDlls(oldSide, newSide);
  const std::vector<Keyed> oldKeys = KeyedImports(oldSide, dlls);
  const std::vector<Keyed> newKeys = KeyedImports(newSide, dlls);
  CComparison comparison(diff);
  comparison.Run(oldKeys, newKeys);
  return diff;
}
