#include "diff/import_store.h"

#include <algorithm>
#include <cstring>

namespace {

// Name blocks double from the first to the largest: a small library takes
// little, a large one few blocks.
constexpr std::size_t kFirstBlockSize = 1024;
constexpr std::size_t kBlockSize = 64 * 1024;

// ImportRecord as this file knows it. A new field must be kept in Kept and
// made again in Import(): the sizes then differ and this stops the build.
struct KnownRecordLayout {
  std::uint32_t index;
  std::uint64_t offset;
  MemberKind kind;
  std::uint16_t machine;
  unsigned type;
  unsigned nameType;
  std::uint16_t ordinalOrHint;
  std::string_view symbol;
  std::string_view dll;
  std::string_view exportName;
  bool exportNameMissing;
  bool namesWhole;
  LibraryFormat format;
  PeImportTable table;
  std::uint32_t timeDateStamp;
  bool cutShort;
  std::string_view problem;
  std::string_view memberName;
};
static_assert(sizeof(ImportRecord) == sizeof(KnownRecordLayout),
              "ImportRecord changed: keep each of its fields in CImportStore");

// Copies `bytes` to `at` and returns what follows them.
char* Put(char* at, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

}  // namespace

char* CImportStore::Room(std::size_t size) {
  if (size == 0) return nullptr;
  if (size > m_blockSize - m_blockUsed) {
    const std::size_t next = std::min(std::max(m_blockSize * 2, kFirstBlockSize), kBlockSize);
    m_blockSize = std::max(size, next);
    m_blocks.emplace_back(new char[m_blockSize]);  // not cleared: every byte is written
    m_blockUsed = 0;
  }
  char* at = m_blocks.back().get() + m_blockUsed;
  m_blockUsed += size;
  return at;
}

// A library names few DLLs, mostly one member after another: the last one is
// tried first, then the others.
std::uint32_t CImportStore::DllIndex(std::string_view dll) {
  if (!m_dlls.empty() && m_dlls[m_lastDll] == dll) return m_lastDll;
  for (std::size_t i = 0; i < m_dlls.size() && i < 8; ++i) {
    if (m_dlls[m_dlls.size() - 1 - i] == dll)
      return m_lastDll = static_cast<std::uint32_t>(m_dlls.size() - 1 - i);
  }
  char* at = Room(dll.size());
  Put(at, dll);
  m_dlls.emplace_back(at, dll.size());
  return m_lastDll = static_cast<std::uint32_t>(m_dlls.size() - 1);
}

void CImportStore::OnImportRecord(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    ++m_objects;
    return;
  }
  if (!m_kept.empty() && record.offset <= m_furthest) {
    if (!m_byOffsetFilled) {
      for (std::uint32_t i = 0; i < m_kept.size(); ++i) m_byOffset.emplace(m_kept[i].offset, i);
      m_byOffsetFilled = true;
    }
    const auto found = m_byOffset.find(record.offset);
    if (found != m_byOffset.end()) {
      Kept& kept = m_kept[found->second];
      ++kept.entries;
      kept.index = record.index;
      return;
    }
  }
  if (record.offset > m_furthest) m_furthest = record.offset;
  if (m_byOffsetFilled) m_byOffset.emplace(record.offset, ImportCount());
  Add(record);
}

void CImportStore::AddMember(const ImportRecord& record, std::uint32_t entries) {
  Add(record).entries = entries;
}

CImportStore::Kept& CImportStore::Add(const ImportRecord& record) {
  Kept kept;
  kept.offset = record.offset;
  kept.index = record.index;
  kept.dll = DllIndex(record.dll);
  kept.symbolSize = static_cast<std::uint32_t>(record.symbol.size());
  kept.exportSize = static_cast<std::uint32_t>(record.exportName.size());
  kept.problemSize = static_cast<std::uint32_t>(record.problem.size());
  kept.memberNameSize = static_cast<std::uint32_t>(record.memberName.size());
  char* names =
      Room(std::size_t{kept.symbolSize} + kept.exportSize + kept.problemSize + kept.memberNameSize);
  kept.names = names;
  names = Put(names, record.symbol);
  names = Put(names, record.exportName);
  names = Put(names, record.problem);
  Put(names, record.memberName);
  kept.machine = record.machine;
  kept.ordinalOrHint = record.ordinalOrHint;
  kept.type = static_cast<std::uint8_t>(record.type);
  kept.nameType = static_cast<std::uint8_t>(record.nameType);
  kept.format = record.format;
  kept.table = static_cast<std::uint8_t>(record.table);
  kept.timeDateStamp = record.timeDateStamp;
  kept.namesWhole = record.namesWhole;
  kept.cutShort = record.cutShort;
  kept.exportNameMissing = record.exportNameMissing;
  return m_kept.push_back(kept);
}

ImportRecord CImportStore::Import(std::uint32_t import) const {
  const Kept& kept = m_kept[import];
  ImportRecord record;
  record.index = kept.index;
  record.offset = kept.offset;
  record.kind = MemberKind::Import;
  record.machine = kept.machine;
  record.type = kept.type;
  record.nameType = kept.nameType;
  record.ordinalOrHint = kept.ordinalOrHint;
  const char* at = kept.names;
  record.symbol = std::string_view(at, kept.symbolSize);
  record.exportName = std::string_view(at += kept.symbolSize, kept.exportSize);
  record.problem = std::string_view(at += kept.exportSize, kept.problemSize);
  record.memberName = std::string_view(at += kept.problemSize, kept.memberNameSize);
  record.dll = m_dlls[kept.dll];
  record.namesWhole = kept.namesWhole;
  record.format = kept.format;
  record.table = static_cast<PeImportTable>(kept.table);
  record.timeDateStamp = kept.timeDateStamp;
  record.cutShort = kept.cutShort;
  record.exportNameMissing = kept.exportNameMissing;
  return record;
}
