#include "output/problem_fields.h"

#include <vector>

#include "output/record_fields.h"

namespace {

// Listed once, for both lists; the count last, so that every other field has
// the same place in both.
std::vector<FieldSpec> ProblemSpecs(bool withImports) {
  using K = FieldKind;
  using P = Presence;
  std::vector<FieldSpec> fields = {
      {"problem", K::Word},
      {"message", K::Text},
      {"against", K::Object, P::Nullable, P::Absent, {}, false, &AgainstFields()},
      {"exported_as", K::Text, P::Nullable},
      {"exported_ordinal", K::Number, P::Nullable},
      {"import", K::Object, P::Always, P::Absent, {}, false, &RecordFields()},
      {"imports", K::Number, P::Optional},
  };
  if (!withImports) fields.pop_back();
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
  static const FieldList kFields("problem", ProblemSpecs(true));
  return kFields;
}

const FieldList& EachImportProblemFields() {
  static const FieldList kFields("problem", ProblemSpecs(false));
  return kFields;
}

const FieldList& LoadProblemFields() {
  using K = FieldKind;
  using P = Presence;
  static const FieldList kFields(
      "load_problem",
      {
          {"problem", K::Word},
          {"message", K::Text},
          {"against", K::Object, P::Nullable, P::Absent, {}, false, &AgainstFields()},
          {"exported_as", K::Text, P::Nullable},
          {"exported_ordinal", K::Number, P::Nullable},
          {"import", K::Object, P::Always, P::Absent, {}, false, &RecordFields()},
          {"chain", K::TextList},
          {"forwarded", K::TextList},
          {"delay", K::Bool},
          {"api_set", K::Text, P::Nullable},
      });
  return kFields;
}
