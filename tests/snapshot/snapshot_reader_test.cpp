// The snapshot reader on snapshots built here from named fields: a sound one
// read into its modules, and a labelled table of hostile ones, each refused
// whole with the line and words it is refused for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshot/snapshot_reader.h"

namespace {

const char kFile[] = "C:\\\\w\\\\a.dll";  // as JSON spells C:\w\a.dll

// The fields of one module's lines, as a writer gives them.
std::string Module(const std::string& file, int exports, int imports, int apiSets,
                   const std::string& version = "1", const std::string& machine = "\"x86-64\"") {
  return "{\"format\":\"pe\",\"kind\":\"module\",\"snapshot_version\":" + version + ",\"file\":\"" +
         file + "\",\"dll\":\"a.dll\",\"machine\":" + machine +
         ",\"exports\":" + std::to_string(exports) + ",\"imports\":" + std::to_string(imports) +
         ",\"api_sets\":" + std::to_string(apiSets) +
         ",\"error\":null,\"imports_error\":null,\"api_sets_error\":null}\n";
}

std::string Export(const std::string& ordinal, const std::string& name, const std::string& rva,
                   const std::string& forward = "null", const std::string& type = "\"code\"",
                   const std::string& file = kFile) {
  return "{\"format\":\"pe\",\"kind\":\"export\",\"ordinal\":" + ordinal +
         ",\"export_name\":" + name + ",\"rva\":" + rva + ",\"forwarded_to\":" + forward +
         ",\"type\":" + type + ",\"dll\":\"a.dll\",\"machine\":\"x86-64\",\"file\":\"" + file +
         "\"}\n";
}

// An import as a program's listing writes it; `how` its name fields, `type`
// the type's JSON (null for a PE image).
std::string Import(const std::string& kind, const std::string& how,
                   const std::string& type = "null", const std::string& member = "0",
                   const std::string& offset = "4096") {
  return "{\"file\":\"" + std::string(kFile) + "\",\"member\":" + member + ",\"offset\":" + offset +
         ",\"kind\":\"" + kind + "\",\"format\":\"pe\",\"machine\":\"x86-64\",\"type\":" + type +
         "," + how +
         ",\"dll\":\"ntdll.dll\",\"line\":\"[import] [name] [7] NtClose (ntdll.dll)\"}\n";
}

// The line without its text field `key` (test lines hold no escaped quote).
std::string Without(std::string line, const std::string& key) {
  const std::size_t at = line.find(",\"" + key + "\":\"");
  const std::size_t end = line.find('"', at + key.size() + 5);
  return line.erase(at, end + 1 - at);
}

std::string ApiSet(int set, const std::string& importer, const std::string& host) {
  return "{\"format\":\"pe\",\"kind\":\"api-set\",\"file\":\"" + std::string(kFile) +
         "\",\"set\":" + std::to_string(set) +
         ",\"name\":\"api-ms-win-core-file-l1-2-0\",\"compared\":\"api-ms-win-core-file-l1-2\","
         "\"importer\":" +
         importer + ",\"host\":" + host + "}\n";
}

std::string End(int modules, int version = 1) {
  return "{\"format\":\"pe\",\"kind\":\"snapshot-end\",\"snapshot_version\":" +
         std::to_string(version) + ",\"modules\":" + std::to_string(modules) + "}\n";
}

const std::string kByName =
    "\"name_type\":\"name\",\"hint\":7,\"symbol\":\"NtClose\",\"import_name\":\"NtClose\"";
const std::string kByOrdinal =
    "\"name_type\":\"ordinal\",\"ordinal\":12,\"symbol\":null,\"import_name\":null";
// A module that could not be read, on the fifth line.
const std::string kUnread =
    "{\"format\":\"pe\",\"kind\":\"module\",\"snapshot_version\":1,\"file\":\"C:\\\\w\\\\b.dll\","
    "\"dll\":null,\"machine\":null,\"exports\":0,\"imports\":0,\"api_sets\":0,"
    "\"error\":\"not a PE image: no \\\"MZ\\\" signature at its start\",\"imports_error\":null,"
    "\"api_sets_error\":null}\n";

// Lines 1 to 6: a.dll with two exports (one forwarded), two imports and an
// API set's two hosts; b.dll unread on line 8; the end on line 9.
std::vector<std::string> SoundLines() {
  return {Module(kFile, 2, 2, 2),
          Export("1", "\"Close\"", "4096"),
          Export("2", "\"Lock\"", "null", "\"NTDLL.RtlLock\"", "null"),
          Import("import", kByName),
          Import("delay-import", kByOrdinal, "null", "1", "8200"),
          ApiSet(0, "\"\"", "\"kernelbase.dll\""),
          ApiSet(0, "\"a.dll\"", "\"\""),
          kUnread,
          End(2)};
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The sound lines with line `at` (from 1) replaced; "" drops it.
std::string With(std::size_t at, const std::string& line) {
  std::vector<std::string> lines = SoundLines();
  lines[at - 1] = line;
  return Joined(lines);
}

TEST(SnapshotReader, ReadsEveryRecord) {
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(Joined(SoundLines()), modules);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(modules.size(), 2u);
  const SnapshotModule& a = modules[0];
  EXPECT_EQ(a.file, "C:\\w\\a.dll");
  EXPECT_EQ(a.FileName(), "a.dll");
  EXPECT_EQ(a.machine, 0x8664);
  EXPECT_EQ(a.line, 1u);
  std::uint32_t ordinal = 0;
  EXPECT_TRUE(a.exports.FindName("Close", ordinal));
  EXPECT_EQ(ordinal, 1u);
  EXPECT_TRUE(a.exports.FindName("Lock", ordinal));
  EXPECT_EQ(a.exports.ForwarderOf(2), "NTDLL.RtlLock");
  EXPECT_EQ(a.exports.ForwarderOf(1), "");
  ASSERT_EQ(a.imports.size(), 2u);
  EXPECT_EQ(a.imports[0].dll, "ntdll.dll");
  EXPECT_EQ(a.imports[0].name, "NtClose");
  EXPECT_EQ(a.imports[0].hint, 7);
  EXPECT_FALSE(a.imports[0].byOrdinal);
  EXPECT_EQ(a.imports[0].table, ImportTable::Import);
  EXPECT_TRUE(a.imports[1].byOrdinal);
  EXPECT_EQ(a.imports[1].ordinal, 12u);
  EXPECT_EQ(a.imports[1].table, ImportTable::DelayImport);
  // The member and offset a whole load's problem names the import by.
  EXPECT_EQ(a.imports[0].index, 0u);
  EXPECT_EQ(a.imports[0].offset, 4096u);
  EXPECT_EQ(a.imports[1].index, 1u);
  EXPECT_EQ(a.imports[1].offset, 8200u);
  ASSERT_EQ(a.apiSets.size(), 1u);
  EXPECT_EQ(a.apiSets[0].name, "api-ms-win-core-file-l1-2-0");
  EXPECT_EQ(a.apiSets[0].compared, "api-ms-win-core-file-l1-2");
  ASSERT_EQ(a.apiSets[0].hosts.size(), 2u);
  EXPECT_EQ(a.apiSets[0].hosts[1].importer, "a.dll");
  EXPECT_EQ(a.apiSets[0].hosts[1].host, "");
  const SnapshotModule& b = modules[1];
  EXPECT_EQ(b.failure, "not a PE image: no \"MZ\" signature at its start");
  EXPECT_FALSE(b.hasMachine);
  EXPECT_EQ(b.line, 8u);
}

// Bytes that are no UTF-8 come as base64 beside a null: the name "Cl\xe9".
TEST(SnapshotReader, NamesThatAreNoUtf8) {
  const std::string text = With(2, Export("1", "null,\"export_name_bytes\":\"Q2zp\"", "4096"));
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(text, modules);
  ASSERT_TRUE(result.ok) << result.error;
  std::uint32_t ordinal = 0;
  EXPECT_TRUE(modules[0].exports.FindName("Cl\xe9", ordinal));
  std::deque<SnapshotModule> more;
  const std::string bytesPath =
      "{\"format\":\"pe\",\"kind\":\"module\",\"snapshot_version\":1,\"file_bytes\":\"L3cv/"
      "y5kbGw=\","
      "\"dll\":null,\"machine\":\"i386\",\"exports\":0,\"imports\":0,\"api_sets\":0,"
      "\"error\":null,\"imports_error\":null,\"api_sets_error\":null}\n" +
      End(1);
  ASSERT_TRUE(ReadSnapshot(bytesPath, more).ok);
  EXPECT_EQ(more[0].file, "/w/\xff.dll");
  EXPECT_EQ(more[0].FileName(), "\xff.dll");
  EXPECT_EQ(more[0].machine, 0x14c);
}

// Blank lines, CR LF line ends, a UTF-8 byte order mark and a last line
// without its line end are all still the same snapshot.
TEST(SnapshotReader, LooseLineEnds) {
  std::string text = "\xef\xbb\xbf" + Joined(SoundLines());
  std::string crlf;
  for (char c : text) {
    if (c == '\n')
      crlf += "\r\n\n";
    else
      crlf += c;
  }
  crlf.pop_back();
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(crlf, modules);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(modules.size(), 2u);
}

struct HostileCase {
  const char* label;
  std::string text;
  const char* error;
};

std::string Cut(std::size_t lines, std::size_t bytesOfNext) {
  const std::vector<std::string> sound = SoundLines();
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += sound[i];
  return text + sound[lines].substr(0, bytesOfNext);
}

std::string Huge() {
  std::string line = Export("1", "\"Close\"", "4096");
  line.pop_back();
  line += std::string(kMaxSnapshotLineBytes - line.size() + 1, ' ') + "\n";
  return With(2, line);
}

std::string Padded() {
  std::string line = Export("1", "\"Close\"", "4096");
  line.pop_back();
  return With(2, line + std::string(kMaxSnapshotLineBytes - line.size(), ' ') + "\n");
}

const std::string kExportHead = "{\"format\":\"pe\",\"kind\":\"export\",";

std::vector<HostileCase> HostileCases() {
  return {
      {"cut at a line boundary", Cut(8, 0),
       "line 9: the file ends without the snapshot's end: it is cut"},
      {"cut inside a module's records", Cut(2, 0),
       "line 3: the file ends where export 2 of the 2 that the module of line 1 gives is due: it "
       "is cut"},
      {"cut in the middle of a line", Cut(2, 40),
       "line 3: the line ends inside its JSON object: it is cut"},
      {"cut in the middle of the end", Cut(8, 30),
       "line 9: the line ends inside its JSON object: it is cut"},
      {"empty", "", "line 1: the file ends without the snapshot's end: it is cut"},
      {"the end counts more modules", With(9, End(3)),
       "line 9: the end counts 3 modules, where the snapshot holds 2"},
      {"a module counts more exports than follow", With(1, Module(kFile, 3, 2, 2)),
       "line 4: an object of kind \"import\" where export 3 of the 3 that the module of line 1 "
       "gives is due"},
      {"a module counts fewer exports than follow", With(1, Module(kFile, 1, 2, 2)),
       "line 3: an object of kind \"export\" where import 1 of the 2 that the module of line 1 "
       "gives is due"},
      {"a module counts fewer API set objects", With(1, Module(kFile, 2, 2, 1)),
       "line 7: an object of kind \"api-set\" where a module or the snapshot's end is due"},
      {"an export outside a module", Export("1", "\"Close\"", "4096") + End(0),
       "line 1: an object of kind \"export\" where a module or the snapshot's end is due"},
      {"an ordinal as text", With(2, Export("\"1\"", "\"Close\"", "4096")),
       "line 2: field \"ordinal\" is not a whole number from 0 to 4294967295"},
      {"a negative RVA", With(2, Export("1", "\"Close\"", "-4096")),
       "line 2: field \"rva\" is not a whole number from 0 to 4294967295"},
      {"an RVA with a fraction", With(2, Export("1", "\"Close\"", "4096.5")),
       "line 2: field \"rva\" is not a whole number from 0 to 4294967295"},
      {"an RVA past 32 bits", With(2, Export("1", "\"Close\"", "4294967296")),
       "line 2: field \"rva\" is not a whole number from 0 to 4294967295"},
      {"a hint past 16 bits",
       With(4, Import("import",
                      "\"name_type\":\"name\",\"hint\":65536,\"symbol\":\"NtClose\","
                      "\"import_name\":\"NtClose\"")),
       "line 4: field \"hint\" is not a whole number from 0 to 65535"},
      {"a name as a number", With(2, Export("1", "5", "4096")),
       "line 2: field \"export_name\" is neither text nor null"},
      {"a type of its own", With(2, Export("1", "\"Close\"", "4096", "null", "\"const\"")),
       "line 2: field \"type\" is \"const\", where \"code\", \"data\" or null is wanted"},
      {"a forward with an RVA", With(3, Export("2", "\"Lock\"", "8", "\"NTDLL.RtlLock\"", "null")),
       "line 3: a forwarded export with an RVA or a type"},
      {"an export of neither", With(2, Export("1", "\"Close\"", "null")),
       "line 2: an export with neither an RVA nor a forward"},
      {"exports out of ordinal order", With(3, Export("0", "\"Lock\"", "8")),
       "line 3: ordinal 0 after 1: the exports are not in ordinal order"},
      {"an unknown kind", With(2, "{\"format\":\"pe\",\"kind\":\"exprot\"}\n"),
       "line 2: unknown kind \"exprot\""},
      {"no kind", With(2, "{\"format\":\"pe\"}\n"), "line 2: no field \"kind\""},
      {"another format", With(2, "{\"format\":\"elf\",\"kind\":\"export\"}\n"),
       "line 2: format \"elf\" where \"pe\" is wanted"},
      {"a later version", With(1, Module(kFile, 2, 2, 2, "2")),
       "line 1: snapshot version 2 is newer than this quenlark-dump reads (1)"},
      {"a later version's end", With(9, End(2, 7)),
       "line 9: snapshot version 7 is newer than this quenlark-dump reads (1)"},
      {"version 0", With(1, Module(kFile, 2, 2, 2, "0")),
       "line 1: snapshot version 0 is none that quenlark-dump wrote (it reads 1)"},
      {"a line past the bound", Huge(),
       "line 2: longer than 1048576 bytes, more than any snapshot line needs"},
      {"base64 that is not", With(2, Export("1", "null,\"export_name_bytes\":\"Q2z\"", "4096")),
       "line 2: field \"export_name_bytes\" is not base64 text"},
      {"base64 beside text", With(2, Export("1", "\"C\",\"export_name_bytes\":\"Q2zp\"", "4096")),
       "line 2: field \"export_name_bytes\" beside text in \"export_name\""},
      // The lead byte 0xe9 at byte 61 wants two continuation bytes; byte 62 is
      // the quote.
      {"raw bytes that are no UTF-8", With(2, Export("1", "\"Cl\xe9\"", "4096")),
       "line 2: not valid JSON at byte 62 of the line"},
      {"a module twice", With(8, Module(kFile, 0, 0, 0)),
       "line 8: the module of file \"C:\\w\\a.dll\" is there twice (first at line 1)"},
      {"an unknown field",
       With(2, kExportHead + "\"ordinal\":1,\"export_name\":null,\"rva\":1,"
                             "\"forwarded_to\":null,\"type\":null,\"dll\":"
                             "\"a.dll\",\"machine\":\"x86-64\",\"file\":"
                             "\"C:\\\\w\\\\a.dll\",\"extra\":1}\n"),
       "line 2: unknown field \"extra\" in an object of kind \"export\""},
      {"a field missing", With(2, kExportHead + "\"ordinal\":1,\"export_name\":null}\n"),
       "line 2: no field \"rva\""},
      {"a field twice", With(2, kExportHead + "\"ordinal\":1,\"ordinal\":2}\n"),
       "line 2: field \"ordinal\" given twice"},
      {"a nested array", With(2, kExportHead + "\"ordinal\":[1]}\n"),
       "line 2: field \"ordinal\" holds an array; a snapshot's objects are flat"},
      {"a nested object", With(2, kExportHead + "\"ordinal\":{\"a\":1}}\n"),
       "line 2: field \"ordinal\" holds an object; a snapshot's objects are flat"},
      {"an array for a line", With(2, "[1,2]\n"), "line 2: not a JSON object"},
      {"a number for a line", With(2, "12\n"), "line 2: not a JSON object"},
      {"two objects on a line", With(9, "{}{}\n"), "line 9: not valid JSON at byte 3 of the line"},
      {"a line after the end", Joined(SoundLines()) + End(2),
       "line 10: a line after the snapshot's end (line 9)"},
      {"an export of another file",
       With(3, Export("2", "\"Lock\"", "8", "null", "\"code\"", "C:\\\\w\\\\c.dll")),
       "line 3: its file is not its module's"},
      {"an unknown machine", With(1, Module(kFile, 2, 2, 2, "1", "\"x86_64\"")),
       "line 1: field \"machine\" is no machine's name (\"i386\", \"x86-64\", \"arm64\", ..., or "
       "\"0x\" and the number in lower-case hex)"},
      {"a machine in capitals of hex", With(1, Module(kFile, 2, 2, 2, "1", "\"0x01C4\"")),
       "line 1: field \"machine\" is no machine's name (\"i386\", \"x86-64\", \"arm64\", ..., or "
       "\"0x\" and the number in lower-case hex)"},
      {"a module read without a machine", With(1, Module(kFile, 2, 2, 2, "1", "null")),
       "line 1: field \"machine\" is null for a module read without an error"},
      {"an import by ordinal with a hint",
       With(5, Import("delay-import", kByOrdinal + ",\"hint\":1")),
       "line 5: an import by ordinal with a hint"},
      {"an import by name without its name",
       With(
           4,
           Import("import",
                  "\"name_type\":\"name\",\"hint\":7,\"symbol\":\"NtClose\",\"import_name\":null")),
       "line 4: an import by name without a name"},
      {"an import by ordinal with a symbol",
       With(5,
            Import(
                "delay-import",
                "\"name_type\":\"ordinal\",\"ordinal\":12,\"symbol\":\"A\",\"import_name\":null")),
       "line 5: an import by ordinal with a name"},
      {"an import whose symbol is another name",
       With(4,
            Import(
                "import",
                "\"name_type\":\"name\",\"hint\":7,\"symbol\":\"A\",\"import_name\":\"NtClose\"")),
       "line 4: an import by name whose symbol is not its import name"},
      {"an import with a library's type", With(4, Import("import", kByName, "\"code\"")),
       "line 4: field \"type\" of a PE image's import is not null"},
      {"a member past 32 bits", With(4, Import("import", kByName, "null", "4294967296")),
       "line 4: field \"member\" is not a whole number from 0 to 4294967295"},
      {"an import without its line", With(4, Without(Import("import", kByName), "line")),
       "line 4: no field \"line\""},
      {"an import with a field the listing gives no image",
       With(4, Import("import", kByName + ",\"reason\":\"x\"")),
       "line 4: unknown field \"reason\" in an object of kind \"import\""},
      {"an API set skipping a set", With(7, ApiSet(2, "\"\"", "\"x.dll\"")),
       "line 7: set 2 where set 1 or 0 is due"},
      {"an API set host with no importer", With(7, ApiSet(0, "null", "\"x.dll\"")),
       "line 7: one of \"importer\" and \"host\" is null, the other not"},
      {"a set without a host given a second object", With(6, ApiSet(0, "null", "null")),
       "line 7: a second object of set 0, which has no host"},
  };
}

TEST(SnapshotReader, RefusesHostileSnapshotsWhole) {
  for (const HostileCase& row : HostileCases()) {
    SCOPED_TRACE(row.label);
    std::deque<SnapshotModule> modules;
    const SnapshotResult result = ReadSnapshot(row.text, modules);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, row.error);
    EXPECT_TRUE(modules.empty());  // nothing of it to check against
  }
}

// A line of exactly the bound is still read.
TEST(SnapshotReader, ReadsALineOfTheBound) {
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(Padded(), modules);
  EXPECT_TRUE(result.ok) << result.error;
}

}  // namespace
