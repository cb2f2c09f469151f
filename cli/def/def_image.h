// A DLL's export table as the imports its .def file must make: the import
// library a program links with to import what the DLL exports.
#pragma once

#include <string>
#include <vector>

#include "def/def_import.h"
#include "exports/image_exports.h"

// One .def file and the imports it makes, one per export in the order given
// (member index = the export's place). An export that no import can stand
// for is left out and named in `skipped` ("export 12 (Name): WHY").
struct ImageDef {
  DefFile file;
  std::vector<DefImport> imports;
  std::vector<std::string> skipped;
};

// The import each export needs, by the machine's rules: the name a program
// imports it by is the export's name (on i386 the symbol has the C prefix "_"
// unless the name starts with '?' or '@', as llvm-dlltool makes it); a data
// export is a data import; an export by ordinal only an import by ordinal,
// its symbol "OrdinalN" (with '_' after it while a named export has that name).
ImageDef ImageDefOf(const std::vector<ImageExport>& exports, const std::string& dll,
                    std::uint16_t machine);
