/*
 * Turns the entries of a DLL's export table into one .def file's worth of imports. A first pass
 * gathers the names in use; a second makes an import by name or by ordinal for each entry, or puts
 * a line with the reason into `skipped`. The file's members point into the import list by index,
 * so both lists grow in step. Planning and writing the file are left to the caller.
 */
#include "def/def_image.h"

#include <limits>
#include <set>

#include "coff_format.h"

namespace {

std::string ExportPlace(const ImageExport& entry) {
  std::string place = "export " + std::to_string(entry.ordinal);
  if (!entry.name.empty()) place += " (" + std::string(entry.name) + ")";
  return place;
}

// The symbol and name type an import by the export's name has, as the tools
// make it from a plain .def line.
void NamedImport(const ImageExport& entry, DefImport& import) {
  // The name must not be empty, since front() reads its first character. On i386 "foo" becomes the
  // symbol "_foo" with kNameNoPrefix, while "?foo" and "@foo@4" stay as written with kName.
  const bool kept = entry.name.front() == '?' || entry.name.front() == '@';
  if (import.machine == coff::kMachineI386 && !kept) {
    import.symbol = "_" + std::string(entry.name);
    import.nameType = coff::kNameNoPrefix;
  } else {
    import.symbol = entry.name;
    import.nameType = coff::kName;
  }
}

}  // namespace

ImageDef ImageDefOf(const std::vector<ImageExport>& exports, const std::string& dll,
                    std::uint16_t machine) {
  ImageDef def;
  def.file.dll = dll;
  def.file.machine = machine;
  // Gathered before any import is made, because an unnamed export can stand ahead of the named one
  // it would clash with: ordinal 5 becomes "Ordinal5_" if a later export is called "Ordinal5".
  std::set<std::string> names;
  for (const ImageExport& entry : exports)
    if (!entry.name.empty()) names.emplace(entry.name);
  for (const ImageExport& entry : exports) {
    if (entry.rva == 0 && entry.type != ExportType::Forwarded) {
      def.skipped.push_back(ExportPlace(entry) +
                            ": its address table entry is 0, so the DLL exports nothing there");
      continue;
    }
    DefImport import;
    import.machine = machine;
    import.type = entry.type == ExportType::Data ? coff::kImportData : coff::kImportCode;
    import.file = 0;
    if (!entry.name.empty()) {
      NamedImport(entry, import);
    } else if (entry.ordinal > std::numeric_limits<std::uint16_t>::max()) {
      // Checked before the cast to 16 bits below, which would turn ordinal 65536 into 0.
      def.skipped.push_back(ExportPlace(entry) + ": an import names ordinals up to 65535 only");
      continue;
    } else {
      // A name no named export has, so that no two imports share a symbol.
      std::string name = "Ordinal" + std::to_string(entry.ordinal);
      while (names.count(name) > 0) name += '_';
      // Made-up names join the set too, so a second unnamed entry with the same ordinal gets a
      // further '_'.
      names.insert(name);
      import.symbol = machine == coff::kMachineI386 ? "_" + name : name;
      import.nameType = coff::kNameOrdinal;
      import.ordinalOrHint = static_cast<std::uint16_t>(entry.ordinal);
    }
    // Both values are the import's position, so they must be taken before the push_back below.
    def.file.members.push_back(
        {static_cast<std::uint32_t>(def.imports.size()), def.imports.size()});
    def.imports.push_back(std::move(import));
  }
  return def;
}
