// Writes PE images from named fields, so that a test of a damaged export
// directory changes exactly one named thing of an otherwise sound image.
//
//   PeImageBuilder image = ExportingImage(tables);  // a sound DLL exporting `tables`
//   image.directory->nameCount = 0x80000000;        // one field changed, the rest sound
//   CTempFile file(image.Build());
//
// The file, in order:
//   DOS header: dosMagic at 0, newHeaderAt at 0x3c | zeros up to newHeaderAt |
//   signature | COFF file header (machine, sectionCount, optionalHeaderSize) |
//   optional header (magic at 0, imageBase, sizeOfHeaders at 60,
//   directoryCount and the export, import and delay-import directory entries
//   where the magic puts them; zeros elsewhere) |
//   the section headers | zeros | each section's data at its rawAt
// then the export directory's 40 bytes at directoryAt (over the section's
// data), and the whole cut to truncateAt bytes, if set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// IMAGE_SECTION_HEADER's fields that place a section, and its data.
struct SectionFields {
  std::string name = ".edata";        // 8 bytes at 0
  std::uint32_t virtualSize = 0;      // at 8
  std::uint32_t virtualAddress = 0;   // at 12
  std::uint32_t rawSize = 0;          // at 16
  std::uint32_t rawAt = 0;            // at 20
  std::uint32_t characteristics = 0;  // at 36 (IMAGE_SCN_*)
  std::string data;                   // written at rawAt, as long as it is
};

// IMAGE_EXPORT_DIRECTORY's fields (the rest are written as zeros).
struct ExportDirectoryFields {
  std::uint32_t name = 0;  // RVA, at 12
  std::uint32_t ordinalBase = 1;
  std::uint32_t addressCount = 0;
  std::uint32_t nameCount = 0;
  std::uint32_t addressTable = 0;  // RVAs
  std::uint32_t nameTable = 0;
  std::uint32_t ordinalTable = 0;

  std::string Bytes() const;  // the 40 bytes
};

struct PeImageBuilder {
  std::string dosMagic = "MZ";
  std::uint32_t newHeaderAt = 0x80;  // e_lfanew
  std::string signature = std::string("PE\0\0", 4);
  std::uint16_t machine = 0x8664;
  std::optional<std::uint16_t> sectionCount;  // unset: sections.size()
  // Unset: the whole optional header of the magic, with 16 data directories.
  std::optional<std::uint16_t> optionalHeaderSize;
  std::uint16_t magic = 0x20b;  // PE32+; 0x10b is PE32
  std::uint32_t sizeOfHeaders = 0x400;
  std::uint32_t directoryCount = 16;
  std::uint32_t exportRva = 0;
  std::uint32_t exportSize = 0;
  // The import directory entry (1) and the delay-import one (13).
  std::uint32_t importRva = 0;
  std::uint32_t importSize = 0;
  std::uint32_t delayImportRva = 0;
  std::uint32_t delayImportSize = 0;
  std::uint64_t imageBase = 0;  // at 28 (4 bytes) in PE32, 24 (8 bytes) in PE32+
  std::vector<SectionFields> sections;
  std::optional<ExportDirectoryFields> directory;
  std::size_t directoryAt = 0;
  std::optional<std::size_t> truncateAt;

  std::string Build() const;
};

// An export address table entry: an RVA, or a forwarder's text (its RVA then
// points at the text, inside the export directory).
struct ExportEntry {
  std::uint32_t address = 0;
  std::string forwarder;
};

struct ExportName {
  std::string name;
  std::uint16_t index = 0;  // into the address table
};

struct ExportTables {
  std::string dllName = "widgets.dll";
  std::uint32_t ordinalBase = 1;
  std::vector<ExportEntry> entries;
  std::vector<ExportName> names;  // in the order the name table lists them
};

// Where ExportingImage puts the export section unless told: RVA 0x1000, file byte 0x400.
constexpr std::uint32_t kExportSectionRva = 0x1000;
constexpr std::uint32_t kExportSectionAt = 0x400;

// A sound image of `machine` (PE32 for i386, else PE32+) exporting `tables`
// from one section .edata at `rva` and file byte `at`: the directory at its
// start, then the address table, the name pointers, the ordinals, the DLL
// name, the names and the forwarders' texts. The directory entry's range
// covers the whole section.
PeImageBuilder ExportingImage(const ExportTables& tables, std::uint16_t machine = 0x8664,
                              std::uint32_t rva = kExportSectionRva,
                              std::uint32_t at = kExportSectionAt);
