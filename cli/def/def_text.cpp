/*
 * Produces the text of a .def file: a heading with the rebuild command in comment lines, then one
 * line per import. The heading prints `file.command` as it finds it, so the file must be planned
 * first. Names go through Quoted, which has no escape for '"', so names are to be tested with
 * Writable beforehand.
 */
#include "def/def_text.h"

#include <algorithm>

#include "coff_format.h"
#include "output/escape.h"
#include "shared/ascii_case.h"

namespace {

// Quotes a name that the .def parser would otherwise split, read as a keyword
// or take a comment from. A quoted name keeps every byte but '"' as it is.
std::string Quoted(const std::string& name) {
  static const char* const kKeywords[] = {"BASE",    "CONSTANT", "DATA",      "EXPORTAS",
                                          "EXPORTS", "HEAPSIZE", "LIBRARY",   "NAME",
                                          "NONAME",  "PRIVATE",  "STACKSIZE", "VERSION"};
  // An empty name is written as "" so that something still stands in its place.
  bool quote = name.empty();
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f || c == '=' || c == ',' || c == ';') quote = true;
  }
  // Keywords match whole names in either case: "data" is quoted, "database" is not.
  for (const char* keyword : kKeywords)
    if (EqualsNoCase(name, keyword)) quote = true;
  return quote ? '"' + name + '"' : name;
}

}  // namespace

bool ReadsAsOrdinal(std::string_view name) {
  if (name.empty() || name.front() != '@') return false;
  // "@12" reads as an ordinal and "@foo@8" does not. A lone "@" does too, since all_of is true for
  // an empty range.
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Writable(std::string_view name) {
  return name.find('"') == std::string_view::npos;
}

// A data import by ordinal 12 named foo gives "  foo @12 NONAME DATA". For an import by name
// ordinalOrHint is only a hint and is not written.
std::string EntryLine(const DefImport& import, const DefEntry& entry) {
  std::string line = "  " + Quoted(entry.name);
  if (import.nameType == coff::kNameOrdinal) {
    line += " @" + std::to_string(import.ordinalOrHint) + " NONAME";
  }
  if (import.type == coff::kImportData) line += " DATA";
  if (import.type == coff::kImportConst) line += " CONSTANT";
  if (!entry.exportAs.empty()) line += " EXPORTAS " + Quoted(entry.exportAs);
  return line + '\n';
}

// `library` is the source that was read, `rebuilt` the file the command will write. `def` and
// `rebuilt` go into the command unquoted, which relies on Claim having cut their stem down to
// letters, digits and ". _ - + @".
std::string DefFileHeading(const DefFile& file, const std::string& def, const std::string& rebuilt,
                           const std::string& library, bool fromImage) {
  const DefCommand& command = file.command;
  std::string line;
  if (command.lib) {
    line = std::string(kLlvmLib) + " /machine:" + command.machine + " /def:" + def +
           " /out:" + rebuilt;
  } else {
    line = std::string(kDlltool) + " -m " + command.machine;
    if (command.killAt) line += " -k";
    if (command.noUnderscore) line += " --no-leading-underscore";
    line += " -d " + def + " -l " + rebuilt;
  }
  std::string from;
  AppendTsvField(from, library);
  const std::string what = fromImage ? " (its export table); build its import library with "
                                     : "; rebuild its imports of " + file.dll + " with ";
  // The first two lines start with ';', so the .def parser takes them as comments; LIBRARY and
  // EXPORTS must come before the entry lines.
  return "; From " + from + what + kLlvmVersion + ":\n;   " + line + "\nLIBRARY " +
         Quoted(file.dll) + "\nEXPORTS\n";
}
