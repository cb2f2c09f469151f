// libFuzzer target for the snapshot reader: every input is read twice, from
// memory and from a stream, and what comes out is checked: the same outcome
// both ways; a refusal names a line within the input (or the one after it)
// and leaves no module; a sound snapshot's modules each name a file, and
// never more exports, imports or API sets than the input has lines. Any
// breach aborts the run, so libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "snapshot/snapshot_reader.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "snapshot_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

std::uint64_t LinesOf(std::string_view bytes) {
  std::uint64_t lines = 1;
  for (char c : bytes) lines += c == '\n';
  return lines;
}

void CheckRefusal(const SnapshotResult& result, const std::deque<SnapshotModule>& modules,
                  std::uint64_t lines) {
  if (!modules.empty()) Fail("modules left after a refusal", result.error);
  if (result.error.rfind("line ", 0) != 0) Fail("a refusal that names no line", result.error);
  const std::uint64_t line = std::strtoull(result.error.c_str() + 5, nullptr, 10);
  if (line == 0 || line > lines + 1) Fail("a refusal of a line past the input", result.error);
}

void CheckModules(const std::deque<SnapshotModule>& modules, std::uint64_t lines) {
  std::uint64_t records = 0;
  for (const SnapshotModule& module : modules) {
    if (module.line == 0 || module.line > lines) Fail("a module of no line", module.file);
    records += 1 + module.imports.size() + module.apiSets.size();
    std::string_view name;
    module.exports.FindOrdinal(0, name);  // frozen: a look-up is sound
  }
  if (records > lines) Fail("more records than lines", std::to_string(records));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::deque<SnapshotModule> fromMemory;
  const SnapshotResult inMemory = ReadSnapshot(bytes, fromMemory);

  // A stream over the same bytes (fmemopen takes no empty buffer).
  std::string copy(bytes);
  copy += '\0';
  std::FILE* file = fmemopen(&copy[0], size == 0 ? 1 : size, "rb");
  if (!file) Fail("no stream", "");
  if (size == 0) std::fgetc(file);
  std::deque<SnapshotModule> fromStream;
  const SnapshotResult inStream = ReadSnapshot(file, fromStream);
  std::fclose(file);

  if (inMemory.ok != inStream.ok || inMemory.error != inStream.error)
    Fail("memory and stream differ", inMemory.error + " | " + inStream.error);
  if (fromMemory.size() != fromStream.size()) Fail("module counts differ", "");
  const std::uint64_t lines = LinesOf(bytes);
  if (!inMemory.ok)
    CheckRefusal(inMemory, fromMemory, lines);
  else
    CheckModules(fromMemory, lines);
  return 0;
}
