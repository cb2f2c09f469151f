// Whether one import of a library is found among its DLL's exports, as the
// loader binds it: an import by name to the export of its import name (the
// name type's rule applied, or the export-as name), an import by ordinal to
// the export of that ordinal. Data and const imports are bound the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "against/export_table.h"
#include "import_record.h"

enum class ImportVerdict {
  Found,
  NotExported,    // no export of the import name, or of the ordinal
  OtherFunction,  // by ordinal: the ordinal is exported, but the symbol's name under another
  NoImportName,   // a name type with no rule (5 to 7): there is no name to look up
};

struct ImportCheck {
  ImportVerdict verdict = ImportVerdict::Found;
  // By ordinal, where the ordinal is exported: its name ("" for by number only).
  std::string_view ordinalName;
  // By ordinal, where the DLL exports the function the library's symbol
  // names under another ordinal: that name and ordinal.
  bool symbolElsewhere = false;
  std::string_view symbolName;
  std::uint32_t symbolOrdinal = 0;
};

// `record` is an import (not an object member) with its DLL's exports.
ImportCheck CheckImport(const ImportRecord& record, const CExportTable& exports);
