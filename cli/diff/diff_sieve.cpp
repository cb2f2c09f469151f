/*
 * Sorts out which imports of two libraries need comparing, holding back pairs found equal. The old
 * library is read first into a store; asking for the new library's sink then groups the old
 * imports by identity in a hash table. New records are looked up there as they arrive, and either
 * go by unkept, marked in their group, or pass to the caller's store. The old members whose groups
 * are not so marked are handed over last, since a later new record can still clear a mark.
 */
#include "diff/diff_sieve.h"

namespace {

// No taken slot can equal this: its low half would have to be group 0xffffffff, and group numbers
// stay below a 32-bit count.
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
constexpr std::uint64_t kTagMask = ~std::uint64_t{0} << 32;

}  // namespace

CSieve::CSieve(IdentityHasher hash) : m_hash(hash), m_newReading(*this) {}

std::uint32_t CSieve::DllNumber(std::string_view dll) {
  // The kNone test matters before the first match, when the empty m_lastDll would equal an empty
  // DLL field.
  if (m_lastDllNumber != kNone && dll == m_lastDll) return m_lastDllNumber;
  const auto found = m_dllNumbers.find(FoldDll(dll));
  // A DLL the old library does not have is looked up again each time: rare.
  if (found == m_dllNumbers.end()) return kNone;
  m_lastDll.assign(dll);
  return m_lastDllNumber = found->second;
}

std::uint64_t CSieve::PackedOf(const ImportRecord& old, std::uint32_t number) const {
  return PackedIdentity::Pack(old.machine, m_dllNumberOf[m_old.DllOf(number)], IdentityOf(old));
}

bool CSieve::SameIdentity(std::uint32_t old, std::uint64_t packed, std::string_view name) const {
  const ImportRecord record = m_old.Import(old);
  return PackedOf(record, old) == packed && IdentityOf(record).name == name;
}

std::size_t CSieve::Slot(std::uint64_t packed, std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = m_slots.size() - 1;
  // Linear probing, wrapping at the end; it stops because Index leaves at least half the slots
  // empty.
  std::size_t at = hash & mask;
  for (; m_slots[at] != kEmpty; at = (at + 1) & mask) {
    const std::uint64_t slot = m_slots[at];
    if ((slot & kTagMask) == (hash & kTagMask) &&
        SameIdentity(m_groups[static_cast<std::uint32_t>(slot)].first, packed, name))
      break;
  }
  return at;
}

std::uint32_t CSieve::Find(std::uint64_t packed, std::string_view name, std::uint64_t hash) const {
  const std::uint64_t slot = m_slots[Slot(packed, name, hash)];
  return slot == kEmpty ? kNone : static_cast<std::uint32_t>(slot);
}

void CSieve::Index() {
  for (std::string_view dll : m_old.Dlls()) {
    const auto number = static_cast<std::uint32_t>(m_dllNumbers.size());
    // Fields that fold alike share the first one's number: A.dll, a.DLL, b.dll give 0, 0, 1.
    m_dllNumberOf.push_back(m_dllNumbers.emplace(FoldDll(dll), number).first->second);
  }
  // Sized for what was read, not for what a file says it holds.
  const std::uint32_t count = m_old.ImportCount();
  // A power of two, so that Slot can mask: 100 imports give 256 slots, and none still give 16.
  std::size_t slots = 16;
  while (slots < std::size_t{count} * 2) slots *= 2;
  m_slots.assign(slots, kEmpty);
  m_groupOf.reserve(count);
  m_groups.reserve(count);
  for (std::uint32_t old = 0; old < count; ++old) {
    const ImportRecord record = m_old.Import(old);
    const std::uint64_t packed = PackedOf(record, old);
    const std::string_view name = IdentityOf(record).name;
    const std::uint64_t hash = m_hash(packed, name);
    std::uint64_t& slot = m_slots[Slot(packed, name, hash)];
    if (slot != kEmpty) {  // another old member of an identity met before
      const auto group = static_cast<std::uint32_t>(slot);
      m_groups[group].oldCount = 2;
      m_groupOf.push_back(group);
      continue;
    }
    Group group;
    group.first = old;
    group.oldCount = 1;
    // The size before the push below is the new group's number.
    slot = (hash & kTagMask) | m_groups.size();
    m_groupOf.push_back(static_cast<std::uint32_t>(m_groups.size()));
    m_groups.push_back(group);
  }
}

ImportRecord CSieve::StandIn(const Group& group) const {
  ImportRecord standIn = m_old.Import(group.first);
  standIn.index = group.newIndex;
  standIn.offset = group.newOffset;
  standIn.format = group.newFormat;
  standIn.namesWhole = group.newNamesWhole;
  standIn.memberName = {};
  return standIn;
}

ImportRecordSink& CSieve::New(CImportStore& kept) {
  // Needs the old library read whole, and runs once: a second call would append to the filled
  // tables.
  Index();
  m_newKept = &kept;
  return m_newReading;
}

void CSieve::OnNew(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    m_newKept->OnImportRecord(record);
    return;
  }
  const std::uint32_t dll = DllNumber(record.dll);
  std::uint32_t found = kNone;
  if (dll != kNone) {
    const ImportIdentity identity = IdentityOf(record);
    const std::uint64_t packed = PackedIdentity::Pack(record.machine, dll, identity);
    // A wrong guess costs only the table lookup, as the identity is checked in full.
    if (m_guess < m_old.ImportCount() && SameIdentity(m_guess, packed, identity.name))
      found = m_groupOf[m_guess];
    else
      found = Find(packed, identity.name, m_hash(packed, identity.name));
  }
  if (found == kNone) {
    m_newKept->OnImportRecord(record);
    return;
  }
  Group& group = m_groups[found];
  m_guess = group.first + 1;
  // Stops at 2 so that the 8-bit count cannot wrap round and make a repeat look like the first.
  if (group.newCount < 2) ++group.newCount;
  // A record that says a field is missing or cut is kept, to be refused as
  // it would be if read whole.
  if (group.newCount == 1 && group.oldCount == 1 && m_old.EntriesOf(group.first) == 1 &&
      record.problem.empty() && !record.cutShort) {
    const ImportRecord old = m_old.Import(group.first);
    if (old.problem.empty() && !old.cutShort && CompareVariant(old, record) == 0) {
      group.leftOut = true;
      group.newIndex = record.index;
      group.newOffset = record.offset;
      group.newFormat = record.format;
      group.newNamesWhole = record.namesWhole;
      return;
    }
  }
  if (group.leftOut) {
    group.leftOut = false;
    m_newKept->OnImportRecord(StandIn(group));
  }
  m_newKept->OnImportRecord(record);
}

void CSieve::KeepOldRest(CImportStore& kept) const {
  for (std::uint32_t old = 0; old < m_old.ImportCount(); ++old) {
    if (!m_groups[m_groupOf[old]].leftOut) kept.AddMember(m_old.Import(old), m_old.EntriesOf(old));
  }
  kept.AddObjects(m_old.ObjectCount());
}
