// The export reader: reads the export directory of a PE32 or PE32+ image (a
// DLL, or an EXE that exports) and hands over one record per export. It is the
// reader's second format, on the same stream and with the same kind of error:
// damage is a value that says where, never an exception. Every RVA is mapped
// through the section table and checked against the file, every count against
// the bytes that hold its table, and the names read may not add up to more
// than the file holds, so a hostile directory costs no more than its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "read_result.h"

class CByteStream;

// One export: an ordinal with one of its names, or an ordinal exported by
// number only. The views last for the call that hands the record over.
struct ExportRecord {
  std::uint32_t ordinal = 0;  // the ordinal base plus its index in the address table
  // Its address table entry, an RVA. 0 is a gap in the table, no export; a
  // record has it only where a name is bound to such an entry.
  std::uint32_t address = 0;
  // Empty for an export by ordinal only (or a name table entry that is empty).
  std::string_view name;
  // A forwarded export's address is its forwarder's text, inside the export
  // directory: "NTDLL.RtlAllocateHeap" (the loader takes that export instead).
  bool forwarded = false;
  std::string_view forwarder;
  // Where the loader finds its address (not for a forward): in a section,
  // and one with execute rights. An export in a section without them is data.
  bool inSection = false;
  bool executable = false;
};

// Receives the records, first one per entry of the name table in its order,
// then one per ordinal exported without a name, in ordinal order. What it
// received stays received whatever the result.
class ExportRecordSink {
 public:
  virtual void OnExportRecord(const ExportRecord& record) = 0;

 protected:
  ~ExportRecordSink() = default;
};

// What the headers say.
struct PeImage {
  std::uint16_t machine = 0;  // IMAGE_FILE_MACHINE_*
  bool pe32Plus = false;
  bool hasExports = false;  // an export directory is there
  std::string dllName;      // as the export directory names the DLL
  std::uint32_t ordinalBase = 0;
  std::uint32_t addressCount = 0;  // entries of the export address table
  std::uint32_t nameCount = 0;     // entries of the name pointer and ordinal tables
};

// The shared shape, and what the headers said. For any outcome but Complete
// the words say what and where, e.g. "name 3: its RVA 0x9000 lies in no
// section (at byte 1234)"; NotOfFormat's begin "not a PE image: ". The records
// before it were handed over.
struct PeLoadResult : ReadResult {
  PeImage image;  // as far as it was read
};

class CPeExportReader {
 public:
  // Reads the image from the stream's start. An image without an export
  // directory is complete with no records.
  static PeLoadResult Load(CByteStream& file, ExportRecordSink& sink);
};
