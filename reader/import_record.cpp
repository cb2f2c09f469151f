/*
 * Works out the import name as a view of the record's own text, so it lasts no longer than the
 * record's views do; `importName` is left untouched when there is none.
 */
#include "import_record.h"

bool ImportNameOf(const ImportRecord& record, std::string_view& importName) {
  if (record.kind != MemberKind::Import) return false;
  std::string_view name = record.symbol;
  switch (record.nameType) {
    case coff::kName:
      break;
    case coff::kNameNoPrefix:
    case coff::kNameUndecorate:
      if (!name.empty() && (name[0] == '?' || name[0] == '@' || name[0] == '_'))
        name.remove_prefix(1);
      // Without an '@', find gives npos and the whole name stays; `_Open@8` becomes `Open`.
      if (record.nameType == coff::kNameUndecorate) name = name.substr(0, name.find('@'));
      break;
    case coff::kNameExportAs:
      if (record.exportNameMissing) return false;
      name = record.exportName;
      break;
    default:  // by ordinal, or a name type with no rule
      return false;
  }
  importName = name;
  return true;
}
