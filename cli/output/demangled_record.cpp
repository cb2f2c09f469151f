#include "output/demangled_record.h"

#include "demangle/demangle.h"
#include "import_line.h"

DemangledField DemangleRecord(const ImportRecord& record, std::string& text) {
  DemangledField field;
  field.inForm = true;
  field.found = record.kind == MemberKind::Import && DemangleName(record.symbol, text);
  field.text = text;
  return field;
}

void AppendDemangledLine(const ImportRecord& record, std::string& text, std::string& out) {
  if (record.kind != MemberKind::Import) return AppendImportLine(record, out);
  const bool found = DemangleName(record.symbol, text);
  AppendImportLineNamed(record, found ? std::string_view(text) : record.symbol, out);
}
