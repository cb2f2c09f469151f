// A snapshot of a DLL set, as --snapshot writes it and --against reads it
// (snapshot/snapshot_reader.h): a module object per file, its records, an
// end object. Each object's fields are listed once here; the reader takes
// its keys from these lists.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/field_list.h"

namespace snapshot {

namespace kind {
constexpr std::string_view kModule = "module";
constexpr std::string_view kExport = "export";
constexpr std::string_view kImport = "import";
constexpr std::string_view kDelayImport = "delay-import";
constexpr std::string_view kApiSet = "api-set";
constexpr std::string_view kEnd = "snapshot-end";
}  // namespace kind

constexpr std::string_view kFormatPe = "pe";
// The version of the format written and read; a later one is refused.
constexpr std::uint64_t kVersion = 1;
constexpr std::string_view kVersionText = "1";

// What follows a text field's name where its value is null because its
// bytes are no UTF-8: their base64.
constexpr std::string_view kBytesSuffix = "_bytes";

namespace word {
constexpr std::string_view kCode = "code";
constexpr std::string_view kData = "data";
constexpr std::string_view kByName = "name";
constexpr std::string_view kByOrdinal = "ordinal";
}  // namespace word

}  // namespace snapshot

// A file of the set: its path, the DLL name of its export directory, its
// machine, the counts of the records after it, and why its exports, imports
// or API set schema could not be read.
enum class ModuleField {
  Format,
  Kind,
  Version,
  File,
  Dll,
  Machine,
  Exports,
  Imports,
  ApiSets,
  Error,
  ImportsError,
  ApiSetsError,
};
const FieldList& ModuleFields();

// An export: as --exports writes it (output/export_fields.h).
// An import: as a program's listing writes it (output/record_fields.h).

// One host of an API set of an apisetschema.dll (a set without hosts: one
// object, its importer and host null).
enum class ApiSetField { Format, Kind, File, Set, Name, Compared, Importer, Host };
const FieldList& ApiSetFields();

// The last line: the count of module objects.
enum class SnapshotEndField { Format, Kind, Version, Modules };
const FieldList& SnapshotEndFields();

// A field's key as a line names it ("snapshot_version").
template <class F>
std::string_view KeyOf(const FieldList& fields, F field) {
  return fields[static_cast<std::size_t>(field)].name;
}
