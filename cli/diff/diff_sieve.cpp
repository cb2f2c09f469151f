#include "diff_sieve.h"

CSieve::CSieve(IdentityHasher hash)
    : m_hash(hash), m_oldReading(*this, &CSieve::OnOld), m_newReading(*this, &CSieve::OnNew) {}

std::uint32_t CSieve::DllNumber(std::string_view dll, bool add) {
  if (m_lastDllNumber != kNone && dll == m_lastDll) return m_lastDllNumber;
  const std::string folded = FoldDll(dll);
  std::uint32_t number = kNone;
  const auto found = m_dllNumbers.find(folded);
  if (found != m_dllNumbers.end()) {
    number = found->second;
  } else if (add) {
    number = static_cast<std::uint32_t>(m_dllNumbers.size());
    m_dllNumbers.emplace(folded, number);
  }
  // A DLL the old library does not have is looked up again each time: rare.
  if (number != kNone) {
    m_lastDll.assign(dll);
    m_lastDllNumber = number;
  }
  return number;
}

std::string_view CSieve::GroupName(const Group& group) const {
  return IdentityOf(m_old.Import(group.first)).name;
}

std::uint32_t CSieve::Find(std::uint64_t packed, std::string_view name, std::uint64_t hash) const {
  if (m_slots.empty()) return kNone;
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t group = m_slots[at];
    if (group == kNone) return kNone;
    const Group& candidate = m_groups[group];
    if (candidate.hash == hash && candidate.packed == packed && GroupName(candidate) == name)
      return group;
  }
}

// Twice the slots, at most half of them taken.
void CSieve::Grow() {
  m_slots.assign(m_slots.empty() ? 1024 : m_slots.size() * 2, kNone);
  const std::size_t mask = m_slots.size() - 1;
  for (std::uint32_t group = 0; group < m_groups.size(); ++group) {
    std::size_t at = m_groups[group].hash & mask;
    while (m_slots[at] != kNone) at = (at + 1) & mask;
    m_slots[at] = group;
  }
}

void CSieve::OnOld(const ImportRecord& record) {
  const std::uint32_t before = m_old.ImportCount();
  m_old.OnImportRecord(record);
  // An object member, or another entry of a member kept already.
  if (m_old.ImportCount() == before) return;

  const ImportRecord& kept = m_old.Import(before);
  const ImportIdentity identity = IdentityOf(kept);
  const std::uint64_t packed =
      PackedIdentity::Pack(kept.machine, DllNumber(kept.dll, true), identity);
  const std::uint64_t hash = m_hash(packed, identity.name);
  const std::uint32_t found = Find(packed, identity.name, hash);
  if (found != kNone) {
    m_groups[found].oldCount = 2;
    return;
  }
  if ((m_groups.size() + 1) * 2 > m_slots.size()) Grow();
  Group group;
  group.hash = hash;
  group.packed = packed;
  group.first = before;
  group.oldCount = 1;
  const std::size_t mask = m_slots.size() - 1;
  std::size_t at = hash & mask;
  while (m_slots[at] != kNone) at = (at + 1) & mask;
  m_slots[at] = static_cast<std::uint32_t>(m_groups.size());
  m_groups.push_back(group);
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
  m_newKept = &kept;
  return m_newReading;
}

void CSieve::OnNew(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    m_newKept->OnImportRecord(record);
    return;
  }
  const std::uint32_t dll = DllNumber(record.dll, false);
  std::uint32_t found = kNone;
  if (dll != kNone) {
    const ImportIdentity identity = IdentityOf(record);
    const std::uint64_t packed = PackedIdentity::Pack(record.machine, dll, identity);
    found = Find(packed, identity.name, m_hash(packed, identity.name));
  }
  if (found == kNone) {
    m_newKept->OnImportRecord(record);
    return;
  }
  Group& group = m_groups[found];
  if (group.newCount < 2) ++group.newCount;
  const ImportRecord& old = m_old.Import(group.first);
  // Records that say a field is missing or cut are kept, to be refused as
  // they would be if read whole.
  if (group.newCount == 1 && group.oldCount == 1 && m_old.EntriesOf(group.first) == 1 &&
      record.problem.empty() && !record.cutShort && !old.cutShort && old.problem.empty() &&
      CompareVariant(old, record) == 0) {
    group.leftOut = true;
    group.newIndex = record.index;
    group.newOffset = record.offset;
    group.newFormat = record.format;
    group.newNamesWhole = record.namesWhole;
    return;
  }
  if (group.leftOut) {
    group.leftOut = false;
    m_newKept->OnImportRecord(StandIn(group));
  }
  m_newKept->OnImportRecord(record);
}

void CSieve::KeepOldRest(CImportStore& kept) const {
  std::vector<bool> leftOut(m_old.ImportCount(), false);
  for (const Group& group : m_groups)
    if (group.leftOut) leftOut[group.first] = true;
  for (std::uint32_t i = 0; i < m_old.ImportCount(); ++i)
    if (!leftOut[i]) kept.AddMember(m_old.Import(i), m_old.EntriesOf(i));
  kept.AddObjects(m_old.ObjectCount());
}
