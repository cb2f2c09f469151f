// The import reader: reads what a PE32 or PE32+ image (an EXE, a DLL, any file
// with an MZ header and a PE signature) imports, from its import directory and
// its delay-import directory, and hands over one ImportRecord per imported
// function: DLL by DLL, each table's descriptors in their order, the import
// directory's first. i386, x86-64 and ARM64 images are read alike; of an
// ARM64X image only its native (ARM64) view is read, as its headers give it,
// not the ARM64EC view its hybrid metadata adds.
//
// Every RVA is mapped through the section table and checked against the file;
// every table is walked forward within the region that holds its start, so no
// table can loop; what the lookup tables and the names read may not add up to
// more than the file holds, so a hostile image costs no more than its file.
#pragma once

#include <cstdint>
#include <string>

#include "import_record.h"

#include "read_result.h"

class CByteStream;

// What the headers and the directories say.
struct PeImportImage {
  std::uint16_t machine = 0;  // IMAGE_FILE_MACHINE_*
  bool pe32Plus = false;
  bool hasImports = false;          // an import directory is there
  bool hasDelayImports = false;     // a delay-import directory is there
  std::uint32_t dllCount = 0;       // import descriptors read whole
  std::uint32_t delayDllCount = 0;  // delay-import descriptors read whole
  std::uint32_t importCount = 0;    // records handed over, both tables
};

// The shape of the export reader's PeLoadResult.
struct PeImportResult : ReadResult {
  // For the others: what and where, e.g. "the lookup table of import
  // descriptor 3 (KERNEL32.dll): its RVA 0x9000 lies in no section (at byte
  // 1234)", the byte being where the file holds the value that is wrong. The
  // records before it were handed over.
  PeImportImage image;  // as far as it was read
};

class CPeImportReader {
 public:
  // Reads the image from the stream's start. An image without either
  // directory is complete with no records.
  static PeImportResult Load(CByteStream& file, ImportRecordSink& sink);
};
