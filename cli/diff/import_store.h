// The members of one library kept for comparing with another: every import
// record copied with its names, the object members counted. Entries of the
// member table that point to a member already kept are counted with it, so a
// table that names one member a million times costs one copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import_record.h"

class CImportStore : public ImportRecordSink {
 public:
  CImportStore() = default;
  CImportStore(const CImportStore&) = delete;
  CImportStore& operator=(const CImportStore&) = delete;

  void OnImportRecord(const ImportRecord& record) override;
  // Keeps a record that stands for a member of the library without being one
  // (see CSieve): never counted with another.
  void AddStandIn(const ImportRecord& record);

  // The import members in member-table order of their first entries; their
  // views point into the store. Each has the index of its last entry.
  const std::vector<ImportRecord>& Imports() const { return m_imports; }
  // How many entries of the member table name the import.
  std::uint32_t EntriesOf(std::size_t import) const { return m_entries[import]; }
  // The DLL fields (one copy for the members that repeat one), and which
  // of them each import has.
  const std::vector<std::string_view>& Dlls() const { return m_dlls; }
  std::uint32_t DllOf(std::size_t import) const { return m_dllOf[import]; }
  std::uint32_t ObjectCount() const { return m_objects; }

 private:
  std::string_view Keep(std::string_view bytes);
  std::uint32_t DllIndex(std::string_view dll);
  void Add(const ImportRecord& record);

  // Names live in blocks that never move, so the views stay good as the store grows.
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
  std::vector<ImportRecord> m_imports;
  std::vector<std::uint32_t> m_entries;
  // Member tables list members in file order, mostly: only once one goes back
  // are the members looked up by their position.
  std::uint64_t m_furthest = 0;
  bool m_byOffsetFilled = false;
  std::unordered_map<std::uint64_t, std::uint32_t> m_byOffset;
  std::vector<std::string_view> m_dlls;
  std::vector<std::uint32_t> m_dllOf;
  std::uint32_t m_objects = 0;
};
