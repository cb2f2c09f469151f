/*
 * Picks out the imports of two large libraries that may have changed, so that only those are kept
 * in the stores. The first reading of the old library makes an entry of fingerprints for each
 * identity; the reading of the new one leaves out an import that matches its entry and keeps the
 * others; a second reading of the old one keeps the members whose entries call for it. The
 * readings must come in that order, as each uses the entries the earlier ones left. Imports are
 * numbered as they are read, which ties the old library's second reading to its first.
 */
#include "diff_sieve.h"

#include <algorithm>
#include <cstring>

#include "coff_format.h"
#include "diff_model.h"

namespace {

constexpr std::uint64_t kMulA = 0x9e3779b97f4a7c15u;
constexpr std::uint64_t kMulB = 0xc2b2ae3d27d4eb4fu;

// The count must lie between 1 and 63: a shift by 64 is undefined, and 0 would need one.
std::uint64_t Rotate(std::uint64_t value, int by) {
  return value << by | value >> (64 - by);
}

}  // namespace

void CSieve::CReading::OnImportRecord(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    // The old library's first reading drops its objects, as its second one passes them on to the
    // store.
    if (m_passObjects) m_sieve.m_kept->OnImportRecord(record);
    return;
  }
  (m_sieve.*m_onImport)(record, m_imports++);
}

// The least an archive member takes: its header, an import header, two empty names.
constexpr std::uintmax_t kLeastMember =
    coff::kMemberHeaderSize + coff::ImportObjectHeader::kSize + 2;
// What a member of a large library takes with its symbols (280 bytes in one
// of 60,000 C and C++ names): the table starts for that many, and grows.
constexpr std::uintmax_t kUsualMember = 288;

// Each reading is bound to the method that takes its imports, and its flag says whether objects
// are passed on. The two seeds differ, so that the lanes of Hash start apart though both come from
// one run's number.
CSieve::CSieve(std::uintmax_t oldSize)
    : m_seedA(FinishHash(RunSeed() ^ kMulA)),
      m_seedB(FinishHash(RunSeed() + kMulB)),
      m_oldFirst(*this, &CSieve::OnOldFirst, false),
      m_newFirst(*this, &CSieve::OnNewFirst, true),
      m_oldSecond(*this, &CSieve::OnOldSecond, true) {
  // Memory reserved is taken from the system only where it is written: the
  // bound costs nothing, and the vectors never move.
  const std::size_t most =
      static_cast<std::size_t>(std::min<std::uintmax_t>(oldSize / kLeastMember, kNone));
  m_entries.reserve(most);
  m_oldEntry.reserve(most);
  // The size stays a power of two, as Find and Insert use a mask for the remainder. An old library
  // of 1 MiB gives 3640 usual members, so at least 7280 slots are wanted and 8192 are taken.
  std::size_t slots = 1024;
  while (slots < oldSize / kUsualMember * 2 && slots < most * 2) slots *= 2;
  m_slots.assign(slots, kNone);
}

// Two lanes, each taking every other word, so that they run side by side.
CSieve::Fingerprint CSieve::Hash(std::string_view bytes) const {
  std::uint64_t a = m_seedA ^ bytes.size() * kMulB;
  std::uint64_t b = m_seedB + bytes.size();
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 16; left -= 16, at += 16) {
    std::uint64_t words[2];
    std::memcpy(words, at, 16);
    a = Rotate((a ^ words[0]) * kMulA, 29);
    b = (b ^ words[1]) * kMulB;
    b ^= b >> 31;
  }
  // The last 0 to 15 bytes are padded with zeros. The length went into both lanes at the start, so
  // "a" and "a" followed by a zero byte still differ. An empty view may have a null pointer, which
  // memcpy must not be given.
  std::uint64_t words[2] = {0, 0};
  if (left > 0) std::memcpy(words, at, left);
  a = Rotate((a ^ words[0]) * kMulA, 29);
  b = (b ^ words[1]) * kMulB;
  return FinishHash(a ^ Rotate(b, 32));
}

// Gives two fingerprints: the identity says which import this is, the variant how it is spelled
// and typed. The identity takes the DLL's folded name and the variant its exact bytes, so that a
// DLL name changed only in case keeps the identity but shows as a difference.
void CSieve::Take(const ImportRecord& record, Fingerprint& identity, Fingerprint& variant) {
  // Members of one DLL that follow each other share its two hashes. The flag is needed for a first
  // record with an empty DLL name, which would otherwise match the empty m_lastDll before anything
  // was hashed.
  if (!m_haveDll || m_lastDll != record.dll) {
    m_haveDll = true;
    m_lastDll.assign(record.dll);
    m_lastDllFolded = Hash(FoldDll(record.dll));
    m_lastDllBytes = Hash(record.dll);
  }
  const ImportIdentity id = IdentityOf(record);
  const Fingerprint name = Hash(id.name);
  // Each part has bits of its own: machine 0x8664 with ordinal 5, imported by ordinal, gives
  // 0x8664000000000005.
  const std::uint64_t where = std::uint64_t{record.machine} << 48 |
                              std::uint64_t{static_cast<unsigned>(id.kind)} << 16 | id.ordinal;
  identity = FinishHash(name ^ Rotate(where * kMulA, 19) ^ m_lastDllFolded * kMulB);

  // The fields CompareVariant compares. The import name is most often the
  // symbol, or the symbol less a first character and a decoration: then only
  // what the symbol adds is read again.
  const std::string_view symbol = record.symbol;
  const char* const nameStart = id.name.data();
  std::uint64_t what = std::uint64_t{record.type} << 56 | std::uint64_t{record.nameType} << 48 |
                       std::uint64_t{record.ordinalOrHint} << 32;
  Fingerprint spelling;
  if (id.kind == IdentityClass::ByName && !id.name.empty() && nameStart >= symbol.data() &&
      nameStart + id.name.size() <= symbol.data() + symbol.size()) {
    const std::size_t before = static_cast<std::size_t>(nameStart - symbol.data());  // 0 or 1
    spelling = Hash(symbol.substr(before + id.name.size())) ^ name;
    // Says how the name sits in the symbol. For _foo@8 with the name foo, "@8" is hashed and '_'
    // goes in here; for plain foo the mark is 0x100, which no single character can equal.
    what |= before == 0 ? 0x100u : static_cast<unsigned char>(symbol[0]);
  } else {
    // The rotation keeps equal texts from cancelling out: without it, a symbol spelled like the
    // name would give 0 whatever the text.
    spelling = Hash(symbol) ^ Rotate(name, 32);
  }
  if (record.nameType == coff::kNameExportAs) spelling ^= Rotate(Hash(record.exportName), 13);
  variant = FinishHash(spelling ^ Rotate(what * kMulA, 23) ^ m_lastDllBytes * kMulB);
}

// Steps on from the identity's home slot to a match or an empty slot, and returns kNone for the
// latter. It ends because Insert keeps at least half the slots empty.
std::uint32_t CSieve::Find(const Fingerprint& identity) const {
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t at = identity & mask;; at = (at + 1) & mask) {
    const std::uint32_t entry = m_slots[at];
    if (entry == kNone || m_entries[entry].identity == identity) return entry;
  }
}

std::uint32_t CSieve::Insert(const Fingerprint& identity, const Fingerprint& variant) {
  // With 1024 slots, 512 entries still fit, and the next call doubles the table. Slots hold only
  // entry numbers, so the entries stay where they are and the numbers in m_oldEntry remain good.
  if ((m_entries.size() + 1) * 2 > m_slots.size()) {
    m_slots.assign(m_slots.size() * 2, kNone);
    const std::size_t mask = m_slots.size() - 1;
    for (std::uint32_t entry = 0; entry < m_entries.size(); ++entry) {
      std::size_t at = m_entries[entry].identity & mask;
      while (m_slots[at] != kNone) at = (at + 1) & mask;
      m_slots[at] = entry;
    }
  }
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t at = identity & mask;; at = (at + 1) & mask) {
    std::uint32_t& slot = m_slots[at];
    if (slot != kNone && m_entries[slot].identity != identity) continue;
    if (slot == kNone) {
      slot = static_cast<std::uint32_t>(m_entries.size());
      Entry entry;
      entry.identity = identity;
      // An entry keeps the variant of the first old member with its identity; later duplicates do
      // not replace it.
      entry.variant = variant;
      m_entries.push_back(entry);
    }
    return slot;
  }
}

void CSieve::OnOldFirst(const ImportRecord& record, std::uint32_t) {
  Fingerprint identity;
  Fingerprint variant;
  Take(record, identity, variant);
  const std::uint32_t entry = Insert(identity, variant);
  Entry& kept = m_entries[entry];
  // Counting stops at 2, as only one or several matters here. The entry is noted for each old
  // import, duplicates too, so that m_oldEntry can be indexed by the import's number.
  if (kept.oldCount < 2) ++kept.oldCount;
  m_oldEntry.push_back(entry);
}

ImportRecordSink& CSieve::NewFirst(CImportStore& kept) {
  m_kept = &kept;
  m_newKept = &kept;
  m_newFirst.Start();
  return m_newFirst;
}

void CSieve::OnNewFirst(const ImportRecord& record, std::uint32_t number) {
  Fingerprint identity;
  Fingerprint variant;
  Take(record, identity, variant);
  const std::uint32_t found = Find(identity);
  if (found != kNone) {
    Entry& entry = m_entries[found];
    if (entry.newCount < 2) ++entry.newCount;
    // One old and, so far, one equal new member: nothing to keep yet. If a second new one of this
    // identity follows, it is kept, and the number noted here lets OnOldSecond bring back the
    // first.
    if (entry.oldCount == 1 && entry.newCount == 1 && entry.variant == variant) {
      entry.leftOut = number;
      return;
    }
    if (entry.variant != variant) entry.differs = true;
  }
  m_kept->OnImportRecord(record);
}

ImportRecordSink& CSieve::OldSecond(CImportStore& kept) {
  m_kept = &kept;
  m_oldSecond.Start();
  return m_oldSecond;
}

void CSieve::OnOldSecond(const ImportRecord& record, std::uint32_t number) {
  // The library now has more imports than at its first reading, so there is no entry to look up.
  if (number >= m_oldEntry.size()) {
    m_consistent = false;
    return;
  }
  const Entry& entry = m_entries[m_oldEntry[number]];
  // An import that is not needed leaves here, before the cost of hashing it again.
  if (!entry.Kept()) return;
  Fingerprint identity;
  Fingerprint variant;
  Take(record, identity, variant);
  // With several old members the entry holds the variant of the first alone, so the others may
  // rightly differ from it.
  if (identity != entry.identity || (entry.oldCount == 1 && variant != entry.variant))
    m_consistent = false;
  m_kept->OnImportRecord(record);
  if (entry.leftOut != kNone) {
    // The first new member, which came before every other of its identity.
    ImportRecord standIn = record;
    // The old record can stand in for the new one because their fingerprints agree, but its index
    // and offset are places in the old library.
    standIn.index = 0;
    standIn.offset = 0;
    m_newKept->AddStandIn(standIn);
  }
}

bool CSieve::Consistent() const {
  // Extra imports were caught as they came; comparing the totals also catches a second reading
  // that found fewer. Without a second reading there is nothing to contradict.
  return !m_oldSecond.Ran() || (m_consistent && m_oldSecond.Imports() == m_oldEntry.size());
}
