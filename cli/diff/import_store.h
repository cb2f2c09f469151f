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

  // An import member is kept, or counted as one more entry of the member kept
  // at its offset; an object member is counted.
  void OnImportRecord(const ImportRecord& record) override;
  // A member kept by another store, with its count of entries (see CSieve).
  void AddMember(const ImportRecord& record, std::uint32_t entries);
  void AddObjects(std::uint32_t count) { m_objects += count; }

  // The import members, each with the index of its last entry; their views
  // point into the store.
  std::uint32_t ImportCount() const { return m_count; }
  const ImportRecord& Import(std::uint32_t import) const { return At(import).record; }
  // How many entries of the member table name the import.
  std::uint32_t EntriesOf(std::uint32_t import) const { return At(import).entries; }
  // The DLL fields (one copy for the members that repeat one), and which
  // of them each import has.
  const std::vector<std::string_view>& Dlls() const { return m_dlls; }
  std::uint32_t DllOf(std::uint32_t import) const { return At(import).dll; }
  std::uint32_t ObjectCount() const { return m_objects; }

 private:
  struct Kept {
    ImportRecord record;
    std::uint32_t entries = 1;
    std::uint32_t dll = 0;
  };
  // Kept members live in chunks that never move: a growing library is never
  // copied. A chunk's memory is touched as members come (a small library
  // takes the pages it fills).
  static constexpr std::uint32_t kChunkBits = 10;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;

  const Kept& At(std::uint32_t import) const {
    return m_chunks[import >> kChunkBits][import & (kChunkSize - 1)];
  }
  Kept& At(std::uint32_t import) {
    return m_chunks[import >> kChunkBits][import & (kChunkSize - 1)];
  }
  std::string_view Keep(std::string_view bytes);
  std::uint32_t DllIndex(std::string_view dll);
  Kept& Add(const ImportRecord& record);

  // Names live in blocks that never move, so the views stay good as the store grows.
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
  std::vector<std::vector<Kept>> m_chunks;
  std::uint32_t m_count = 0;
  // Member tables list members in file order, mostly: only once one goes back
  // are the members looked up by their position.
  std::uint64_t m_furthest = 0;
  bool m_byOffsetFilled = false;
  std::unordered_map<std::uint64_t, std::uint32_t> m_byOffset;
  std::vector<std::string_view> m_dlls;
  std::uint32_t m_lastDll = 0;
  std::uint32_t m_objects = 0;
};
