#include "output/change_fields.h"

#include "output/record_fields.h"

const FieldList& ChangeFields() {
  using K = FieldKind;
  static const FieldList kFields(
      "change", {
                    {"file", K::Path},
                    {"change", K::Word},
                    {"incompatible", K::Bool, Presence::Nullable},  // null: a pair not compared
                    {"reason", K::Word},
                    {"old",
                     K::Object,
                     Presence::Nullable,
                     Presence::Absent,
                     {},
                     false,
                     &RecordFields(),
                     nullptr,
                     true},
                    {"new",
                     K::Object,
                     Presence::Nullable,
                     Presence::Absent,
                     {},
                     false,
                     &RecordFields(),
                     nullptr,
                     true},
                });
  return kFields;
}
