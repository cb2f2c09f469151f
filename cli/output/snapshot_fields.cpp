/*
 * Builds the field tables for a snapshot's module, API set and end objects, each a function-local
 * static made on the first call and handed out by reference after that. Small helpers make the
 * entries with special rules: a field with a fixed word, the version and the machine. KeyOf
 * indexes a table with an enum's number, so the entries must stand in the order of the matching
 * enum in the header.
 */
#include "output/snapshot_fields.h"

#include <vector>

namespace {

using K = FieldKind;
using P = Presence;
namespace sk = snapshot::kind;

std::vector<std::string_view> PeWords() {
  return {snapshot::kFormatPe};
}
std::vector<std::string_view> ModuleWords() {
  return {sk::kModule};
}
std::vector<std::string_view> ApiSetWords() {
  return {sk::kApiSet};
}
std::vector<std::string_view> EndWords() {
  return {sk::kEnd};
}

// The field stores the address of the word function, not its result, so `words` must be a plain
// function that outlives the table.
FieldSpec Fixed(std::string_view name, std::vector<std::string_view> (*words)()) {
  return {name, K::Word, P::Always, P::Absent, {}, false, nullptr, words};
}

// The constant is the version as text; kVersionText and kVersion must change together, or the
// table would state another version than the number the header defines.
FieldSpec Version() {
  FieldSpec field{"snapshot_version", K::Number};
  field.constant = snapshot::kVersionText;
  return field;
}

// A machine as coff::MachineName names it.
FieldSpec Machine(Presence presence) {
  FieldSpec field{"machine", K::Word, presence};
  // A machine without a name matches as lower-case hex of one to four digits with no leading zero:
  // "0x1c4" passes, "0x01c4" does not, and zero has its own branch, "0x0".
  field.pattern = "^(i386|x86-64|arm64|arm64ec|arm64x|arm|0x[1-9a-f][0-9a-f]{0,3}|0x0)$";
  return field;
}

}  // namespace

const FieldList& ModuleFields() {
  // Twelve entries for the twelve values of ModuleField: "file" is at index 3, as
  // ModuleField::File is. An entry added in one place alone shifts the keys after it.
  static const FieldList kFields("module", {
                                               Fixed("format", PeWords),
                                               Fixed("kind", ModuleWords),
                                               Version(),
                                               {"file", K::Path},
                                               {"dll", K::Text, P::Nullable},
                                               Machine(P::Nullable),
                                               {"exports", K::Number},
                                               {"imports", K::Number},
                                               {"api_sets", K::Number},
                                               {"error", K::Text, P::Nullable},
                                               {"imports_error", K::Text, P::Nullable},
                                               {"api_sets_error", K::Text, P::Nullable},
                                           });
  return kFields;
}

const FieldList& ApiSetFields() {
  static const FieldList kFields("api_set", {
                                                Fixed("format", PeWords),
                                                Fixed("kind", ApiSetWords),
                                                {"file", K::Path},
                                                {"set", K::Number},
                                                {"name", K::Text},
                                                {"compared", K::Text},
                                                {"importer", K::Text, P::Nullable},
                                                {"host", K::Text, P::Nullable},
                                            });
  return kFields;
}

// Carries the version as the module object does, so both ends of a snapshot state it.
const FieldList& SnapshotEndFields() {
  static const FieldList kFields("snapshot_end", {
                                                     Fixed("format", PeWords),
                                                     Fixed("kind", EndWords),
                                                     Version(),
                                                     {"modules", K::Number},
                                                 });
  return kFields;
}
