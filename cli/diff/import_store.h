// The members of one library kept for comparing with another: every import
// record copied with its names, the object members counted. Entries of the
// member table that point to a member already kept are counted with it, so a
// table that names one member a million times costs one copy.
//
// A library is kept in about the memory its names take: the fields packed,
// the names one after another in blocks, each DLL name once. A record is
// made again from them when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff/chunked_vector.h"
#include "import_record.h"
#include "shared/packed_record.h"

class CImportStore : public ImportRecordSink {
 public:
  CImportStore() = default;
  CImportStore(const CImportStore&) = delete;
  CImportStore& operator=(const CImportStore&) = delete;

  // An import member is kept, or counted as one more entry of the member kept
  // at its offset; an object member is counted.
  void OnImportRecord(const ImportRecord& record) override;
  // A member kept by another store, with its count of entries (see CSieve);
  // not looked up by its offset.
  void AddMember(const ImportRecord& record, std::uint32_t entries);
  void AddObjects(std::uint32_t count) { m_objects += count; }

  // The import members, each with the index of its last entry; its views
  // point into the store.
  std::uint32_t ImportCount() const { return static_cast<std::uint32_t>(m_kept.size()); }
  ImportRecord Import(std::uint32_t import) const;
  // How many entries of the member table name the import.
  std::uint32_t EntriesOf(std::uint32_t import) const { return m_kept[import].entries; }
  // The DLL fields (one copy for the members that repeat one), and which
  // of them each import has.
  const std::vector<std::string_view>& Dlls() const { return m_dlls; }
  std::uint32_t DllOf(std::uint32_t import) const { return m_kept[import].dll; }
  std::uint32_t ObjectCount() const { return m_objects; }

 private:
  // A record less its views: the names stand one after another at `names`.
  struct Kept {
    PackedRecord fields;
    const char* names = nullptr;  // as ForEachName gives them
    std::uint32_t entries = 1;
    std::uint32_t dll = 0;
  };

  // Room for `size` bytes in the name blocks.
  char* Room(std::size_t size);
  std::uint32_t DllIndex(std::string_view dll);
  Kept& Add(const ImportRecord& record);

  // Names live in blocks that never move, so the views stay good as the store grows.
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
  CChunkedVector<Kept> m_kept;
  // Member tables list members in file order, mostly: only once one goes back
  // are the members looked up by their position.
  std::uint64_t m_furthest = 0;
  bool m_byOffsetFilled = false;
  std::unordered_map<std::uint64_t, std::uint32_t> m_byOffset;
  std::vector<std::string_view> m_dlls;
  std::uint32_t m_lastDll = 0;
  std::uint32_t m_objects = 0;
};
