// A PE image's exports as the modes take them: read from an input (in blocks,
// so that a large DLL is read no further than its tables), kept, and sorted by
// ordinal. --exports writes them; --def writes a DLL's .def file from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/input_walker.h"
#include "output/export_fields.h"
#include "pe_exports.h"

class CByteStream;

// The endings -r reads images by: DLLs, programs, drivers, controls, the
// older drivers and control panel items.
const FileEndings& ImageEndings();

// What an export is, by where its address lies.
enum class ExportType {
  Code,       // in a section with execute rights
  Data,       // in a section without them
  Unplaced,   // in no section (the headers, or nowhere): neither
  Forwarded,  // the loader takes another DLL's export instead: neither
};

// The word of the `type` field and the line: "code", "data", or "" for null.
const char* ExportTypeWord(ExportType type);

ExportType TypeOf(const ExportRecord& record);

// One export. Its views last as long as the CImageExports that holds it.
struct ImageExport {
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;  // the address table's entry; for a forward, its text's
  std::string_view name;  // empty: by ordinal only
  std::string_view forwarder;
  ExportType type = ExportType::Code;
};

// An export's fields as --exports and --snapshot write them (no demangled name).
ExportValues ValuesOf(const ImageExport& entry, std::string_view dll, std::string_view machine);

// The exports of one image, in the order the modes give them: by ordinal, the
// names of one ordinal in the name table's order. A name bound to a gap of
// the address table (entry 0) is kept: the table says so.
class CImageExports : public ExportRecordSink {
 public:
  void OnExportRecord(const ExportRecord& record) override;
  // Sorts what was taken, once, after the reading, and makes the views.
  void Sort();
  const std::vector<ImageExport>& Exports() const { return m_exports; }

 private:
  // An export as taken: its texts' places in m_texts, which grows as it takes.
  struct Taken {
    std::uint32_t ordinal;
    std::uint32_t rva;
    std::size_t nameAt, nameSize, forwarderAt, forwarderSize;
    ExportType type;
  };
  std::vector<Taken> m_taken;
  std::string m_texts;  // every name and forwarder, one after another
  std::vector<ImageExport> m_exports;
};

// The reader's result for an input, or the opener's words for one that
// could not be opened (outcome CannotOpen).
PeLoadResult ReadImageExports(const DumpInput& input, CByteStream& wholeStream,
                              ExportRecordSink& sink);

// Whether a file starts as a PE image does: "MZ", and "PE\0\0" where its DOS
// header points. Standard input and files that cannot be opened are not.
bool LooksLikePeImage(const DumpInput& input);
