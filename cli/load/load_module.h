// What the load walk reads a module as, and where it finds the modules: the
// seam between the walk and the files. A provider of DLL folders (CDllSet)
// is one; a snapshot of a DLL set can be another, for the walk needs only
// the names and machine of a module, its exports, and its imports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "against/export_table.h"

class CApiSetSchema;

// Which of a module's tables an import is in.
enum class ImportTable {
  Import,       // bound at start
  DelayImport,  // bound at the first call
};

// One imported function, as the PE import reader hands it over: its DLL as
// the table names it, by name (with its hint) or by ordinal.
struct ModuleImport {
  std::string dll;
  bool byOrdinal = false;
  std::string name;           // by name
  std::uint16_t hint = 0;     // by name
  std::uint32_t ordinal = 0;  // by ordinal
  ImportTable table = ImportTable::Import;
  // Where the image holds it, for the record a problem names: its place among
  // the image's imports and the file byte of its lookup table entry; its
  // descriptor's TimeDateStamp.
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::uint32_t timeDateStamp = 0;
};

// A module read: the program, or a DLL found for it.
struct LoadModule {
  std::string shown;     // as lines and messages name it
  std::string text;      // as JSON and TSV name it
  std::string fileName;  // the file's own name, "kernel32.dll": API set hosts are chosen for it
  std::uint16_t machine = 0;
  const CExportTable* exports = nullptr;  // frozen; null: exports nothing
  std::vector<ModuleImport> imports;      // in file order, the import table's first
};

// Where a DLL name was found, for a machine: the module of that machine;
// failing that, a file that could not be read (where the search stopped, as
// the loader's would), or one of another machine.
struct ModuleChoice {
  const LoadModule* module = nullptr;
  bool unreadable = false;
  std::string unreadableShown;  // that file, as messages name it
  std::string failure;          // and why
  bool otherMachine = false;
  std::string otherMachineShown;
  std::string otherMachineText;  // as JSON and TSV name it
  std::uint16_t otherMachineType = 0;
};

// The modules a walk may load. The modules handed out last as long as the
// provider. Each DLL is read once, however many walks ask for it.
class CModuleProvider {
 public:
  // The DLL named `dllName` (a file name, in any case; ".dll" added to a name
  // without '.') for `machine`: the first file of that name, in the order of
  // the folders, that is of that machine.
  virtual ModuleChoice Find(std::string_view dllName, std::uint16_t machine) = 0;
  // The API set schema of the set, for `machine`: null where the set holds
  // none, or where it could not be read (then `failure` says why: "PATH: TEXT").
  virtual const CApiSetSchema* Schema(std::uint16_t machine, std::string& failure) = 0;

 protected:
  ~CModuleProvider() = default;
};
