// A module's imports as the PE import reader reads them: the records of its
// import directory, then its delay-import directory's, as ModuleImports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "import_record.h"
#include "load/folder_modules.h"

// Turns the reader's records into ModuleImports, in the order handed over.
class CModuleImportSink : public ImportRecordSink {
 public:
  explicit CModuleImportSink(std::vector<ModuleImport>& imports) : m_imports(imports) {}
  void OnImportRecord(const ImportRecord& record) override;
  // The machine of the records, from the first one (0 before it).
  std::uint16_t Machine() const { return m_machine; }

 private:
  std::vector<ModuleImport>& m_imports;
  std::uint16_t m_machine = 0;
};

// The record of an import as the listing writes it, for a problem's `import`:
// its views point into `import`, which must outlast it.
ImportRecord RecordOf(const ModuleImport& import, std::uint16_t machine);

// Reads each DLL's imports from its file, in blocks (a DLL's import tables
// are a small part of it).
class CPeModuleImports final : public CModuleImportSource {
 public:
  bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>& imports,
                   std::string& failure) override;
  bool ReadImportsOf(const std::filesystem::path& path, CByteStream& stream,
                     std::vector<ModuleImport>& imports, std::string& failure) override;
};
