// The text of a module-definition (.def) file: its heading with the command
// that rebuilds it, and its EXPORTS lines, quoted as the .def parser needs.
#pragma once

#include <string>
#include <string_view>

#include "def/def_import.h"

// What an EXPORTS line says of one import: the name as written, and the name
// after EXPORTAS (empty: none).
struct DefEntry {
  std::string name;
  std::string exportAs;
};

// "@" alone or "@" and decimal digits is an ordinal to the .def parser,
// quoted or not.
bool ReadsAsOrdinal(std::string_view name);

// A name holding '"' cannot be written: quoting keeps every other byte.
bool Writable(std::string_view name);

// The line under EXPORTS for the import.
std::string EntryLine(const DefImport& import, const DefEntry& entry);

// The tools the commands name. Debian's plain llvm-dlltool and llvm-lib are
// LLVM 14, and LLVM 14 to 16 do not rebuild the libraries (they write GNU-format
// archives, llvm-lib takes no /def:, arm64ec is unknown): the command names
// the first version measured to rebuild each target exactly.
constexpr char kDlltool[] = "llvm-dlltool-19";
constexpr char kLlvmLib[] = "llvm-lib-19";
constexpr char kLlvmVersion[] = "LLVM 19 or later";

// The file's first lines, down to EXPORTS: the library it came from (as shown,
// its bytes escaped as in TSV so that it stays one comment line) and its
// command reading `def` and writing `rebuilt` (names in the file's folder,
// never the library it came from); the entries of its members follow.
// `fromImage`: it came from a DLL's export table, and its command builds the
// DLL's import library.
std::string DefFileHeading(const DefFile& file, const std::string& def, const std::string& rebuilt,
                           const std::string& library, bool fromImage = false);
