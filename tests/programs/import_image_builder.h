// Writes PE images that import, from named fields, so that a test of a damaged
// import table changes exactly one named thing of an otherwise sound image.
//
//   ImportingImage image = MakeImportingImage(tables);      // sound, importing `tables`
//   image.Set32(image.layout.descriptors[1] + 12, 0x9000);  // descriptor 1's Name
//   CTempFile file(image.Build());
//
// One section .idata at `rva` and file byte `at` holds, in order: each DLL's
// lookup table (imports', then delay imports'), each one's address table (a
// copy), the hint/name entries, the DLL names, then the import descriptors
// and an empty one, then the delay descriptors and an empty one. Descriptors
// last, so that a table without its empty descriptor runs into the section's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image_builder.h"

struct ImportedFunction {
  std::string name;          // by name when byOrdinal is false
  std::uint16_t number = 0;  // its hint, or its ordinal
  bool byOrdinal = false;
};

struct ImportedDll {
  std::string name;
  std::vector<ImportedFunction> functions;
  std::uint32_t timeDateStamp = 0;
};

struct ImportTables {
  std::vector<ImportedDll> imports;
  std::vector<ImportedDll> delayImports;
  bool endImports = true;  // write the empty descriptor after the import descriptors
  bool endDelayImports = true;
  // The old delay form: attributes 0, every address a VA (the image base added).
  bool delayVaForm = false;
};

// Where MakeImportingImage put each piece, as RVAs.
struct ImportLayout {
  std::uint32_t sectionRva = 0;
  std::uint32_t sectionAt = 0;
  std::uint32_t sectionEnd = 0;                 // the RVA past its data
  std::vector<std::uint32_t> descriptors;       // the import descriptors, the empty one last
  std::vector<std::uint32_t> delayDescriptors;  // the same for the delay descriptors
  std::vector<std::uint32_t> lookupTables;      // per DLL: the imports', then the delay imports'
  std::vector<std::uint32_t> dllNames;          // the same order
  std::vector<std::vector<std::uint32_t>> hintNames;  // per DLL, per function (0: by ordinal)

  std::uint64_t FileAt(std::uint32_t rva) const { return sectionAt + (rva - sectionRva); }
};

struct ImportingImage {
  PeImageBuilder image;
  ImportLayout layout;
  std::size_t entrySize = 8;  // a lookup table entry's bytes: 4 in PE32

  // Writes a little-endian value into .idata's data at an RVA.
  void Set16(std::uint32_t rva, std::uint16_t value) { Set(rva, value, 2); }
  void Set32(std::uint32_t rva, std::uint32_t value) { Set(rva, value, 4); }
  void Set64(std::uint32_t rva, std::uint64_t value) { Set(rva, value, 8); }
  void Set(std::uint32_t rva, std::uint64_t value, std::size_t bytes);
  // Adds a section whose file data ends the file (after every other's).
  void AddSection(const std::string& name, std::uint32_t rva, const std::string& data);
  std::string Build() const { return image.Build(); }
};

constexpr std::uint32_t kImportSectionRva = 0x2000;
constexpr std::uint32_t kImportSectionAt = 0x400;

// A sound image of `machine` (PE32 for i386, else PE32+) importing `tables`.
ImportingImage MakeImportingImage(const ImportTables& tables, std::uint16_t machine = 0x8664);

// The tables the import reader's tests and the command-line tests' images
// share: two DLLs imported, one delay-imported; by name and by ordinal in each
// table (KERNEL32.dll's GetTickCount hint 0x266, Sleep 0x5a1, ordinal 17;
// USER32.dll's MessageBoxA 0x28c; comdlg32.dll delayed, GetOpenFileNameA 0xd,
// ordinal 3).
ImportTables KernelImports();
