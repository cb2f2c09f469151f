#include "against/import_check.h"

#include "coff_format.h"

namespace {

// The names the library's symbol of an import by ordinal may be exported
// under: the symbol itself; and for i386, whose C symbols carry a '_' or '@'
// and stdcall's "@N", the symbol without them (the NAME_NOPREFIX and
// NAME_UNDECORATE rules). C++ names ('?') are left whole.
bool SymbolExported(const ImportRecord& record, const CExportTable& exports, std::string_view& name,
                    std::uint32_t& ordinal) {
  std::string_view names[3] = {record.symbol};
  std::size_t count = 1;
  const std::string_view symbol = record.symbol;
  if (record.machine == coff::kMachineI386 && !symbol.empty() &&
      (symbol[0] == '_' || symbol[0] == '@')) {
    const std::string_view noPrefix = symbol.substr(1);
    names[count++] = noPrefix;
    names[count++] = noPrefix.substr(0, noPrefix.find('@'));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!names[i].empty() && exports.FindName(names[i], ordinal)) {
      name = names[i];
      return true;
    }
  }
  return false;
}

}  // namespace

ImportCheck CheckImport(const ImportRecord& record, const CExportTable& exports) {
  ImportCheck check;
  std::uint32_t ordinal = 0;
  if (record.nameType != coff::kNameOrdinal) {
    std::string_view importName;
    if (!ImportNameOf(record, importName))
      check.verdict = ImportVerdict::NoImportName;
    else if (!exports.FindName(importName, ordinal))
      check.verdict = ImportVerdict::NotExported;
    return check;
  }
  check.symbolElsewhere = SymbolExported(record, exports, check.symbolName, check.symbolOrdinal) &&
                          check.symbolOrdinal != record.ordinalOrHint;
  if (!exports.FindOrdinal(record.ordinalOrHint, check.ordinalName))
    check.verdict = ImportVerdict::NotExported;
  else if (check.symbolElsewhere)
    check.verdict = ImportVerdict::OtherFunction;
  return check;
}
