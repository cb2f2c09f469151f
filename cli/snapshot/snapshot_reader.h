// The snapshot reader: a DLL set written as JSON Lines (docs/schema/
// snapshot.schema.json), read whole and checked whole before any of it is
// used, so that nothing is checked against half of a cut or damaged file.
// Errors are values that name the line; no exception leaves the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "against/export_table.h"
#include "api_set_schema.h"
#include "load/load_module.h"

// One PE image as the snapshot records it.
struct SnapshotModule {
  std::string file;  // its path as recorded, the bytes of "file" (or of "file_bytes")
  std::uint64_t line = 0;
  bool hasMachine = false;
  std::uint16_t machine = 0;
  std::string failure;         // why its exports could not be read; empty: read
  std::string importsFailure;  // why its imports could not be read
  std::string apiSetsFailure;  // why its API set schema could not be read
  CExportTable exports;        // frozen
  std::vector<ModuleImport> imports;
  std::vector<ApiSet> apiSets;  // in the schema's order

  // The file's own name: its path's last part after '/' or '\'.
  std::string_view FileName() const;
};

struct SnapshotResult {
  bool ok = true;
  std::string error;  // "line 12: ...", for the caller to put after the path
};

// A line longer than this is damage: no object of a snapshot needs it.
constexpr std::size_t kMaxSnapshotLineBytes = std::size_t{1} << 20;
// The file is read in blocks of this many bytes, each straight into the
// batch its lines are read from; a line a block cuts goes on in the next.
constexpr std::size_t kSnapshotBlockBytes = std::size_t{2} << 20;
static_assert(kSnapshotBlockBytes > kMaxSnapshotLineBytes + 1, "a block holds a whole line");

// Reads a snapshot from a stream, line by line, to its end, and checks it
// whole. On any fault, `modules` is left empty.
SnapshotResult ReadSnapshot(std::FILE* file, std::deque<SnapshotModule>& modules);
// Reads a snapshot from bytes in memory, the same way.
SnapshotResult ReadSnapshot(std::string_view bytes, std::deque<SnapshotModule>& modules);

// What a file given where a DLL may be named holds, by its first bytes.
enum class DllPathKind {
  Snapshot,   // its first byte that is no space, tab or line end is '{'
  Utf16Text,  // a UTF-16 byte order mark: text no snapshot is written in
  Other,      // a PE image, or anything else: read as a DLL
};
// Reads from the stream's start, and leaves it there.
DllPathKind KindOfDllPath(std::FILE* file);
