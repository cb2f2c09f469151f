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
  bool cutShort;
  std::string_view problem;
  std::string_view memberName;
};
static_assert(sizeof(ImportRecord) == sizeof(KnownRecordLayout),
              "ImportRecord changed: keep each of its views in CImportStore::OnImportRecord");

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
  if (!m_dlls.empty() && m_dlls[m_dllOf.back()] == dll) return m_dllOf.back();
  for (std::size_t i = 0; i < m_dlls.size() && i < 8; ++i)
    if (m_dlls[m_dlls.size() - 1 - i] == dll)
      return static_cast<std::uint32_t>(m_dlls.size() - 1 - i);
  m_dlls.push_back(Keep(dll));
  return static_cast<std::uint32_t>(m_dlls.size() - 1);
}

void CImportStore::OnImportRecord(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) {
    ++m_objects;
    return;
  }
  if (!m_imports.empty() && record.offset <= m_furthest) {
    if (!m_byOffsetFilled) {
      for (std::uint32_t i = 0; i < m_imports.size(); ++i)
        m_byOffset.emplace(m_imports[i].offset, i);
      m_byOffsetFilled = true;
    }
    const auto found = m_byOffset.find(record.offset);
    if (found != m_byOffset.end()) {
      ++m_entries[found->second];
      m_imports[found->second].index = record.index;
      return;
    }
  }
  if (record.offset > m_furthest) m_furthest = record.offset;
  if (m_byOffsetFilled)
    m_byOffset.emplace(record.offset, static_cast<std::uint32_t>(m_imports.size()));
  Add(record);
}

void CImportStore::AddStandIn(const ImportRecord& record) {
  Add(record);
}

void CImportStore::Add(const ImportRecord& record) {
  ImportRecord kept = record;
  const std::uint32_t dll = DllIndex(record.dll);
  kept.dll = m_dlls[dll];
  kept.symbol = Keep(record.symbol);
  kept.exportName = Keep(record.exportName);
  kept.problem = Keep(record.problem);
  kept.memberName = Keep(record.memberName);
  m_imports.push_back(kept);
  m_entries.push_back(1);
  m_dllOf.push_back(dll);
}
