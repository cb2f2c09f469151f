// The snapshot reader on snapshots built here from named fields: a sound one
// read into its modules, and a labelled table of hostile ones, each refused
// whole with the line and words it is refused for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "snapshot/snapshot_reader.h"

namespace {

// Builds snapshots as text, one JSON object a line, and checks what ReadSnapshot makes of them.
// The small makers write single lines, SoundLines puts them into a valid snapshot, and With swaps
// one line of it, so the line number of a refusal is known beforehand. A module's line gives the
// counts of the exports, imports and API set objects that follow it in that order, and the last
// line counts the modules. The later tests place lines around the reader's block size and read the
// same text from memory and from a stream.
const char kFile[] = "C:\\\\w\\\\a.dll";  // as JSON spells C:\w\a.dll

// The fields of one module's lines, as a writer gives them.
std::string Module(const std::string& file, int exports, int imports, int apiSets,
                   const std::string& version = "1", const std::string& machine = "\"x86-64\"") {
  // The version and machine are put in as raw JSON, so a caller can pass null or a value of the
  // wrong type. The file goes between quotes unescaped and must already be spelled as JSON, as
  // kFile is.
  return "{\"format\":\"pe\",\"kind\":\"module\",\"snapshot_version\":" + version + ",\"file\":\"" +
         file + "\",\"dll\":\"a.dll\",\"machine\":" + machine +
         ",\"exports\":" + std::to_string(exports) + ",\"imports\":" + std::to_string(imports) +
         ",\"api_sets\":" + std::to_string(apiSets) +
         ",\"error\":null,\"imports_error\":null,\"api_sets_error\":null}\n";
}

// Everything but the file is raw JSON: "1" is a number, "\"1\"" is text. A name argument can even
// bring a further field along, as "null,\"export_name_bytes\":\"Q2zp\"" does. The defaults
// describe code that isn't forwarded; a forwarded export needs null for both its RVA and its type.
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
  // The DLL and the line text are fixed, so an import by ordinal carries the line of the import by
  // name as well. SoundLines holds such an import and is read without complaint.
  return "{\"file\":\"" + std::string(kFile) + "\",\"member\":" + member + ",\"offset\":" + offset +
         ",\"kind\":\"" + kind + "\",\"format\":\"pe\",\"machine\":\"x86-64\",\"type\":" + type +
         "," + how +
         ",\"dll\":\"ntdll.dll\",\"line\":\"[import] [name] [7] NtClose (ntdll.dll)\"}\n";
}

// The line with its first `from` replaced by `to`.
std::string Replaced(std::string line, const std::string& from, const std::string& to) {
  // The line must contain `from`: otherwise find gives npos and replace throws std::out_of_range.
  // Only the first match changes, which matters for a value that occurs under several keys, so
  // callers pass the key along with it.
  return line.replace(line.find(from), from.size(), to);
}

// The line without its text field `key` (test lines hold no escaped quote).
std::string Without(std::string line, const std::string& key) {
  // The search begins with the comma, so the key can't be that of the object's first field, and
  // the opening quote means its value must be text.
  const std::size_t at = line.find(",\"" + key + "\":\"");
  // The text ,"key":" is key.size() + 5 characters long, 9 for "line", so the search starts at the
  // value's first character and finds its closing quote. The erase then takes the leading comma
  // too and leaves valid JSON.
  const std::size_t end = line.find('"', at + key.size() + 5);
  return line.erase(at, end + 1 - at);
}

// One object stands for one host of a set, so a set with two hosts takes two lines with the same
// set number. The importer and host are raw JSON; null for both says that the set has no host.
std::string ApiSet(int set, const std::string& importer, const std::string& host) {
  return "{\"format\":\"pe\",\"kind\":\"api-set\",\"file\":\"" + std::string(kFile) +
         "\",\"set\":" + std::to_string(set) +
         ",\"name\":\"api-ms-win-core-file-l1-2-0\",\"compared\":\"api-ms-win-core-file-l1-2\","
         "\"importer\":" +
         importer + ",\"host\":" + host + "}\n";
}

// The count covers modules that could not be read as well: SoundLines ends with 2, one of them
// being b.dll.
std::string End(int modules, int version = 1) {
  return "{\"format\":\"pe\",\"kind\":\"snapshot-end\",\"snapshot_version\":" +
         std::to_string(version) + ",\"modules\":" + std::to_string(modules) + "}\n";
}

// Only a run of fields, without braces: Import puts it into the middle of its object. An import by
// name has a hint, and its symbol and import name agree.
const std::string kByName =
    "\"name_type\":\"name\",\"hint\":7,\"symbol\":\"NtClose\",\"import_name\":\"NtClose\"";
// An ordinal takes the place of the hint, and both names are null.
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

// Adds nothing between the lines, so each must bring its own line end.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The sound lines with line `at` (from 1) replaced; "" drops it.
std::string With(std::size_t at, const std::string& line) {
  // `at` runs from 1 to 9. A replacement needs its own "\n", or it would run into the line after
  // it. The module's counts are left as they are, so a dropped or changed record is measured
  // against the old ones.
  std::vector<std::string> lines = SoundLines();
  lines[at - 1] = line;
  return Joined(lines);
}

TEST(SnapshotReader, ReadsEveryRecord) {
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(Joined(SoundLines()), modules);
  ASSERT_TRUE(result.ok) << result.error;
  // Fatal, since the modules are indexed below.
  ASSERT_EQ(modules.size(), 2u);
  const SnapshotModule& a = modules[0];
  // The doubled backslashes of kFile are single ones after the JSON is decoded.
  EXPECT_EQ(a.file, "C:\\w\\a.dll");
  EXPECT_EQ(a.FileName(), "a.dll");
  EXPECT_EQ(a.machine, 0x8664);
  EXPECT_EQ(a.line, 1u);
  std::uint32_t ordinal = 0;
  EXPECT_TRUE(a.exports.FindName("Close", ordinal));
  EXPECT_EQ(ordinal, 1u);
  // The forwarded export has no RVA and is still found by its name. ForwarderOf is asked by
  // ordinal and gives an empty string for export 1, which isn't forwarded.
  EXPECT_TRUE(a.exports.FindName("Lock", ordinal));
  EXPECT_EQ(a.exports.ForwarderOf(2), "NTDLL.RtlLock");
  EXPECT_EQ(a.exports.ForwarderOf(1), "");
  ASSERT_EQ(a.imports.size(), 2u);
  EXPECT_EQ(a.imports[0].dll, "ntdll.dll");
  EXPECT_EQ(a.imports[0].name, "NtClose");
  EXPECT_EQ(a.imports[0].hint, 7);
  EXPECT_FALSE(a.imports[0].byOrdinal);
  EXPECT_EQ(a.imports[0].table, ImportTable::Import);
  // The second import comes from the delay-import table and has an ordinal of 12 but no hint, so
  // between them the two cover both tables and both ways of naming.
  EXPECT_TRUE(a.imports[1].byOrdinal);
  EXPECT_EQ(a.imports[1].ordinal, 12u);
  EXPECT_EQ(a.imports[1].table, ImportTable::DelayImport);
  // The member and offset a whole load's problem names the import by.
  EXPECT_EQ(a.imports[0].index, 0u);
  EXPECT_EQ(a.imports[0].offset, 4096u);
  EXPECT_EQ(a.imports[1].index, 1u);
  EXPECT_EQ(a.imports[1].offset, 8200u);
  // The API set count of 2 in the module's line counts objects: both belong to set 0, so they
  // become one set with two hosts.
  ASSERT_EQ(a.apiSets.size(), 1u);
  EXPECT_EQ(a.apiSets[0].name, "api-ms-win-core-file-l1-2-0");
  EXPECT_EQ(a.apiSets[0].compared, "api-ms-win-core-file-l1-2");
  ASSERT_EQ(a.apiSets[0].hosts.size(), 2u);
  EXPECT_EQ(a.apiSets[0].hosts[1].importer, "a.dll");
  // An empty host is kept as a host of its own, unlike null, which means that the set has none.
  EXPECT_EQ(a.apiSets[0].hosts[1].host, "");
  // A module that failed still takes its place in the list, with its reason and line, so the count
  // in the end line holds.
  const SnapshotModule& b = modules[1];
  EXPECT_EQ(b.failure, "not a PE image: no \"MZ\" signature at its start");
  EXPECT_FALSE(b.hasMachine);
  EXPECT_EQ(b.line, 8u);
}

// Bytes that are no UTF-8 come as base64 beside a null: the name "Cl\xe9".
TEST(SnapshotReader, NamesThatAreNoUtf8) {
  // The name field is null and the base64 field beside it carries the three bytes. HostileCases
  // has the counterparts: text in both fields, and base64 of a wrong length.
  const std::string text = With(2, Export("1", "null,\"export_name_bytes\":\"Q2zp\"", "4096"));
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(text, modules);
  ASSERT_TRUE(result.ok) << result.error;
  std::uint32_t ordinal = 0;
  EXPECT_TRUE(modules[0].exports.FindName("Cl\xe9", ordinal));
  std::deque<SnapshotModule> more;
  // The path's bytes come without any "file" field, where the export's name above had a null
  // beside its bytes. Both forms are read.
  const std::string bytesPath =
      "{\"format\":\"pe\",\"kind\":\"module\",\"snapshot_version\":1,\"file_bytes\":\"L3cv/"
      "y5kbGw=\","
      "\"dll\":null,\"machine\":\"i386\",\"exports\":0,\"imports\":0,\"api_sets\":0,"
      "\"error\":null,\"imports_error\":null,\"api_sets_error\":null}\n" +
      End(1);
  ASSERT_TRUE(ReadSnapshot(bytesPath, more).ok);
  EXPECT_EQ(more[0].file, "/w/\xff.dll");
  // The file name is found after a "/" here and after a "\" in the first test, and its odd byte is
  // kept as it is.
  EXPECT_EQ(more[0].FileName(), "\xff.dll");
  EXPECT_EQ(more[0].machine, 0x14c);
}

// A name escaped as JSON's \u: read by nlohmann-json, as the fast parser
// leaves such lines to it.
TEST(SnapshotReader, EscapedNames) {
  std::deque<SnapshotModule> modules;
  // The two escapes are U+0043, a plain "C", and U+00E9, which becomes the two UTF-8 bytes c3 a9
  // in the name looked up below.
  const SnapshotResult result =
      ReadSnapshot(With(2, Export("1", "\"\\u0043l\\u00e9\"", "4096")), modules);
  ASSERT_TRUE(result.ok) << result.error;
  std::uint32_t ordinal = 0;
  EXPECT_TRUE(modules[0].exports.FindName("Cl\xc3\xa9", ordinal));
}

// Blank lines, CR LF line ends, a UTF-8 byte order mark and a last line
// without its line end are all still the same snapshot.
TEST(SnapshotReader, LooseLineEnds) {
  std::string text = "\xef\xbb\xbf" + Joined(SoundLines());
  std::string crlf;
  // Each LF becomes CR LF and one more LF, so the records are parted by blank lines. The byte
  // order mark stands before the first object only.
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

// The error is the whole message with its "line N: " in front, so a row pins the place of the
// refusal as well as its words.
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

// Pads the export with spaces to one byte more than the bound, not counting its line end. Spaces
// after an object are valid JSON, so the length is the only reason left to refuse it.
std::string Huge() {
  std::string line = Export("1", "\"Close\"", "4096");
  line.pop_back();
  line += std::string(kMaxSnapshotLineBytes - line.size() + 1, ' ') + "\n";
  return With(2, line);
}

// The partner of Huge, one byte shorter: the line has exactly the bound before its "\n", which
// shows that the line end isn't counted.
std::string Padded() {
  std::string line = Export("1", "\"Close\"", "4096");
  line.pop_back();
  return With(2, line + std::string(kMaxSnapshotLineBytes - line.size(), ' ') + "\n");
}

// The start of an export's object, left open for rows that omit, repeat or add fields. The row
// itself must close it with "}\n".
const std::string kExportHead = "{\"format\":\"pe\",\"kind\":\"export\",";

std::vector<HostileCase> HostileCases() {
  // Byte positions in the messages count from 1: in "{}{}" the second object starts at byte 3.
  // Numeric bounds are tested just past their end, 4294967296 for 32 bits and 65536 for 16. After
  // an object of set 0 the next may be set 0 again or set 1, so set 2 is refused.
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
      // A record's fields are compared with its module's only where they are
      // not the line before's: a blank line before is no record to agree with.
      {"an export of another file after a blank line",
       Module(kFile, 1, 0, 0) + "\n" + Export("1", "\"Close\"", "4096", "null", "\"code\"", "") +
           End(1),
       "line 3: its file is not its module's"},
      {"an export of another DLL name after one of its module's",
       With(3, Replaced(Export("2", "\"Lock\"", "8"), "\"dll\":\"a.dll\"", "\"dll\":\"b.dll\"")),
       "line 3: its DLL name is not its module's"},
      {"an import of another machine after one of its module's",
       With(5, Replaced(Import("delay-import", kByOrdinal, "null", "1", "8200"),
                        "\"machine\":\"x86-64\"", "\"machine\":\"i386\"")),
       "line 5: its machine is not its module's"},
      // The fast parser leaves a line with a \u escape to nlohmann-json,
      // which refuses a lone low half of a surrogate pair (byte 64 is its
      // escape's last digit).
      {"a lone low surrogate", With(2, Export("1", "\"\\udc00\"", "4096")),
       "line 2: not valid JSON at byte 64 of the line"},
  };
}

TEST(SnapshotReader, RefusesHostileSnapshotsWhole) {
  // The loop keeps the returned vector alive until it ends, so `row` can refer into it. The checks
  // in the body aren't fatal, so one failing row doesn't hide the rows after it.
  for (const HostileCase& row : HostileCases()) {
    SCOPED_TRACE(row.label);
    // A new list for each row, so that the check for emptiness speaks of this snapshot alone.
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
  // Together with the row made by Huge this fixes the bound from both sides: this length is read,
  // one byte more is refused.
  const SnapshotResult result = ReadSnapshot(Padded(), modules);
  EXPECT_TRUE(result.ok) << result.error;
}

// The file is read in blocks of kSnapshotBlockBytes: a line the first
// block's end cuts goes on in the next batch, and the bound holds across it.
// Each fixture is a.dll's module with one export, blank lines of 1000 bytes
// up to the export's first byte, the export padded with spaces, and the end.
struct BlockCase {
  const char* label;
  // Must be 2000 or more, since BlockFixture fills the bytes before that and subtracts 2000 from
  // it.
  std::size_t at;     // the export line's first byte in the file
  // Must be no less than the export's own 165 bytes: the padding is the difference, and an
  // unsigned one would wrap.
  std::size_t size;   // its bytes before its line end
  std::size_t cut;    // the file's bytes, where it is cut; 0: whole
  const char* error;  // after "line N: ", N the export's line; "": read
};

// The positions are written relative to the block size, so the rows keep to its edges if the
// constant changes.
constexpr std::size_t kBlock = kSnapshotBlockBytes;
const char kTooLong[] = "longer than 1048576 bytes, more than any snapshot line needs";
const char kCutLine[] = "the line ends inside its JSON object: it is cut";

// With the line at kBlock - 300, a size of 299 puts its "\n" at kBlock - 1, the first block's last
// byte, and a size of 300 puts it at kBlock, the next block's first. The rows with a cut start at
// kBlock - 100 and keep 150 or 100 bytes of the line. The export's object is 165 bytes long, so
// both cuts fall inside the JSON and not in the spaces behind it.
std::vector<BlockCase> BlockCases() {
  return {
      {"a line across the first block's end", kBlock - 100, 300, 0, ""},
      {"a line whose end is the block's last byte", kBlock - 300, 299, 0, ""},
      {"a line whose end is the next block's first byte", kBlock - 300, 300, 0, ""},
      {"a line from the second block's first byte", kBlock, 300, 0, ""},
      {"a line of the bound across the block's end", kBlock - 100, kMaxSnapshotLineBytes, 0, ""},
      {"a line of the bound past the second block's start", 2 * kBlock - 1000,
       kMaxSnapshotLineBytes, 0, ""},
      {"a line past the bound across the block's end", kBlock - 100, kMaxSnapshotLineBytes + 1, 0,
       kTooLong},
      {"a line past the bound inside the second block", kBlock + 1000, kMaxSnapshotLineBytes + 1, 0,
       kTooLong},
      {"a line past the bound filling the rest of the block", 2000, kBlock, 0, kTooLong},
      {"a line cut in the second block", kBlock - 100, 300, kBlock + 50, kCutLine},
      {"a line cut at the block's end", kBlock - 100, 300, kBlock, kCutLine},
  };
}

// Gives exactly the number of bytes asked for, each line end included: 2500 become lines of 1000,
// 1000 and 500. Zero gives no line at all. The lines stay far below the line bound, so they can't
// cause a refusal themselves.
std::string Blank(std::size_t bytes) {
  std::string text;
  for (; bytes > 1000; bytes -= 1000) text += std::string(999, ' ') + "\n";
  if (bytes > 0) text += std::string(bytes - 1, ' ') + "\n";
  return text;
}

// The number of lines Blank makes of the same bytes, rounded up: 2500 give 3, 1000 give 1 and 0
// gives 0. The two functions must change together, or the expected line numbers go wrong.
std::size_t BlankLines(std::size_t bytes) {
  return (bytes + 999) / 1000;
}

std::string BlockFixture(const BlockCase& row, std::size_t& exportLine) {
  // The module's line and blank lines to byte 2000, so that the next ones
  // fill whole thousands.
  std::string text = Module(kFile, 1, 0, 0);
  const std::size_t head = 2000;
  // Must come before the blank lines are added, as it works from the length of the module's line
  // alone. That line takes about 200 bytes, the remaining 1800 or so make two blank lines, and
  // headLines is 3.
  const std::size_t headLines = 1 + BlankLines(head - text.size());
  text += Blank(head - text.size());
  std::string line = Export("1", "\"Close\"", "4096");
  line.pop_back();
  // The padding goes behind the closing brace, where JSON allows spaces, so the record itself is
  // the same in every row.
  line += std::string(row.size - line.size(), ' ') + "\n";
  text += Blank(row.at - head) + line + End(1);
  exportLine = headLines + BlankLines(row.at - head) + 1;
  // A cut drops the end line as well, but the broken export comes first and is what the refusal
  // names.
  return row.cut == 0 ? text : text.substr(0, row.cut);
}

// The same snapshot read from a stream: the blocks are read by fread.
SnapshotResult ReadThroughStream(const std::string& text, std::deque<SnapshotModule>& modules) {
  // tmpfile opens in binary mode, so the stream holds the same bytes as the text and the positions
  // of the rows stay true.
  std::FILE* file = std::tmpfile();
  // The words "no stream" match no message of the reader, so a failure here shows up as a
  // difference from the read in memory.
  if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
    return {false, "no stream"};
  // Moves back to the start: after the writes the position is at the end, and C wants a
  // repositioning between writing to a stream and reading from it.
  std::rewind(file);
  const SnapshotResult result = ReadSnapshot(file, modules);
  std::fclose(file);
  return result;
}

TEST(SnapshotReader, LinesAcrossTheBlocks) {
  for (const BlockCase& row : BlockCases()) {
    SCOPED_TRACE(row.label);
    std::size_t exportLine = 0;
    const std::string text = BlockFixture(row, exportLine);
    ASSERT_GE(text.size(), kBlock);  // the fixture fills the first block at least
    std::deque<SnapshotModule> fromMemory, fromStream;
    const SnapshotResult inMemory = ReadSnapshot(text, fromMemory);
    const SnapshotResult inStream = ReadThroughStream(text, fromStream);
    // The two ways in must agree for each row, refused or not. After that it's enough to compare
    // the error from memory with the expected one.
    EXPECT_EQ(inStream.ok, inMemory.ok);
    EXPECT_EQ(inStream.error, inMemory.error);
    // An empty error marks a row that must be read; the others end at the continue below, as they
    // leave no module to look into.
    if (*row.error) {
      EXPECT_FALSE(inMemory.ok);
      EXPECT_EQ(inMemory.error, "line " + std::to_string(exportLine) + ": " + row.error);
      EXPECT_TRUE(fromMemory.empty());
      continue;
    }
    ASSERT_TRUE(inMemory.ok) << inMemory.error;
    ASSERT_EQ(fromMemory.size(), 1u);
    ASSERT_EQ(fromStream.size(), 1u);
    std::uint32_t ordinal = 0;
    EXPECT_TRUE(fromMemory[0].exports.FindName("Close", ordinal));
    EXPECT_TRUE(fromStream[0].exports.FindName("Close", ordinal));
    EXPECT_EQ(ordinal, 1u);
  }
}

// Many modules over several blocks, each read in many parts on several
// threads: every record lands in its own module, and a fault in a later
// block names its own line.
std::string ManyModules(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string file = "C:\\\\w\\\\m" + std::to_string(i) + ".dll";
    text += Module(file, 2, 0, 0);
    text += Export("1", "\"First" + std::to_string(i) + "\"", "4096", "null", "\"code\"", file);
    text += Export("2", "\"Second" + std::to_string(i) + "\"", "8192", "null", "\"code\"", file);
  }
  return text + End(static_cast<int>(count));
}

TEST(SnapshotReader, ManyModulesOverSeveralBlocks) {
  // About 550 bytes a module: three blocks and more.
  const std::size_t count = 3 * kBlock / 400;
  const std::string text = ManyModules(count);
  ASSERT_GT(text.size(), 3 * kBlock);
  std::deque<SnapshotModule> modules;
  const SnapshotResult result = ReadSnapshot(text, modules);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(modules.size(), count);
  // Samples the modules at even steps from first to last, so that the different blocks are looked
  // into without searching every module.
  for (std::size_t i = 0; i < count; i += count / 7) {
    SCOPED_TRACE(i);
    EXPECT_EQ(modules[i].line, 3 * i + 1);
    // The name comes from the path: the DLL field says "a.dll" in all of these modules.
    EXPECT_EQ(modules[i].FileName(), "m" + std::to_string(i) + ".dll");
    std::uint32_t ordinal = 0;
    EXPECT_TRUE(modules[i].exports.FindName("Second" + std::to_string(i), ordinal));
    EXPECT_EQ(ordinal, 2u);
    // The next module's export must not be found here, as it would be if a record had strayed over
    // the border between two modules.
    EXPECT_FALSE(modules[i].exports.FindName("First" + std::to_string(i + 1), ordinal));
  }
  // The last module's second export given the first's ordinal.
  std::string damaged = text;
  const std::string last = "\"ordinal\":2,\"export_name\":\"Second" + std::to_string(count - 1);
  // The 12 characters replaced are "ordinal":2, with its comma. The new text is as long, so no
  // other byte moves and the blocks end where they did before.
  damaged.replace(damaged.rfind(last), 12, "\"ordinal\":0,");
  std::deque<SnapshotModule> none;
  EXPECT_EQ(ReadSnapshot(damaged, none).error,
            "line " + std::to_string(3 * count) +
                ": ordinal 0 after 1: the exports are not in ordinal order");
}

}  // namespace
