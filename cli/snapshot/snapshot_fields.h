// The snapshot's kinds and field names, named once for its reader (and its
// writer): docs/schema/snapshot.schema.json gives the same.
#pragma once

#include <cstdint>
#include <string_view>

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
// The version of the format this reader reads (and its writer writes).
constexpr std::uint64_t kVersion = 1;

namespace field {
constexpr std::string_view kFormat = "format";
constexpr std::string_view kKind = "kind";
constexpr std::string_view kVersion = "snapshot_version";
constexpr std::string_view kFile = "file";  // or "file_bytes": base64, for a path that is no UTF-8
constexpr std::string_view kDll = "dll";
constexpr std::string_view kMachine = "machine";
// The module's counts of the records after it.
constexpr std::string_view kExports = "exports";
constexpr std::string_view kImports = "imports";
constexpr std::string_view kApiSets = "api_sets";
// Why the module's exports, imports or API set schema could not be read.
constexpr std::string_view kError = "error";
constexpr std::string_view kImportsError = "imports_error";
constexpr std::string_view kApiSetsError = "api_sets_error";
// An export.
constexpr std::string_view kOrdinal = "ordinal";
constexpr std::string_view kExportName = "export_name";
constexpr std::string_view kRva = "rva";
constexpr std::string_view kForwardedTo = "forwarded_to";
constexpr std::string_view kType = "type";
// An import.
constexpr std::string_view kNameType = "name_type";
constexpr std::string_view kImportName = "import_name";
constexpr std::string_view kHint = "hint";
// An API set's host.
constexpr std::string_view kSet = "set";
constexpr std::string_view kName = "name";
constexpr std::string_view kCompared = "compared";
constexpr std::string_view kImporter = "importer";
constexpr std::string_view kHost = "host";
// The end.
constexpr std::string_view kModules = "modules";
}  // namespace field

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
