// An import record kept for later in a third of its bytes: its fields packed,
// its names copied one after another where the keeper puts them. --diff keeps
// a library so (diff/import_store), --demangle hands records so from the
// reading thread to the formatting ones (list/parallel_records). The DLL name
// is each keeper's to keep: both keep one copy for the records that share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import_record.h"

// The fields of a record less its views, and the sizes of its names but the DLL's.
struct PackedRecord {
  std::uint64_t offset = 0;
  std::uint32_t index = 0;
  std::uint32_t symbolSize = 0;
  std::uint32_t exportSize = 0;
  std::uint32_t problemSize = 0;
  std::uint32_t memberNameSize = 0;
  std::uint32_t timeDateStamp = 0;
  std::uint16_t machine = 0;
  std::uint16_t ordinalOrHint = 0;
  std::uint8_t type = 0;      // 2 bits in the header, or 3
  std::uint8_t nameType = 0;  // 3 bits
  std::uint8_t kind = 0;      // MemberKind
  std::uint8_t format = 0;    // LibraryFormat
  std::uint8_t table = 0;     // PeImportTable
  bool exportNameMissing = false;
  bool namesWhole = true;
  bool cutShort = false;

  // The bytes its names take one after another (see ForEachName).
  std::size_t NamesSize() const {
    return std::size_t{symbolSize} + exportSize + problemSize + memberNameSize;
  }
};

PackedRecord Pack(const ImportRecord& record);

// Hands the record's names but the DLL's to `put`, in the order they are
// kept: the symbol, the export-as name, the problem, the member's name.
template <class Put>
void ForEachName(const ImportRecord& record, Put&& put) {
  put(record.symbol);
  put(record.exportName);
  put(record.problem);
  put(record.memberName);
}

// The record made again: its fields from `packed`, its names from `names`
// (as ForEachName gave them, one after another), its DLL `dll`. The views
// point into `names` and `dll`.
ImportRecord Unpack(const PackedRecord& packed, const char* names, std::string_view dll);
