/*
 * Holds the one list that gives an export's JSON keys, TSV columns and their order. The writers
 * index it by the value of ExportField, so an entry's place has to equal its enumerator's. The
 * small functions before it supply the possible values of its Word fields.
 */
#include "output/export_fields.h"

#include <vector>

namespace {

std::vector<std::string_view> FormatWords() {
  return {kPeFormatWord};
}

std::vector<std::string_view> KindWords() {
  return {kExportKind};
}

std::vector<std::string_view> TypeWords() {
  return {"code", "data"};
}

}  // namespace

const FieldList& ExportFields() {
  using K = FieldKind;
  using P = Presence;
  // Ordinal through machine must stay one unbroken run before file, since WriteExportFailure marks
  // that whole range absent.
  static const FieldList kFields(
      "export",
      {
          {"format", K::Word, P::Always, P::Absent, {}, false, nullptr, FormatWords},
          {"kind", K::Word, P::Always, P::Always, kFailureKind, false, nullptr, KindWords},
          {"ordinal", K::Number},
          {"export_name", K::Text, P::Nullable},
          {"demangled", K::Text, P::Nullable, P::Absent, {}, true},
          // Exactly one of the two is null: a forward has no RVA of its own.
          {"rva", K::Number, P::Nullable},
          {"forwarded_to", K::Text, P::Nullable},
          {"type", K::Word, P::Nullable, P::Absent, {}, false, nullptr, TypeWords},
          {"dll", K::Text},
          {"machine", K::Word},
          {"file", K::Path, P::Always, P::Always},
          {"error", K::Text, P::Absent, P::Always},
          {"reason", K::Text, P::Absent, P::Always},
          {"parse_error", K::Number, P::Absent, P::Nullable},
      });
  return kFields;
}
