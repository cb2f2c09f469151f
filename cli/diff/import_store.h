// The members of one library kept for comparing with another: every import
// record copied with its names, the object members counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "import_record.h"

class CImportStore : public ImportRecordSink {
 public:
  CImportStore() = default;
  CImportStore(const CImportStore&) = delete;
  CImportStore& operator=(const CImportStore&) = delete;

  void OnImportRecord(const ImportRecord& record) override;

  // The import members in member-table order; their views point into the store.
  const std::vector<ImportRecord>& Imports() const { return m_imports; }
  // The DLL fields (one copy for the members that repeat one), and which
  // of them each import has.
  const std::vector<std::string_view>& Dlls() const { return m_dlls; }
  std::uint32_t DllOf(std::size_t import) const { return m_dllOf[import]; }
  std::uint32_t ObjectCount() const { return m_objects; }

 private:
  std::string_view Keep(std::string_view bytes);
  std::uint32_t DllIndex(std::string_view dll);

  // Names live in blocks that never move, so the views stay good as the store grows.
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
  std::vector<ImportRecord> m_imports;
  std::vector<std::string_view> m_dlls;
  std::vector<std::uint32_t> m_dllOf;
  std::uint32_t m_objects = 0;
};
