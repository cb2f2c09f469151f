// The modules of DLL folders, for the load walk: each DLL as --against finds
// it (CDllSet: by file name in any case, the folders in order, another
// machine's file passed over), its exports as --against reads them, and its
// imports from an import source. The schema is the set's apisetschema.dll.
// A snapshot's modules among the set's (CDllSet reads them) give their
// imports and API sets as the snapshot recorded them.
// Safe to share between threads: each module and schema is made once.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "against/dll_set.h"
#include "api_set_schema.h"
#include "load/load_module.h"
#include "shared/ready_locks.h"

// Reads what a PE image imports: the PE import reader's records, turned
// into ModuleImports (import table first, then the delay-import table).
class CModuleImportSource {
 public:
  // False, with `failure` worded, where the image's imports cannot be read.
  virtual bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>& imports,
                           std::string& failure) = 0;
  // The same from `stream`, which holds that file already (the opening that
  // read its exports); by default the file is read again.
  virtual bool ReadImportsOf(const std::filesystem::path& path, CByteStream& stream,
                             std::vector<ModuleImport>& imports, std::string& failure) {
    (void)stream;
    return ReadImports(path, imports, failure);
  }

 protected:
  ~CModuleImportSource() = default;
};

class CFolderModules : public CModuleProvider, private CDllAlsoRead {
 public:
  CFolderModules(CDllSet& dlls, CModuleImportSource& imports) : m_dlls(dlls), m_imports(imports) {}
  ~CFolderModules() { m_dlls.AlsoRead(nullptr); }
  CFolderModules(const CFolderModules&) = delete;
  CFolderModules& operator=(const CFolderModules&) = delete;

  ModuleChoice Find(std::string_view dllName, std::uint16_t machine) override;
  // The first apisetschema.dll of the machine, or failing that of another
  // (a schema is data, the same for every machine).
  const CApiSetSchema* Schema(std::uint16_t machine, std::string& failure) override;

  // From now on a DLL's imports are read in the opening that reads its
  // exports, where none read them before: each DLL is opened once. (A run
  // of libraries alone never asks, and reads no import tables.)
  void ShareOpenings() { m_dlls.AlsoRead(this); }

  // The name an API set's hosts are chosen by: a file's own name.
  static const char* SchemaFileName() { return "apisetschema.dll"; }

 private:
  // Each module is read once, under its own lock, so that threads reading
  // other DLLs do not wait for it.
  struct ModuleRead {
    ModuleRead() { MakeReady(reading); }
    std::mutex reading;
    bool read = false;
    LoadModule module;
    bool ok = false;
    std::string failure;
  };
  struct SchemaRead {
    std::unique_ptr<CApiSetSchema> schema;  // null: none, or not read
    std::string failure;
  };
  ModuleRead& Slot(const CDllFile& file);
  void Fill(ModuleRead& slot, const CDllFile& file) const;
  const ModuleRead& Module(CDllFile& file);
  void OnDllOpened(CDllFile& file, CByteStream& stream) override;
  SchemaRead ReadSchema(const CDllFile& file) const;

  CDllSet& m_dlls;
  CModuleImportSource& m_imports;
  std::mutex m_lock;  // over both maps (and the schema's reading)
  std::unordered_map<const CDllFile*, std::unique_ptr<ModuleRead>> m_modules;
  std::map<std::uint16_t, SchemaRead> m_schemas;
};
