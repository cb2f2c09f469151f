#include "diff/import_store.h"

#include <algorithm>
#include <cstring>

namespace {

// Name blocks double from the first to the largest: a small library takes
// little, a large one few blocks.
constexpr std::size_t kFirstBlockSize = 1024;
constexpr std::size_t kBlockSize = 64 * 1024;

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
      for (std::uint32_t i = 0; i < m_kept.size(); ++i)
        m_byOffset.emplace(m_kept[i].fields.offset, i);
      m_byOffsetFilled = true;
    }
    const auto found = m_byOffset.find(record.offset);
    if (found != m_byOffset.end()) {
      Kept& kept = m_kept[found->second];
      ++kept.entries;
      kept.fields.index = record.index;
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
  kept.fields = Pack(record);
  kept.dll = DllIndex(record.dll);
  char* names = Room(kept.fields.NamesSize());
  kept.names = names;
  ForEachName(record, [&names](std::string_view name) { names = Put(names, name); });
  return m_kept.push_back(kept);
}

ImportRecord CImportStore::Import(std::uint32_t import) const {
  const Kept& kept = m_kept[import];
  return Unpack(kept.fields, kept.names, m_dlls[kept.dll]);
}
