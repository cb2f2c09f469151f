#include "import_store.h"

#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// ImportRecord as this file knows it. A record is copied whole, so new plain
// fields come along; a new view would point into the reader's buffer, so it
// must be kept here too: the sizes then differ and this stops the build.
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
  bool namesWhole;
  LibraryFormat format;
  std::string_view problem;
  std::string_view memberName;
  bool cutShort;
};
static_assert(sizeof(ImportRecord) == sizeof(KnownRecordLayout),
              "ImportRecord changed: keep each of its views in CImportStore::Add");

}  // namespace

std::string_view CImportStore::Keep(std::string_view bytes) {
  if (bytes.empty()) return std::string_view();
  if (bytes.size() > m_blockSize - m_blockUsed) {
    m_blockSize = bytes.size() > kBlockSize ? bytes.size() : kBlockSize;
    m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
    m_blockUsed = 0;
  }
  char* at = m_blocks.back().get() + m_blockUsed;
  std::memcpy(at, bytes.data(), bytes.size());
  m_blockUsed += bytes.size();
  return std::string_view(at, bytes.size());
}

// A library names few DLLs, mostly one member after another: the last one is
// tried first, then the others.
std::uint32_t CImportStore::DllIndex(std::string_view dll) {
  if (!m_dlls.empty() && m_dlls[m_lastDll] == dll) return m_lastDll;
  for (std::size_t i = 0; i < m_dlls.size() && i < 8; ++i) {
    if (m_dlls[m_dlls.size() - 1 - i] == dll)
      return m_lastDll = static_cast<std::uint32_t>(m_dlls.size() - 1 - i);
  }
  m_dlls.push_back(Keep(dll));
  return m_lastDll = static_cast<std::uint32_t>(m_dlls.size() - 1);
}

void CImportStore::OnImportRecord(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    ++m_objects;
    return;
  }
  if (m_count > 0 && record.offset <= m_furthest) {
    if (!m_byOffsetFilled) {
      for (std::uint32_t i = 0; i < m_count; ++i) m_byOffset.emplace(At(i).record.offset, i);
      m_byOffsetFilled = true;
    }
    const auto found = m_byOffset.find(record.offset);
    if (found != m_byOffset.end()) {
      Kept& kept = At(found->second);
      ++kept.entries;
      kept.record.index = record.index;
      return;
    }
  }
  if (record.offset > m_furthest) m_furthest = record.offset;
  if (m_byOffsetFilled) m_byOffset.emplace(record.offset, m_count);
  Add(record);
}

void CImportStore::AddMember(const ImportRecord& record, std::uint32_t entries) {
  Add(record).entries = entries;
}

CImportStore::Kept& CImportStore::Add(const ImportRecord& record) {
  if ((m_count & (kChunkSize - 1)) == 0) {
    m_chunks.emplace_back();
    m_chunks.back().reserve(kChunkSize);
  }
  m_chunks.back().emplace_back();
  Kept& kept = m_chunks.back().back();
  kept.record = record;
  kept.dll = DllIndex(record.dll);
  kept.record.dll = m_dlls[kept.dll];
  kept.record.symbol = Keep(record.symbol);
  kept.record.exportName = Keep(record.exportName);
  kept.record.problem = Keep(record.problem);
  kept.record.memberName = Keep(record.memberName);
  ++m_count;
  return kept;
}
