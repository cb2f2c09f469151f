#include "diff/diff_model.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <random>
#include <string_view>

#include "diff/import_store.h"
#include "diff/merge_join.h"
#include "shared/ascii_case.h"

namespace {

// A member of one side with its identity: the packed part (its DLL number the
// DLL's rank among the folded DLL names of both sides) and the name.
struct IdentifiedMember {
  std::uint64_t packed = 0;
  std::string_view name;
  const ImportRecord* record = nullptr;
  std::uint32_t entries = 1;  // of the member table that name the member

  IdentityClass Class() const { return PackedIdentity::Class(packed); }
  std::uint32_t DllRank() const { return PackedIdentity::Dll(packed); }
};

int CompareBytes(std::string_view a, std::string_view b) {
  const int order = a.compare(b);  // char_traits<char>::compare is memcmp: unsigned bytes
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <class T>
int CompareValues(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int CompareIdentity(const IdentifiedMember& a, const IdentifiedMember& b) {
  if (int order = CompareValues(a.packed, b.packed)) return order;
  return CompareBytes(a.name, b.name);
}

bool SameVariant(const ImportRecord& a, const ImportRecord& b) {
  return CompareVariant(a, b) == 0;
}

// A total order of one side's members: identity, variant, then the position
// in the member table.
int CompareMembers(const IdentifiedMember& a, const IdentifiedMember& b) {
  if (int order = CompareIdentity(a, b)) return order;
  if (int order = CompareVariant(*a.record, *b.record)) return order;
  return CompareValues(a.record->index, b.record->index);
}

bool MemberLess(const IdentifiedMember& a, const IdentifiedMember& b) {
  return CompareMembers(a, b) < 0;
}

int CompareSymbols(const IdentifiedMember* a, const IdentifiedMember* b) {
  return CompareBytes(a->record->symbol, b->record->symbol);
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

// The side's members made again into `records`, each with its identity.
std::vector<IdentifiedMember> IdentifiedImports(const CImportStore& side,
                                                const std::vector<std::string>& dlls,
                                                std::vector<ImportRecord>& records) {
  std::vector<std::uint32_t> rankOf;
  for (std::string_view dll : side.Dlls()) {
    const std::string folded = FoldDll(dll);
    rankOf.push_back(static_cast<std::uint32_t>(std::lower_bound(dlls.begin(), dlls.end(), folded) -
                                                dlls.begin()));
  }
  records.resize(side.ImportCount());
  std::vector<IdentifiedMember> members(side.ImportCount());
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    const ImportRecord& record = records[i] = side.Import(i);
    IdentifiedMember& member = members[i];
    member.record = &record;
    member.entries = side.EntriesOf(i);
    const ImportIdentity identity = IdentityOf(record);
    member.name = identity.name;
    member.packed = PackedIdentity::Pack(record.machine, rankOf[side.DllOf(i)], identity);
  }
  return members;
}

// One side's members grouped by identity, in member-table order: a hash table
// of the first member of each identity, and a chain to the next of the same.
// Sorting every member would cost more than reading them.
class CIdentityIndex {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  CIdentityIndex(const std::vector<IdentifiedMember>& members, IdentityHasher hash)
      : m_members(members), m_hash(hash), m_next(members.size(), kNone) {
    std::size_t slots = 16;
    while (slots < members.size() * 2) slots *= 2;
    m_slots.assign(slots, kNone);
    m_hashes.resize(members.size());
    std::vector<std::uint32_t> last(members.size(), kNone);  // of each first member's chain
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      m_hashes[i] = m_hash(members[i].packed, members[i].name);
      std::uint32_t& slot = Slot(members[i], m_hashes[i]);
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
  // The first member of the identity of `member` (from either side), or kNone.
  std::uint32_t Find(const IdentifiedMember& member) const {
    return const_cast<CIdentityIndex*>(this)->Slot(member, m_hash(member.packed, member.name));
  }

 private:
  std::uint32_t& Slot(const IdentifiedMember& member, std::uint64_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = m_slots[at];
      if (slot == kNone) return slot;
      if (m_hashes[slot] == hash && CompareIdentity(m_members[slot], member) == 0) return slot;
    }
  }

  const std::vector<IdentifiedMember>& m_members;
  IdentityHasher m_hash;
  std::vector<std::uint32_t> m_slots;
  std::vector<std::uint64_t> m_hashes;
  std::vector<std::uint32_t> m_next;
  std::vector<std::uint32_t> m_firsts;
};

// Members of one identity on one side, with duplicates counted once.
struct Variant {
  const IdentifiedMember* shown;
  std::uint32_t count;
};

// `members` are one identity's, sorted. The last of duplicates in member-table
// order stands for them all.
void CollapseVariants(const std::vector<const IdentifiedMember*>& members,
                      std::vector<Variant>& variants) {
  variants.clear();
  for (const IdentifiedMember* member : members) {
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
  CComparison(ImportDiff& diff, IdentityHasher hash) : m_diff(diff), m_hash(hash) {}

  void Run(const std::vector<IdentifiedMember>& oldMembers,
           const std::vector<IdentifiedMember>& newMembers);

 private:
  using Members = std::vector<const IdentifiedMember*>;

  void Identity();
  void Gather(const std::vector<IdentifiedMember>& members, const CIdentityIndex& index,
              std::uint32_t first, Members& gathered);
  void PairBySymbol();
  void Add(ChangeKind kind, Reasons reasons, const IdentifiedMember* oldMember,
           const IdentifiedMember* newMember);
  void Pair(const IdentifiedMember& oldMember, const IdentifiedMember& newMember,
            bool sameIdentity);
  void Sort();

  ImportDiff& m_diff;
  IdentityHasher m_hash;
  // The member each change is sorted by, and the other side's, parallel to the changes.
  Members m_sortMembers;
  Members m_otherMembers;
  // Members left over after pairing by identity, paired by their symbols next.
  Members m_oldLeft;
  Members m_newLeft;
  Members m_oldGathered;  // of the identity being compared
  Members m_newGathered;
  std::vector<Variant> m_oldVariants;
  std::vector<Variant> m_newVariants;
};

void CComparison::Add(ChangeKind kind, Reasons reasons, const IdentifiedMember* oldMember,
                      const IdentifiedMember* newMember) {
  DiffChange change;
  change.kind = kind;
  change.reasons = reasons;
  change.oldRecord = oldMember ? oldMember->record : nullptr;
  change.newRecord = newMember ? newMember->record : nullptr;
  m_diff.changes.push_back(change);
  m_sortMembers.push_back(oldMember ? oldMember : newMember);
  m_otherMembers.push_back(oldMember ? newMember : nullptr);
}

// One import's old and new members, which differ in something.
void CComparison::Pair(const IdentifiedMember& oldMember, const IdentifiedMember& newMember,
                       bool sameIdentity) {
  const ImportRecord& was = *oldMember.record;
  const ImportRecord& now = *newMember.record;
  const bool oldByOrdinal = oldMember.Class() == IdentityClass::ByOrdinal;
  const bool newByOrdinal = newMember.Class() == IdentityClass::ByOrdinal;
  Reasons reasons = 0;
  if (!sameIdentity) {
    if (oldMember.DllRank() != newMember.DllRank())
      reasons |= ReasonBit(Reason::MovedDll);
    else if (oldByOrdinal && newByOrdinal)
      reasons |= ReasonBit(Reason::Ordinal);
    else if (oldByOrdinal)
      reasons |= ReasonBit(Reason::NowByName);
    else if (newByOrdinal)
      reasons |= ReasonBit(Reason::NowByOrdinal);
    else
      reasons |= ReasonBit(Reason::ImportName);
  }
  if (was.type != now.type) reasons |= ReasonBit(Reason::Type);
  if (sameIdentity) {
    if (was.symbol != now.symbol)
      reasons |= ReasonBit(oldByOrdinal ? Reason::OrdinalSymbol : Reason::Symbol);
    if (was.nameType != now.nameType) reasons |= ReasonBit(Reason::NameType);
    if (!oldByOrdinal && was.ordinalOrHint != now.ordinalOrHint) reasons |= ReasonBit(Reason::Hint);
  }
  if (oldMember.DllRank() == newMember.DllRank() && was.dll != now.dll)
    reasons |= ReasonBit(Reason::DllCase);
  Add(ChangeKind::Changed, reasons, &oldMember, &newMember);
}

// The members of one identity on both sides. Variants on both sides are the
// same import, reported once where their number of duplicates changed; the
// rest are paired, first those with the same symbol, then in order, and what
// is left over may yet be the same symbol under another identity.
void CComparison::Identity() {
  CollapseVariants(m_oldGathered, m_oldVariants);
  CollapseVariants(m_newGathered, m_newVariants);
  Members oldOnly;
  Members newOnly;
  MergeJoin(
      m_oldVariants, m_newVariants,
      [](const Variant& a, const Variant& b) {
        return CompareVariant(*a.shown->record, *b.shown->record);
      },
      [&](const Variant& was) { oldOnly.push_back(was.shown); },
      [&](const Variant& now) { newOnly.push_back(now.shown); },
      [&](const Variant& was, const Variant& now) {
        if (was.count == now.count) return;
        const Reason reason = was.count == 1   ? Reason::Duplicated
                              : now.count == 1 ? Reason::Unduplicated
                                               : Reason::DuplicateCount;
        Add(ChangeKind::Changed, ReasonBit(reason), was.shown, now.shown);
      });
  if (oldOnly.empty() || newOnly.empty()) {
    m_oldLeft.insert(m_oldLeft.end(), oldOnly.begin(), oldOnly.end());
    m_newLeft.insert(m_newLeft.end(), newOnly.begin(), newOnly.end());
    return;
  }
  const auto bySymbol = [](const IdentifiedMember* a, const IdentifiedMember* b) {
    return CompareSymbols(a, b) < 0;
  };
  std::stable_sort(oldOnly.begin(), oldOnly.end(), bySymbol);
  std::stable_sort(newOnly.begin(), newOnly.end(), bySymbol);
  Members oldRest;
  Members newRest;
  MergeJoin(
      oldOnly, newOnly, CompareSymbols,
      [&](const IdentifiedMember* was) { oldRest.push_back(was); },
      [&](const IdentifiedMember* now) { newRest.push_back(now); },
      [&](const IdentifiedMember* was, const IdentifiedMember* now) { Pair(*was, *now, true); });
  const std::size_t paired = std::min(oldRest.size(), newRest.size());
  for (std::size_t i = 0; i < paired; ++i) Pair(*oldRest[i], *newRest[i], true);
  m_oldLeft.insert(m_oldLeft.end(), oldRest.begin() + paired, oldRest.end());
  m_newLeft.insert(m_newLeft.end(), newRest.begin() + paired, newRest.end());
}

// An import gone from its identity and one new under another, with the same
// machine and symbol, are one import that the loader now finds elsewhere.
void CComparison::PairBySymbol() {
  const auto compare = [](const IdentifiedMember* a, const IdentifiedMember* b) {
    if (int order = CompareValues(a->record->machine, b->record->machine)) return order;
    return CompareSymbols(a, b);
  };
  const auto less = [&](const IdentifiedMember* a, const IdentifiedMember* b) {
    if (int order = compare(a, b)) return order < 0;
    return MemberLess(*a, *b);
  };
  std::sort(m_oldLeft.begin(), m_oldLeft.end(), less);
  std::sort(m_newLeft.begin(), m_newLeft.end(), less);
  MergeJoin(
      m_oldLeft, m_newLeft, compare,
      [&](const IdentifiedMember* was) {
        Add(ChangeKind::Removed, ReasonBit(Reason::Removed), was, nullptr);
      },
      [&](const IdentifiedMember* now) {
        Add(ChangeKind::Added, ReasonBit(Reason::Added), nullptr, now);
      },
      [&](const IdentifiedMember* was, const IdentifiedMember* now) { Pair(*was, *now, false); });
}

void CComparison::Gather(const std::vector<IdentifiedMember>& members, const CIdentityIndex& index,
                         std::uint32_t first, Members& gathered) {
  gathered.clear();
  if (first == CIdentityIndex::kNone) return;
  for (std::uint32_t at = first; at != CIdentityIndex::kNone; at = index.Next(at))
    gathered.push_back(&members[at]);
  if (gathered.size() > 1)
    std::sort(
        gathered.begin(), gathered.end(),
        [](const IdentifiedMember* a, const IdentifiedMember* b) { return MemberLess(*a, *b); });
}

void CComparison::Run(const std::vector<IdentifiedMember>& oldMembers,
                      const std::vector<IdentifiedMember>& newMembers) {
  const CIdentityIndex oldIndex(oldMembers, m_hash);
  const CIdentityIndex newIndex(newMembers, m_hash);
  std::vector<bool> newSeen(newMembers.size(), false);
  for (std::uint32_t oldFirst : oldIndex.Firsts()) {
    const std::uint32_t newFirst = newIndex.Find(oldMembers[oldFirst]);
    if (newFirst != CIdentityIndex::kNone) newSeen[newFirst] = true;
    // Most imports are one member on each side, and the same.
    if (newFirst != CIdentityIndex::kNone && oldIndex.Next(oldFirst) == CIdentityIndex::kNone &&
        newIndex.Next(newFirst) == CIdentityIndex::kNone && oldMembers[oldFirst].entries == 1 &&
        newMembers[newFirst].entries == 1 &&
        SameVariant(*oldMembers[oldFirst].record, *newMembers[newFirst].record))
      continue;
    Gather(oldMembers, oldIndex, oldFirst, m_oldGathered);
    Gather(newMembers, newIndex, newFirst, m_newGathered);
    Identity();
  }
  for (std::uint32_t newFirst : newIndex.Firsts()) {
    if (newSeen[newFirst]) continue;
    m_oldGathered.clear();
    Gather(newMembers, newIndex, newFirst, m_newGathered);
    Identity();
  }
  PairBySymbol();
  Sort();
}

void CComparison::Sort() {
  std::vector<std::uint32_t> order(m_diff.changes.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // By the sort member, then the other side's member (none first); members of
  // the two sides that tie are told apart by their side, old first.
  const auto compare = [&](std::uint32_t a, std::uint32_t b) {
    if (int bySort = CompareMembers(*m_sortMembers[a], *m_sortMembers[b])) return bySort;
    const bool oldA = m_diff.changes[a].oldRecord != nullptr;
    const bool oldB = m_diff.changes[b].oldRecord != nullptr;
    if (oldA != oldB) return oldA ? -1 : 1;
    const IdentifiedMember* otherA = m_otherMembers[a];
    const IdentifiedMember* otherB = m_otherMembers[b];
    if (!otherA || !otherB) return otherA ? 1 : otherB ? -1 : 0;
    return CompareMembers(*otherA, *otherB);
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

// MurmurHash3's finisher: every input bit moves every output bit.
std::uint64_t FinishHash(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53u;
  return value ^ value >> 33;
}

// A number drawn once a run.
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

}  // namespace

// A word of the name at a time.
std::uint64_t SeededIdentityHash(std::uint64_t packed, std::string_view name) {
  constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15u;
  static const std::uint64_t seed = RunSeed();
  std::uint64_t hash = (seed ^ packed ^ name.size()) * kMix;
  const char* at = name.data();
  std::size_t left = name.size();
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

int CompareVariant(const ImportRecord& a, const ImportRecord& b) {
  if (int order = CompareValues(a.type, b.type)) return order;
  if (int order = CompareValues(a.nameType, b.nameType)) return order;
  if (int order = CompareValues(a.ordinalOrHint, b.ordinalOrHint)) return order;
  if (int order = CompareBytes(a.symbol, b.symbol)) return order;
  if (int order = CompareBytes(a.dll, b.dll)) return order;
  if (a.nameType == coff::kNameExportAs) return CompareBytes(a.exportName, b.exportName);
  return 0;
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

std::string ReasonWords(Reasons reasons) {
  static constexpr std::string_view kWords[] = {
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
  static_assert(std::size(kWords) == static_cast<std::size_t>(Reason::Count),
                "a word for every reason");
  std::string words;
  for (std::size_t reason = 0; reason < std::size(kWords); ++reason) {
    if ((reasons & ReasonBit(static_cast<Reason>(reason))) == 0) continue;
    if (!words.empty()) words += ", ";
    words += kWords[reason];
  }
  return words;
}

ImportDiff CompareImports(const CImportStore& oldSide, const CImportStore& newSide,
                          IdentityHasher hash) {
  ImportDiff diff;
  diff.oldObjects = oldSide.ObjectCount();
  diff.newObjects = newSide.ObjectCount();
  const std::vector<std::string> dlls = FoldedDlls(oldSide, newSide);
  const std::vector<IdentifiedMember> oldMembers =
      IdentifiedImports(oldSide, dlls, diff.oldRecords);
  const std::vector<IdentifiedMember> newMembers =
      IdentifiedImports(newSide, dlls, diff.newRecords);
  CComparison comparison(diff, hash);
  comparison.Run(oldMembers, newMembers);
  return diff;
}
