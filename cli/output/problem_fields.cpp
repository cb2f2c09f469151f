/*
 * Defines three problem lists that begin with the same six fields and differ only in what follows.
 * Two of the six are objects pointing to other lists, AgainstFields and RecordFields, whose
 * columns the TSV form flattens into the row. Each list is a static built on its first call.
 */
#include "output/problem_fields.h"

#include <vector>

#include "output/record_fields.h"

namespace {

// The fields every problem has, listed once, and then `more` (the count of a
// DLL's imports, a load's chain): every shared field has the same place in
// every list.
std::vector<FieldSpec> ProblemSpecs(std::vector<FieldSpec> more) {
  using K = FieldKind;
  using P = Presence;
  std::vector<FieldSpec> fields = {
      {"problem", K::Word},
      {"message", K::Text},
      {"against", K::Object, P::Nullable, P::Absent, {}, false, &AgainstFields()},
      {"exported_as", K::Text, P::Nullable},
      {"exported_ordinal", K::Number, P::Nullable},
      {"import", K::Object, P::Always, P::Absent, {}, false, &RecordFields()},
  };
  // The extras start at index 6, where ProblemField::Imports and LoadProblemField::Chain both
  // stand, so a new shared field needs an enumerator in both enums.
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

}  // namespace

const FieldList& AgainstFields() {
  static const FieldList kFields("dll", {
                                            {"file", FieldKind::Path},
                                            {"machine", FieldKind::Word},
                                        });
  return kFields;
}

const FieldList& ProblemFields() {
  // Without --demangle a row has 24 cells: 2 for problem and message, 2 for against, 2 for the
  // exported name and ordinal, 17 for the import and 1 for the count, empty where that is absent.
  static const FieldList kFields(
      "problem", ProblemSpecs({{"imports", FieldKind::Number, Presence::Optional}}));
  return kFields;
}

const FieldList& EachImportProblemFields() {
  static const FieldList kFields("problem", ProblemSpecs({}));
  return kFields;
}

const FieldList& LoadProblemFields() {
  using K = FieldKind;
  using P = Presence;
  static const FieldList kFields("load_problem", ProblemSpecs({
                                                     {"chain", K::TextList},
                                                     {"forwarded", K::TextList},
                                                     {"delay", K::Bool},
                                                     {"api_set", K::Text, P::Nullable},
                                                 }));
  return kFields;
}
