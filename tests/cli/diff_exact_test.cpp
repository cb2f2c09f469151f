// --diff answers exactly: on random pairs of libraries, what the sieve keeps
// compared with a hash of two bits (every table slot shared by a quarter of
// the imports) gives what a plain model of the comparison gives, as does
// comparing both libraries whole. The model keeps every member in ordered
// maps and follows the rules the manual (docs/quenlark-dump.md) states, with no hash at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "diff/diff_model.h"
#include "diff/diff_sieve.h"
#include "diff/import_store.h"

namespace {

// The mask leaves 0 to 3, so unrelated imports often share a value and the hash alone cannot tell
// them apart: with packed 0, "f" gives 102 + 1 = 103, which is 3, and "g" gives 0. The test on
// empty() comes first because name[0] on an empty view is undefined.
std::uint64_t TwoBitHash(std::uint64_t packed, std::string_view name) {
  return (packed + name.size() + (name.empty() ? 0 : name[0])) & 3;
}

// One entry of a member table: the member's fields, where it stands, and
// which entry it is. Entries of one member share its offset and fields.
struct Entry {
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::uint16_t machine = 0;
  unsigned type = 0;
  unsigned nameType = 0;
  std::uint16_t ordinalOrHint = 0;
  std::string symbol;
  std::string dll;
  std::string exportName;
};

// The kind is fixed to Import, so the model, the sieve and the stores are all fed import members
// alone. Both sides of a comparison get their records through here, which keeps a difference in
// the results from coming out of the input.
ImportRecord RecordOf(const Entry& entry) {
  ImportRecord record;
  record.index = entry.index;
  record.offset = entry.offset;
  record.kind = MemberKind::Import;
  record.machine = entry.machine;
  record.type = entry.type;
  record.nameType = entry.nameType;
  record.ordinalOrHint = entry.ordinalOrHint;
  record.symbol = entry.symbol;
  record.dll = entry.dll;
  record.exportName = entry.exportName;
  return record;
}

// A change as the test compares them: kind, reasons, and the member-table
// index of the old and the new member shown (-1 for none).
using Change = std::tuple<int, Reasons, std::int64_t, std::int64_t>;

// Comparing text instead of vectors makes a failed assertion print both lists in full. The order
// of the changes is kept, so a right set of changes in the wrong order fails too. An empty list
// gives an empty string.
std::string Describe(const std::vector<Change>& changes) {
  std::ostringstream out;
  for (const Change& change : changes)
    out << "(" << std::get<0>(change) << " " << std::get<1>(change) << " " << std::get<2>(change)
        << " " << std::get<3>(change) << ") ";
  return out.str();
}

// Reduces the diff to plain numbers, so the result holds no pointer to a record. Indices are
// widened to 64 bits before they share a type with -1, which keeps "none" apart from the largest
// 32-bit index.
std::vector<Change> ChangesOf(const ImportDiff& diff) {
  std::vector<Change> changes;
  for (const DiffChange& change : diff.changes) {
    changes.emplace_back(static_cast<int>(change.kind), change.reasons,
                         change.oldRecord ? std::int64_t{change.oldRecord->index} : -1,
                         change.newRecord ? std::int64_t{change.newRecord->index} : -1);
  }
  return changes;
}

// ---------------------------------------------------------------------------
// The plain model.

std::string Lower(std::string text) {
  // Folds ASCII letters alone, whatever the locale: "A.DLL" becomes "a.dll", while bytes outside A
  // to Z stay as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A member: one entry's fields, the index of its last entry, its entries.
struct Member {
  Entry fields;
  std::uint32_t entries = 0;
};

// Machine, folded DLL, class (0 by ordinal, 1 by name, 2 by the symbol),
// ordinal, name: the order of the changes.
using Identity = std::tuple<std::uint16_t, std::string, int, int, std::string>;
using Variant = std::tuple<unsigned, unsigned, int, std::string, std::string, std::string>;

// Two members with equal identities are the same import, however their other fields differ. The
// import name comes from ImportNameOf and is not worked out again here, so the model is
// independent in matching and ordering but not in that rule.
Identity IdentityOfMember(const Member& member) {
  const Entry& e = member.fields;
  const ImportRecord record = RecordOf(e);
  std::string_view importName;
  // An import by ordinal leaves the name empty, so its symbol plays no part: two members with
  // ordinal 2 of one DLL and machine meet even when one is "f" and the other "g".
  if (e.nameType == 0) return {e.machine, Lower(e.dll), 0, e.ordinalOrHint, ""};
  // The name is copied into the tuple while the local record still exists, since a view into it
  // must not outlive this call.
  if (ImportNameOf(record, importName))
    return {e.machine, Lower(e.dll), 1, 0, std::string(importName)};
  return {e.machine, Lower(e.dll), 2, 0, e.symbol};
}

// The variant holds what may differ between members of one identity. The DLL stands here in its
// own case, so "a.dll" and "A.DLL" share an identity but are two variants. The export name counts
// for name type 4 alone and is blanked otherwise.
Variant VariantOf(const Member& member) {
  const Entry& e = member.fields;
  return {e.type,   e.nameType, e.ordinalOrHint,
          e.symbol, e.dll,      e.nameType == 4 ? e.exportName : std::string()};
}

// The index comes last as the tie-breaker. Two members of one table cannot share an index, so
// within a side this is a total order and sorting has one possible result.
auto OrderOf(const Member* member) {
  return std::make_tuple(IdentityOfMember(*member), VariantOf(*member), member->fields.index);
}

// Groups entries by offset, so the members come back in offset order and not in table order.
// Offsets 1000, 1100, 1000 give the member at 1000 two entries and index 2, then the member at
// 1100 one entry and index 1.
std::vector<Member> MembersOf(const std::vector<Entry>& entries) {
  std::map<std::uint64_t, Member> byOffset;
  for (const Entry& entry : entries) {
    Member& member = byOffset[entry.offset];
    // A count of zero marks a member that the map has just made. Later entries of the same member
    // carry the same fields, so the index is all that has to move on.
    if (member.entries == 0) member.fields = entry;
    member.fields.index = entry.index;
    ++member.entries;
  }
  std::vector<Member> members;
  for (const auto& kept : byOffset) members.push_back(kept.second);
  return members;
}

// The pointers lead into the vectors held by Model, which must stay unchanged while changes exist.
// `was` is null for an added member and `now` for a removed one; a changed pair has both.
struct ModelChange {
  ChangeKind kind;
  Reasons reasons;
  const Member* was;
  const Member* now;
};

Reasons PairReasons(const Member& was, const Member& now, bool sameIdentity) {
  const Identity a = IdentityOfMember(was);
  const Identity b = IdentityOfMember(now);
  const bool oldByOrdinal = std::get<2>(a) == 0;
  const bool newByOrdinal = std::get<2>(b) == 0;
  const bool sameDll = std::get<1>(a) == std::get<1>(b);
  Reasons reasons = 0;
  // A pair under two identities gets a single reason for that, and the DLL is asked first: an
  // import that moved from a.dll to b.dll and also went from ordinal to name is reported as
  // MovedDll, without NowByName.
  if (!sameIdentity) {
    if (!sameDll)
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
  if (was.fields.type != now.fields.type) reasons |= ReasonBit(Reason::Type);
  // These fields are compared only within one identity. For an ordinal import the number is part
  // of the identity and cannot differ here, so the hint is checked for the other classes alone.
  if (sameIdentity) {
    if (was.fields.symbol != now.fields.symbol)
      reasons |= ReasonBit(oldByOrdinal ? Reason::OrdinalSymbol : Reason::Symbol);
    if (was.fields.nameType != now.fields.nameType) reasons |= ReasonBit(Reason::NameType);
    if (!oldByOrdinal && was.fields.ordinalOrHint != now.fields.ordinalOrHint)
      reasons |= ReasonBit(Reason::Hint);
  }
  // sameDll compares folded names and this compares them as written, so "a.dll" against "A.DLL"
  // gives DllCase, while "a.dll" against "b.dll" does not.
  if (sameDll && was.fields.dll != now.fields.dll) reasons |= ReasonBit(Reason::DllCase);
  return reasons;
}

std::vector<Change> Model(const std::vector<Entry>& oldEntries,
                          const std::vector<Entry>& newEntries) {
  // Both vectors are complete before a pointer is taken and are not touched again, since
  // everything below refers to members by address.
  const std::vector<Member> olds = MembersOf(oldEntries);
  const std::vector<Member> news = MembersOf(newEntries);
  // Per identity, per variant: the members of each side.
  std::map<Identity, std::map<Variant, std::vector<const Member*>>> sides[2];
  for (const Member& member : olds)
    sides[0][IdentityOfMember(member)][VariantOf(member)].push_back(&member);
  for (const Member& member : news)
    sides[1][IdentityOfMember(member)][VariantOf(member)].push_back(&member);
  // The union of both sides' identities, so that an import found on one side alone is visited too.
  // The loop runs over this set because looking up a missing identity in `sides` inserts an empty
  // entry there.
  std::set<Identity> identities;
  for (const auto& side : sides)
    for (const auto& identity : side) identities.insert(identity.first);

  std::vector<ModelChange> changes;
  std::vector<const Member*> oldLeft;
  std::vector<const Member*> newLeft;
  for (const Identity& identity : identities) {
    // Each variant: its count of entries and the last member, which is shown.
    std::map<Variant, std::pair<std::uint32_t, const Member*>> variants[2];
    for (int side = 0; side < 2; ++side) {
      // Members of one variant at different offsets collapse into one line, and their entries are
      // added up: one member named once and a copy named twice count as 3. The one with the
      // highest index stands for them all.
      for (const auto& variant : sides[side][identity]) {
        std::uint32_t count = 0;
        const Member* shown = nullptr;
        for (const Member* member : variant.second) {
          count += member->entries;
          if (!shown || member->fields.index > shown->fields.index) shown = member;
        }
        variants[side][variant.first] = {count, shown};
      }
    }
    std::vector<const Member*> only[2];
    for (int side = 0; side < 2; ++side) {
      for (const auto& variant : variants[side]) {
        // A variant that both sides have with equal counts is no change and drops out here.
        // Unequal counts are recorded from side 0 alone, or the same change would be listed twice.
        const auto other = variants[1 - side].find(variant.first);
        if (other == variants[1 - side].end()) {
          only[side].push_back(variant.second.second);
        } else if (side == 0 && other->second.first != variant.second.first) {
          const std::uint32_t was = variant.second.first;
          const std::uint32_t now = other->second.first;
          // The counts differ and neither is zero, so the order of the tests decides: 1 to 2 is
          // Duplicated, 3 to 1 is Unduplicated, and 3 to 2 is DuplicateCount.
          const Reason reason = was == 1   ? Reason::Duplicated
                                : now == 1 ? Reason::Unduplicated
                                           : Reason::DuplicateCount;
          changes.push_back({ChangeKind::Changed, ReasonBit(reason), variant.second.second,
                             other->second.second});
        }
      }
    }
    // With unmatched variants on one side at most, nothing can be paired under this identity. They
    // wait for the later pass, which may find the same symbol under another identity.
    if (only[0].empty() || only[1].empty()) {
      oldLeft.insert(oldLeft.end(), only[0].begin(), only[0].end());
      newLeft.insert(newLeft.end(), only[1].begin(), only[1].end());
      continue;
    }
    // First those of one symbol, then the rest in order.
    std::vector<const Member*> rest[2];
    std::map<std::string, std::deque<const Member*>> bySymbol[2];
    for (int side = 0; side < 2; ++side)
      for (const Member* member : only[side])
        bySymbol[side][member->fields.symbol].push_back(member);
    for (auto& symbol : bySymbol[0]) {
      // Indexing may add an empty queue for a symbol the new side lacks. That is harmless, as an
      // empty queue adds nothing to `rest`. The queues keep variant order, so the first of each
      // side meet first.
      std::deque<const Member*>& theirs = bySymbol[1][symbol.first];
      while (!symbol.second.empty() && !theirs.empty()) {
        changes.push_back({ChangeKind::Changed,
                           PairReasons(*symbol.second.front(), *theirs.front(), true),
                           symbol.second.front(), theirs.front()});
        symbol.second.pop_front();
        theirs.pop_front();
      }
    }
    for (int side = 0; side < 2; ++side)
      for (const auto& symbol : bySymbol[side])
        rest[side].insert(rest[side].end(), symbol.second.begin(), symbol.second.end());
    // What has no partner of its own symbol is paired by position. With three left on the old side
    // and one on the new, one pair is made and two old members go on to oldLeft.
    std::size_t paired = std::min(rest[0].size(), rest[1].size());
    for (std::size_t i = 0; i < paired; ++i)
      changes.push_back({ChangeKind::Changed, PairReasons(*rest[0][i], *rest[1][i], true),
                         rest[0][i], rest[1][i]});
    oldLeft.insert(oldLeft.end(), rest[0].begin() + paired, rest[0].end());
    newLeft.insert(newLeft.end(), rest[1].begin() + paired, rest[1].end());
  }

  // What is left: the same machine and symbol under another identity is one import.
  std::map<std::pair<std::uint16_t, std::string>, std::vector<const Member*>> left[2];
  for (const Member* member : oldLeft)
    left[0][{member->fields.machine, member->fields.symbol}].push_back(member);
  for (const Member* member : newLeft)
    left[1][{member->fields.machine, member->fields.symbol}].push_back(member);
  for (int side = 0; side < 2; ++side) {
    for (auto& key : left[side]) {
      std::vector<const Member*>& mine = key.second;
      // The order decides which members meet when several share a machine and symbol, so both
      // sides must be sorted before they are matched by position.
      std::sort(mine.begin(), mine.end(),
                [](const Member* a, const Member* b) { return OrderOf(a) < OrderOf(b); });
      const auto other = left[1 - side].find(key.first);
      // The first `theirs` members have a partner and the rest have none: two old and three new
      // members give two changed pairs, and the third new one is Added.
      const std::size_t theirs = other == left[1 - side].end() ? 0 : other->second.size();
      for (std::size_t i = 0; i < mine.size(); ++i) {
        if (i < theirs) {
          if (side == 0) {
            // The new side's own list is sorted only when the outer loop reaches side 1, so the
            // pairs made from side 0 need a sorted copy.
            std::vector<const Member*> sorted = other->second;
            std::sort(sorted.begin(), sorted.end(),
                      [](const Member* a, const Member* b) { return OrderOf(a) < OrderOf(b); });
            // The identities surely differ here: the pass above leaves members of any one identity
            // on one side at most, so two that meet now cannot have the same one.
            changes.push_back({ChangeKind::Changed, PairReasons(*mine[i], *sorted[i], false),
                               mine[i], sorted[i]});
          }
        } else if (side == 0) {
          changes.push_back({ChangeKind::Removed, ReasonBit(Reason::Removed), mine[i], nullptr});
        } else {
          changes.push_back({ChangeKind::Added, ReasonBit(Reason::Added), nullptr, mine[i]});
        }
      }
    }
  }

  // By the old member (else the new one), old ones first, then by the other side's.
  std::sort(changes.begin(), changes.end(), [](const ModelChange& a, const ModelChange& b) {
    const Member* sortA = a.was ? a.was : a.now;
    const Member* sortB = b.was ? b.was : b.now;
    if (OrderOf(sortA) != OrderOf(sortB)) return OrderOf(sortA) < OrderOf(sortB);
    // An old and a new member can have equal keys, index included, since each table numbers its
    // entries from 0. The change with an old member then goes first.
    if ((a.was != nullptr) != (b.was != nullptr)) return a.was != nullptr;
    const Member* otherA = a.was ? a.now : nullptr;
    const Member* otherB = b.was ? b.now : nullptr;
    // Additions have no other side and compare as equal here; the comparison must answer false for
    // them both ways, or std::sort would have no valid ordering to work with.
    if (!otherA || !otherB) return otherB != nullptr && otherA == nullptr;
    return OrderOf(otherA) < OrderOf(otherB);
  });
  std::vector<Change> result;
  for (const ModelChange& change : changes) {
    result.emplace_back(static_cast<int>(change.kind), change.reasons,
                        change.was ? std::int64_t{change.was->fields.index} : -1,
                        change.now ? std::int64_t{change.now->fields.index} : -1);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Random pairs: few names, DLLs and values, so that imports meet, collide,
// repeat and move.

class CPairMaker {
 public:
  // A fixed seed gives the same pairs on each run with one standard library. How
  // uniform_int_distribution turns the engine's numbers into values is left to the library, so the
  // pairs may differ under another.
  explicit CPairMaker(std::uint32_t seed) : m_random(seed) {}

  Entry Fresh() {
    static const char* const kSymbols[] = {"f",    "g",   "_f",        "_g@4",
                                           "@f@8", "f@4", "?f@@YAXXZ", "_f@8"};
    static const char* const kDlls[] = {"a.dll", "A.DLL", "b.dll"};
    static const char* const kExports[] = {"f", "g", ""};
    Entry entry;
    // With two machines, eight symbols and three DLL spellings, two of which fold together, 24
    // members collide often. Longer lists here would make repeats and moves rarer and weaken the
    // test.
    entry.machine = Pick(2) ? 0x14c : 0x8664;
    entry.type = Pick(3);
    entry.nameType = Pick(6);
    entry.ordinalOrHint = static_cast<std::uint16_t>(Pick(3));
    entry.symbol = kSymbols[Pick(std::size(kSymbols))];
    entry.dll = kDlls[Pick(std::size(kDlls))];
    if (entry.nameType == 4) entry.exportName = kExports[Pick(std::size(kExports))];
    return entry;
  }

  // One field of the entry made another.
  void Change(Entry& entry) {
    // The new value is drawn from the same short lists and may equal the old one, so a "changed"
    // member can come out as it was.
    const Entry other = Fresh();
    switch (Pick(6)) {
      case 0:
        entry.machine = other.machine;
        break;
      case 1:
        entry.type = other.type;
        break;
      case 2:
        // The name type and export name move together, so that an export name accompanies type 4
        // alone, as in Fresh.
        entry.nameType = other.nameType;
        entry.exportName = other.exportName;
        break;
      case 3:
        entry.ordinalOrHint = other.ordinalOrHint;
        break;
      case 4:
        entry.symbol = other.symbol;
        break;
      default:
        entry.dll = other.dll;
        break;
    }
  }

  // A member table of `members`, in order, some of them named twice.
  std::vector<Entry> Table(std::vector<Entry> members) {
    std::vector<Entry> table;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // The offset follows from the position, so a member that Make pushed twice becomes two
      // members with equal fields. That is another kind of repeat than the one below.
      members[i].offset = 1000 + 100 * i;
      table.push_back(members[i]);
      // About one time in twelve, an entry already in the table is named again. The copy keeps its
      // offset and so counts as another entry of that member.
      if (Pick(12) == 0 && !table.empty()) table.push_back(table[Pick(table.size())]);
    }
    // Indices are given once the table is complete, because a repeated entry was copied with its
    // original's fields and needs an index of its own.
    for (std::uint32_t i = 0; i < table.size(); ++i) table[i].index = i;
    return table;
  }

  void Make(std::vector<Entry>& olds, std::vector<Entry>& news) {
    std::vector<Entry> oldMembers;
    const unsigned count = Pick(24);
    for (unsigned i = 0; i < count; ++i) oldMembers.push_back(Fresh());
    std::vector<Entry> newMembers;
    for (const Entry& member : oldMembers) {
      // Of ten draws one removes the member, two change a field, one doubles it and six keep it.
      // Most imports thus stay equal, with changes scattered among them. A count of 0 skips the
      // loop and leaves both tables empty.
      switch (Pick(10)) {
        case 0:
          break;  // removed
        case 1:
        case 2: {
          Entry changed = member;
          Change(changed);
          newMembers.push_back(changed);
          break;
        }
        case 3:
          newMembers.push_back(member);
          newMembers.push_back(member);  // duplicated
          break;
        default:
          newMembers.push_back(member);
          break;
      }
      if (Pick(8) == 0) newMembers.push_back(Fresh());
    }
    if (Pick(4) == 0) std::shuffle(newMembers.begin(), newMembers.end(), m_random);
    olds = Table(oldMembers);
    news = Table(newMembers);
  }

 private:
  // `below` must be at least 1: for 0 the upper bound would wrap round to the largest size_t. The
  // callers pass constants, array sizes or the size of a table that has just been added to.
  unsigned Pick(std::size_t below) {
    return static_cast<unsigned>(
        std::uniform_int_distribution<std::size_t>(0, below - 1)(m_random));
  }

  std::mt19937 m_random;
};

std::vector<Change> Sifted(const std::vector<Entry>& olds, const std::vector<Entry>& news,
                           IdentityHasher hash) {
  CSieve sieve(hash);
  // The order of the steps matters: the whole old side goes in first, then the new side through
  // the sink that New returns, and the rest of the old side is asked for last.
  for (const Entry& entry : olds) sieve.Old().OnImportRecord(RecordOf(entry));
  CImportStore newKept;
  ImportRecordSink& newReading = sieve.New(newKept);
  for (const Entry& entry : news) newReading.OnImportRecord(RecordOf(entry));
  CImportStore oldKept;
  sieve.KeepOldRest(oldKept);
  // Both stores are still alive while ChangesOf reads the records, and what it returns no longer
  // needs them.
  return ChangesOf(CompareImports(oldKept, newKept, hash));
}

// The same comparison without the sieve. When this agrees with the model and Sifted does not, look
// in the sieve; when both are wrong in the same way, look in CompareImports.
std::vector<Change> Whole(const std::vector<Entry>& olds, const std::vector<Entry>& news,
                          IdentityHasher hash) {
  CImportStore oldSide;
  CImportStore newSide;
  for (const Entry& entry : olds) oldSide.OnImportRecord(RecordOf(entry));
  for (const Entry& entry : news) newSide.OnImportRecord(RecordOf(entry));
  return ChangesOf(CompareImports(oldSide, newSide, hash));
}

TEST(DiffExact, SieveWithAWeakHashGivesThePlainModelsChanges) {
  CPairMaker maker(20261216);
  for (int round = 0; round < 4000; ++round) {
    std::vector<Entry> olds;
    std::vector<Entry> news;
    maker.Make(olds, news);
    const std::vector<Change> expected = Model(olds, news);
    // One maker serves all rounds, so a round depends on the draws of those before it. To see
    // round 500 again, run from round 0 with the same seed.
    SCOPED_TRACE("round " + std::to_string(round) + ", expected " + Describe(expected));
    ASSERT_EQ(Describe(Sifted(olds, news, TwoBitHash)), Describe(expected));
    // The same pair under another hash: the answer must not depend on which hash is passed in.
    ASSERT_EQ(Describe(Sifted(olds, news, SeededIdentityHash)), Describe(expected));
    ASSERT_EQ(Describe(Whole(olds, news, TwoBitHash)), Describe(expected));
  }
}

// Entries of the member table that name a member already kept count with it,
// whichever member it is: the store keeps one copy, with its last entry's index.
TEST(DiffExact, EntriesNamingAKeptMemberCountWithIt) {
  // In the last row entries 0 and 2 name the member at 1100 and entries 1 and 3 the one at 1000.
  // The store keeps 1100 first, as it was seen first, with counts 2 and 2 and last indices 2 and
  // 3.
  const struct {
    const char* label;
    std::vector<std::uint64_t> offsets;  // each entry's member, in table order
    std::vector<std::uint32_t> entries;  // of each member kept, in the order kept
    std::vector<std::uint32_t> indices;  // the index of each one's last entry
  } rows[] = {
      {"one member named three times", {1000, 1000, 1000}, {3}, {2}},
      {"the last member kept named again", {1000, 1100, 1100}, {1, 2}, {0, 2}},
      {"an earlier member named again", {1000, 1100, 1000}, {2, 1}, {2, 1}},
      {"members out of file order", {1100, 1000, 1100, 1000}, {2, 2}, {2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    CImportStore store;
    for (std::size_t i = 0; i < row.offsets.size(); ++i) {
      Entry entry;
      entry.index = static_cast<std::uint32_t>(i);
      entry.offset = row.offsets[i];
      entry.machine = 0x14c;
      entry.nameType = 1;
      // The symbol is made from the offset, so entries that name one member agree in all fields
      // but the index.
      entry.symbol = "f" + std::to_string(row.offsets[i]);
      entry.dll = "a.dll";
      store.OnImportRecord(RecordOf(entry));
    }
    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < store.ImportCount(); ++i) {
      entries.push_back(store.EntriesOf(i));
      indices.push_back(store.Import(i).index);
    }
    EXPECT_EQ(entries, row.entries);
    EXPECT_EQ(indices, row.indices);
  }
}

// Rows a random pair meets seldom, each spelled out.
TEST(DiffExact, MembersThatGoByAndComeBack) {
  struct Row {
    const char* label;
    std::vector<int> olds;  // members by number: 0 "f", 1 "g" (a.dll, by name)
    std::vector<int> news;
  };
  // In the second row "f" goes from one entry to two, shown as old index 0 and new index 2. In the
  // last, number 2 is "f" with hint 7: the plain "f" is matched, so the other variant is Added and
  // not a changed pair.
  const Row rows[] = {
      {"one, then twice", {0}, {0, 0}},
      {"one, then twice with another between", {0, 1}, {0, 1, 0}},
      {"twice, then once", {0, 0}, {0}},
      {"one, then another variant after it", {0}, {0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto entries = [](const std::vector<int>& numbers) {
      std::vector<Entry> table;
      for (int number : numbers) {
        Entry entry;
        entry.machine = 0x14c;
        entry.nameType = 1;
        entry.dll = "a.dll";
        entry.symbol = number == 1 ? "g" : "f";
        entry.ordinalOrHint = number == 2 ? 7 : 0;
        entry.index = static_cast<std::uint32_t>(table.size());
        // Repeats get offsets of their own, so they are separate members of one variant, not one
        // member named twice.
        entry.offset = 1000 + 100 * table.size();
        table.push_back(entry);
      }
      return table;
    };
    const std::vector<Entry> olds = entries(row.olds);
    const std::vector<Entry> news = entries(row.news);
    EXPECT_EQ(Describe(Sifted(olds, news, TwoBitHash)), Describe(Model(olds, news)));
  }
}

}  // namespace
