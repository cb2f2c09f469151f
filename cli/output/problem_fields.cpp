#include "output/problem_fields.h"

#include "output/record_fields.h"

const FieldList& AgainstFields() {
  static const FieldList kFields("dll", {
                                            {"file", FieldKind::Path},
                                            {"machine", FieldKind::Word},
                                        });
  return kFields;
}

const FieldList& ProblemFields() {
  using K = FieldKind;
  using P = Presence;
  static const FieldList kFields(
      "problem", {
                     {"problem", K::Word},
                     {"message", K::Text},
                     {"against", K::Object, P::Nullable, P::Absent, {}, false, &AgainstFields()},
                     {"exported_as", K::Text, P::Nullable},
                     {"exported_ordinal", K::Number, P::Nullable},
                     {"import", K::Object, P::Always, P::Absent, {}, false, &RecordFields()},
                 });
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
