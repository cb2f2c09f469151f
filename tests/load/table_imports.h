// Each file's imports as llvm-readobj decodes them, from readobj_imports.py's
// table, standing in for the import reader in the load walk over Wine's
// folders (the walk over the folder, and over a snapshot of it).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "load/folder_modules.h"

class CTableImports : public CModuleImportSource {
 public:
  // The table's lines: "NAME - - -" for a file read, "NAME TABLE DLL NAME-or-#ORDINAL"
  // for each of its imports, tab-separated.
  explicit CTableImports(const std::string& table);

  // A file not in the table is no PE image to llvm-readobj: nothing of it is imported from.
  bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>& imports,
                   std::string& failure) override;

  bool Opened() const { return m_opened; }
  // The files read, in the table's order.
  const std::vector<std::string>& Names() const { return m_names; }
  // A file of no imports, by its name.
  void AddEmpty(const std::string& name) { m_imports[name]; }

 private:
  bool m_opened = false;
  std::map<std::string, std::vector<ModuleImport>> m_imports;
  std::vector<std::string> m_names;
};
