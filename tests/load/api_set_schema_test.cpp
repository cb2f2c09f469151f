// The API set schema reader on namespaces written from named fields: how a
// name resolves (the last version number aside, case aside, a module's own
// host before the default), and every kind of damage with its words and
// place. Then the same namespace inside a PE image's section ".apiset".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_set_builder.h"
#include "api_set_schema.h"
#include "archive_builder.h"
#include "byte_stream.h"
#include "pe_image_builder.h"

namespace {

// The outcome in a word: the reader's, or where the file holds no schema to
// read, what it lacks (which must then be NotOfFormat).
std::string OutcomeWord(const ApiSetLoadResult& result) {
  // A lack is only meaningful together with NotOfFormat. Any other pairing gives words that no
  // table expects, so the row fails instead of the lack hiding the wrong outcome.
  if (result.lack != ApiSetLoadResult::None && result.outcome != ReadResult::NotOfFormat)
    return "a lack beside another outcome";
  switch (result.lack) {
    case ApiSetLoadResult::NotPe:
      return "NotPe";
    case ApiSetLoadResult::NoSchema:
      return "NoSchema";
    case ApiSetLoadResult::OtherVersion:
      return "OtherVersion";
    case ApiSetLoadResult::None:
      break;
  }
  switch (result.outcome) {
    case ReadResult::Complete:
      return "Complete";
    case ReadResult::CannotOpen:
      return "CannotOpen";
    case ReadResult::NotOfFormat:
      return "NotOfFormat";
    case ReadResult::Damaged:
      return "Damaged";
    case ReadResult::NoMemory:
      return "NoMemory";
  }
  return "";
}

// The 0 is where the namespace starts, so the places expected in errors count from its own first
// byte. Read from an image, the same fields are reported 1536 (0x600) further on.
ApiSetLoadResult ParseBytes(const std::string& bytes, CApiSetSchema& schema) {
  return CApiSetSchema::Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0,
                              schema);
}

// "HOST", "(unknown)" or "(no host)".
std::string Resolved(const CApiSetSchema& schema, const std::string& name,
                     const std::string& importer) {
  // The three kinds become one string, so that a table can expect a host or its absence in the
  // same column. The brackets keep the two absences apart from any host name used here.
  const ApiSetResolution resolution = schema.Resolve(name, importer);
  switch (resolution.kind) {
    case ApiSetResolution::Host:
      return std::string(resolution.host);
    case ApiSetResolution::Unknown:
      return "(unknown)";
    case ApiSetResolution::NoHost:
      return "(no host)";
  }
  return "?";
}

// The order counts: `ReadsNamesAndHostsInOrder` expects eight sets with the com set second, and
// the line after the list changes the last entry.
ApiSetSchemaFields Sample() {
  ApiSetSchemaFields schema;
  schema.entries = {
      ApiSetEntry("api-ms-win-core-file-l1-2-0", {ApiSetValue("", "kernelbase.dll")}),
      ApiSetEntry("api-ms-win-core-com-l1-1-0",
                  {ApiSetValue("", "combase.dll"), ApiSetValue("ole32.dll", "ole32impl.dll")}),
      // The module's own host listed before the default.
      ApiSetEntry("api-ms-win-core-heap-l2-1-0",
                  {ApiSetValue("Kernel32.DLL", "heapk32.dll"), ApiSetValue("", "heapdefault.dll")}),
      ApiSetEntry("ext-ms-win-gdi-draw-l1-1-3", {ApiSetValue("", "gdi32full.dll")}),
      ApiSetEntry("api-ms-win-core-none-l1-1-0", {}),
      ApiSetEntry("api-ms-win-core-empty-l1-1-0", {ApiSetValue("", "")}),
      ApiSetEntry("api-ms-win-core-only-l1-1-0", {ApiSetValue("user32.dll", "onlyuser.dll")}),
      // Compared by its whole name: the hashed length says so.
      ApiSetEntry("api-ms-win-core-whole-l1-1-0", {ApiSetValue("", "whole.dll")}),
  };
  // The name has 28 characters, so 56 bytes take in all of it, where the builder would stop at the
  // last '-' and write 52.
  schema.entries.back().hashedLength = 2 * 28;
  return schema;
}

struct ResolveCase {
  const char* label;
  const char* name;
  const char* importer;
  const char* expected;
};

// Two tests run this table, one on parsed bytes and one on sets handed over. In the last two rows
// the name asked for is cut at its last '-' while the entry is compared whole: "...-whole-l1-1-0"
// shrinks to "...-whole-l1-1" and misses, but "...-whole-l1-1-0-9" shrinks to "...-whole-l1-1-0"
// and matches.
const ResolveCase kResolveCases[] = {
    {"the default host", "api-ms-win-core-file-l1-2-0", "app.exe", "kernelbase.dll"},
    {"with .dll", "api-ms-win-core-file-l1-2-0.dll", "app.exe", "kernelbase.dll"},
    {"the last version number aside", "api-ms-win-core-file-l1-2-7", "app.exe", "kernelbase.dll"},
    {"case aside", "API-MS-Win-Core-File-L1-2-0.DLL", "app.exe", "kernelbase.dll"},
    {"another minor version is another set", "api-ms-win-core-file-l1-3-0", "app.exe", "(unknown)"},
    {"another level is another set", "api-ms-win-core-file-l2-2-0", "app.exe", "(unknown)"},
    {"a name the schema does not know", "api-ms-win-core-nothing-l1-1-0", "app.exe", "(unknown)"},
    {"the importer's own host", "api-ms-win-core-com-l1-1-0", "ole32.dll", "ole32impl.dll"},
    {"the importer's own host, case aside", "api-ms-win-core-com-l1-1-0", "OLE32.dll",
     "ole32impl.dll"},
    {"another importer gets the default", "api-ms-win-core-com-l1-1-0", "user32.dll",
     "combase.dll"},
    {"own host listed first, for its module", "api-ms-win-core-heap-l2-1-0", "kernel32.dll",
     "heapk32.dll"},
    {"own host listed first, default for others", "api-ms-win-core-heap-l2-1-0", "app.exe",
     "heapdefault.dll"},
    {"ext-ms-win- names too", "ext-ms-win-gdi-draw-l1-1-0", "app.exe", "gdi32full.dll"},
    {"no values: no host", "api-ms-win-core-none-l1-1-0", "app.exe", "(no host)"},
    {"an empty host: no host", "api-ms-win-core-empty-l1-1-0", "app.exe", "(no host)"},
    {"only another module's host: no host", "api-ms-win-core-only-l1-1-0", "app.exe", "(no host)"},
    {"only another module's host, for it", "api-ms-win-core-only-l1-1-0", "user32.dll",
     "onlyuser.dll"},
    {"the entry's hashed length decides", "api-ms-win-core-whole-l1-1-0", "app.exe", "(unknown)"},
    {"compared up to the last '-' of the name", "api-ms-win-core-whole-l1-1-0-9", "app.exe",
     "whole.dll"},
};

TEST(ApiSetSchema, ResolvesAsTheLoaderDoes) {
  CApiSetSchema schema;
  const ApiSetLoadResult result = ParseBytes(Sample().Build(), schema);
  // Nothing below means anything without a loaded schema, so this stops the test and prints the
  // reader's own words.
  ASSERT_TRUE(result.Ok()) << result.error;
  for (const ResolveCase& row : kResolveCases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Resolved(schema, row.name, row.importer), row.expected);
  }
}

// The sets handed over whole (as a snapshot would) resolve as the bytes do.
TEST(ApiSetSchema, SetsHandedOverResolveAlike) {
  CApiSetSchema parsed;
  ASSERT_TRUE(ParseBytes(Sample().Build(), parsed).Ok());
  // `Of` gets no namespace bytes, so all that `Resolve` needs has to come from the sets
  // themselves. Running the same rows shows that both ways in give the same answers.
  const CApiSetSchema schema = CApiSetSchema::Of(parsed.Sets());
  for (const ResolveCase& row : kResolveCases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Resolved(schema, row.name, row.importer), row.expected);
  }
}

TEST(ApiSetSchema, ReadsNamesAndHostsInOrder) {
  CApiSetSchema schema;
  ASSERT_TRUE(ParseBytes(Sample().Build(), schema).Ok());
  ASSERT_EQ(schema.Sets().size(), 8u);
  // The com set is the one to look at because it has two hosts: the default with an empty
  // importer, then the one for ole32.dll, in the order they were written.
  const ApiSet& com = schema.Sets()[1];
  EXPECT_EQ(com.name, "api-ms-win-core-com-l1-1-0");
  // `compared` is the name without its last '-' and what follows, here the "-0", while `name`
  // keeps the whole.
  EXPECT_EQ(com.compared, "api-ms-win-core-com-l1-1");
  ASSERT_EQ(com.hosts.size(), 2u);
  EXPECT_EQ(com.hosts[1].importer, "ole32.dll");
  EXPECT_EQ(com.hosts[1].host, "ole32impl.dll");
}

// Both names are compared as "api-ms-win-core-twice-l1-1". The query spells out the second name in
// full and must still get the first set's host, so a lookup that sorts or indexes the sets has to
// keep the earlier of two equals.
TEST(ApiSetSchema, OfTwoSetsComparedAlikeTheFirstIsFound) {
  ApiSetSchemaFields fields;
  fields.entries = {ApiSetEntry("api-ms-win-core-twice-l1-1-0", {ApiSetValue("", "first.dll")}),
                    ApiSetEntry("api-ms-win-core-twice-l1-1-1", {ApiSetValue("", "second.dll")})};
  CApiSetSchema schema;
  ASSERT_TRUE(ParseBytes(fields.Build(), schema).Ok());
  EXPECT_EQ(Resolved(schema, "api-ms-win-core-twice-l1-1-1", ""), "first.dll");
}

TEST(ApiSetSchema, NonAsciiNamesAreUtf8) {
  ApiSetSchemaFields fields;
  fields.entries = {ApiSetEntry("api-ms-win-core-x-l1-1-0", {ApiSetValue("", "h")})};
  std::string bytes = fields.Build();
  // The host "h" (one unit) becomes U+00E9, then an unpaired surrogate.
  CApiSetSchema schema;
  // The host is the last name the builder writes and no extra bytes follow it, so its single
  // UTF-16 unit is the last two bytes of the namespace.
  const std::size_t hostAt = bytes.size() - 2;
  // Only the low byte changes; the high byte is still 0, which makes the unit 0x00E9. In UTF-8
  // that takes two bytes, C3 A9.
  bytes[hostAt] = '\xe9';
  ASSERT_TRUE(ParseBytes(bytes, schema).Ok());
  EXPECT_EQ(schema.Sets()[0].hosts[0].host, "\xc3\xa9");
  // Low byte 00 and high byte D8 make 0xD800, a high surrogate with no partner. It must come out
  // as the replacement character U+FFFD, which is EF BF BD in UTF-8, and must not fail the load.
  bytes[hostAt] = '\x00';
  bytes[hostAt + 1] = '\xd8';
  // The same schema object is parsed into again, so the new sets have to replace those of the
  // first call; otherwise set 0 would still show the old host.
  ASSERT_TRUE(ParseBytes(bytes, schema).Ok());
  EXPECT_EQ(schema.Sets()[0].hosts[0].host, "\xef\xbf\xbd");
}

struct NameCase {
  const char* name;
  bool apiSet;
  const char* compared;
};

// The two functions are independent: `ComparedPart` cuts at the last '-' even where `IsApiSetName`
// says no, as "api-ms-wi" gives "api-ms". The cut also removes a ".dll" that follows the version,
// while "kernel32.dll" has no '-' and keeps its own. The prefix must stand at the very start of
// the name, and "api-ms-win-" by itself is enough.
TEST(ApiSetSchema, WhichNamesAreApiSetNames) {
  const NameCase cases[] = {
      {"api-ms-win-core-file-l1-2-0.dll", true, "api-ms-win-core-file-l1-2"},
      {"API-MS-WIN-CORE-FILE-L1-2-0", true, "api-ms-win-core-file-l1-2"},
      {"ext-ms-win-ntuser-window-l1-1-0", true, "ext-ms-win-ntuser-window-l1-1"},
      {"api-ms-win-", true, "api-ms-win"},
      {"api-ms-wi", false, "api-ms"},
      {"kernel32.dll", false, "kernel32.dll"},
      {"xapi-ms-win-core-file-l1-2-0", false, "xapi-ms-win-core-file-l1-2"},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CApiSetSchema::IsApiSetName(row.name), row.apiSet);
    EXPECT_EQ(CApiSetSchema::ComparedPart(row.name), row.compared);
  }
}

// ------------------------------------------------------------- damaged namespaces

// Offsets of the layout the builder writes: the header, then entry i at 28 + 24 i.
constexpr std::uint32_t EntryAt(std::uint32_t index) {
  return 28 + 24 * index;
}

// `bytes` is a function, so a row's namespace is built when the row runs and not while the table
// is set up. `error` is the whole text, compared exactly, place included.
struct DamageCase {
  const char* label;
  std::function<std::string()> bytes;
  const char* outcome;  // as OutcomeWord words it
  const char* error;
};

// The expected places follow from this shape. The entries are at 28 and 52 and the values at 76,
// 96 and 116. The last value's host offset is the field at 116 + 12 = 128, and the host itself
// takes the 12 bytes from 242 (0xf2) to 254, so a size of 253 cuts it by one byte. A change to a
// name or a value here moves the numbers in nearly all rows.
ApiSetSchemaFields Two() {
  ApiSetSchemaFields fields;
  fields.entries = {ApiSetEntry("api-ms-win-a-l1-1-0", {ApiSetValue("", "a.dll")}),
                    ApiSetEntry("api-ms-win-b-l1-1-0",
                                {ApiSetValue("", "b.dll"), ApiSetValue("x.dll", "bx.dll")})};
  return fields;
}

// `change` is held by value in the returned function, so the lambda written in a table row may be
// gone by the time the row runs. Each call starts from a new `Two`, and no row sees the change of
// another.
template <typename Change>
std::function<std::string()> TwoWith(Change change) {
  return [change] {
    ApiSetSchemaFields fields = Two();
    change(fields);
    return fields.Build();
  };
}

// Two's layout: the header (28), 2 entries (48), 3 values (60): names from 136.
// Its names: a, "", a.dll, b, "", b.dll, x.dll, bx.dll: 19+0+5+19+0+5+5+6 = 59
// units, 118 bytes; 254 bytes in all.
const DamageCase kDamageCases[] = {
    {"a header cut short", [] { return Two().Build().substr(0, 27); }, "Damaged",
     "the API set namespace: its header is cut short (27 bytes of 28) (at byte 0)"},
    {"another version", TwoWith([](ApiSetSchemaFields& f) { f.version = 4; }), "OtherVersion",
     "the API set namespace: version 4, where only version 6 is read (at byte 0)"},
    {"a size past the section", TwoWith([](ApiSetSchemaFields& f) { f.size = 255; }), "Damaged",
     "the API set namespace: its size 255 is not between its header's 28 bytes and the "
     "section's 254 (at byte 4)"},
    {"a size short of the header", TwoWith([](ApiSetSchemaFields& f) { f.size = 27; }), "Damaged",
     "the API set namespace: its size 27 is not between its header's 28 bytes and the "
     "section's 254 (at byte 4)"},
    {"a size that cuts the names", TwoWith([](ApiSetSchemaFields& f) { f.size = 253; }), "Damaged",
     "entry 1, value 1: its host name (offset 0xf2, 12 bytes) lies past the namespace's 253 "
     "bytes (at byte 128)"},
    {"a count too large", TwoWith([](ApiSetSchemaFields& f) { f.count = 10; }), "Damaged",
     "the API set namespace: its 10 entries of 24 bytes at offset 0x1c run past the namespace's "
     "254 bytes (at byte 12)"},
    {"the largest count", TwoWith([](ApiSetSchemaFields& f) { f.count = 0xffffffff; }), "Damaged",
     "the API set namespace: its 4294967295 entries of 24 bytes at offset 0x1c run past the "
     "namespace's 254 bytes (at byte 12)"},
    {"entries past the namespace", TwoWith([](ApiSetSchemaFields& f) { f.entryOffset = 0x1000; }),
     "Damaged",
     "the API set namespace: its 2 entries of 24 bytes at offset 0x1000 run past the "
     "namespace's 254 bytes (at byte 12)"},
    {"entries that end past it", TwoWith([](ApiSetSchemaFields& f) { f.entryOffset = 220; }),
     "Damaged",
     "the API set namespace: its 2 entries of 24 bytes at offset 0xdc run past the namespace's "
     "254 bytes (at byte 12)"},
    {"a name past the namespace",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].nameOffset = 0xfffffffe; }), "Damaged",
     "entry 1: its name (offset 0xfffffffe, 38 bytes) lies past the namespace's 254 bytes (at "
     "byte "
     "56)"},
    {"a name that ends past it",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[0].nameLength = 0xfffffffe; }), "Damaged",
     "entry 0: its name (offset 0x88, 4294967294 bytes) lies past the namespace's 254 bytes (at "
     "byte 32)"},
    {"a name of odd length", TwoWith([](ApiSetSchemaFields& f) { f.entries[0].nameLength = 37; }),
     "Damaged",
     "entry 0: its name's length 37 is odd, where UTF-16 takes 2 bytes a character (at byte 36)"},
    {"a hashed length past the name",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].hashedLength = 40; }), "Damaged",
     "entry 1: its hashed length 40 is not an even count of bytes within its name's 38 (at byte "
     "64)"},
    {"a hashed length of half a unit",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].hashedLength = 3; }), "Damaged",
     "entry 1: its hashed length 3 is not an even count of bytes within its name's 38 (at byte "
     "64)"},
    {"a value count too large",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].valueCount = 0x10000000; }), "Damaged",
     "entry 1: its 268435456 entries of 20 bytes at offset 0x60 run past the namespace's 254 "
     "bytes (at byte "
     "72)"},
    {"values past the namespace",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[0].valueOffset = 0x80000000; }), "Damaged",
     "entry 0: its 1 entries of 20 bytes at offset 0x80000000 run past the namespace's 254 bytes "
     "(at byte 48)"},
    {"a host past the namespace",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].values[0].valueOffset = 300; }), "Damaged",
     "entry 1, value 0: its host name (offset 0x12c, 10 bytes) lies past the namespace's 254 "
     "bytes (at byte 108)"},
    {"a module name too long",
     TwoWith([](ApiSetSchemaFields& f) { f.entries[1].values[1].nameLength = 0x7ffffffe; }),
     "Damaged",
     "entry 1, value 1: its module name (offset 0xe8, 2147483646 bytes) lies past the "
     "namespace's 254 bytes (at byte 120)"},
};

TEST(ApiSetSchema, DamageIsWordedWithItsPlace) {
  for (const DamageCase& row : kDamageCases) {
    SCOPED_TRACE(row.label);
    CApiSetSchema schema;
    // The row gets a schema of its own, so the check that it is empty concerns this parse alone.
    const ApiSetLoadResult result = ParseBytes(row.bytes(), schema);
    EXPECT_EQ(OutcomeWord(result), row.outcome);
    EXPECT_EQ(result.error, row.error);
    // The place is where the words begin, as every reader's.
    EXPECT_FALSE(result.place.empty());
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the error begins with the place and a colon.
    EXPECT_EQ(result.error.rfind(result.place + ": ", 0), 0u) << result.place;
    EXPECT_TRUE(schema.Sets().empty()) << "nothing is resolved through half a schema";
  }
}

// Every entry names the same long name: each is in bounds, but all told they
// would take 9 times the namespace.
TEST(ApiSetSchema, NamesSharingBytesAreBounded) {
  // The entries are made by `resize`, with no names or values. Only entry 0 gets text, so the
  // namespace stays small while the other eight claim its name as theirs.
  ApiSetSchemaFields fields;
  fields.entries.resize(9);
  fields.entries[0].name = "api-ms-win-" + std::string(489, 'x');  // 500 units
  // With nine entries and no values, the names begin right after the entry table, at 28 + 24 * 9 =
  // 244. Entry 0's name is written first and so starts there.
  const std::uint32_t namesAt = EntryAt(9);
  for (std::size_t i = 1; i < 9; ++i) {
    fields.entries[i].nameOffset = namesAt;
    fields.entries[i].nameLength = 1000;
    // Zero is even and within the name, so the hashed length gives no cause for an error ahead of
    // the one on the total.
    fields.entries[i].hashedLength = 0;
  }
  // 244 + 1000 = 1244 bytes: 4 names (4000 bytes) fit in 4976, the fifth not.
  CApiSetSchema schema;
  const ApiSetLoadResult result = ParseBytes(fields.Build(), schema);
  EXPECT_EQ(OutcomeWord(result), "Damaged");
  // Entries 0 to 3 bring the total to 4000 bytes; entry 4 would make it 5000, past 4 * 1244 =
  // 4976. The place is that entry's name length field, at 28 + 24 * 4 + 8 = 132.
  EXPECT_EQ(result.error,
            "entry 4: its name takes the names past 4 times the namespace's 1244 bytes, more "
            "than any schema needs (at byte " +
                std::to_string(EntryAt(4) + 8) + ")");
}

// ------------------------------------------------------------- inside a PE image

struct FileCase {
  const char* label;
  std::function<std::string()> bytes;
  const char* outcome;  // as OutcomeWord words it
  const char* error;
  const char* resolved;  // api-ms-win-b-l1-1-0 for x.dll, where it loads
};

const FileCase kFileCases[] = {
    {"a sound schema", [] { return ApiSetSchemaImage(Two().Build()).Build(); }, "Complete", "",
     "bx.dll"},
    {"read as far as the virtual size",
     [] {
       PeImageBuilder image = ApiSetSchemaImage(Two().Build());
       // The section holds 512 bytes in the file, yet the reader must stop at the virtual size,
       // one byte short of the namespace's stated 254. The size field is at 4 in the namespace and
       // so at 1536 + 4 = 1540 in the file.
       image.sections[1].virtualSize = 253;  // the padding is no part of it
       return image.Build();
     },
     "Damaged",
     "the API set namespace: its size 254 is not between its header's 28 bytes and the section's "
     "253 (at byte 1540)",
     nullptr},
    {"damage placed in the file",
     [] {
       ApiSetSchemaFields fields = Two();
       // Ten entries would end at 28 + 10 * 24 = 268, past the 254 bytes. The count is at 12 in
       // the namespace, which is byte 1548 of the file.
       fields.count = 10;
       return ApiSetSchemaImage(fields.Build()).Build();
     },
     "Damaged",
     "the API set namespace: its 10 entries of 24 bytes at offset 0x1c run past the namespace's "
     "254 bytes (at byte 1548)",
     nullptr},
    {"no section .apiset",
     [] {
       PeImageBuilder image = ApiSetSchemaImage(Two().Build());
       // The image stays sound and only the name no longer matches, so this is a file without a
       // schema and not a damaged one.
       image.sections[1].name = ".rdata";
       return image.Build();
     },
     "NoSchema", "no section .apiset", nullptr},
    {"a section past the end of the file",
     [] {
       PeImageBuilder image = ApiSetSchemaImage(Two().Build());
       // The cut at byte 1736 leaves the headers whole but only 200 of the section's 254 bytes.
       image.truncateAt = 0x600 + 200;
       return image.Build();
     },
     "Damaged",
     // The second section header is at 0x80 + 4 + 20 + 240 + 40; its SizeOfRawData at +16.
     "section .apiset: its 254 bytes at byte 1536 run past the end of the file (at byte 448)",
     nullptr},
    {"no PE image", [] { return std::string("MZ") + std::string(100, '\0'); }, "NotPe",
     "not a PE image: no \"PE\\0\\0\" signature at byte 0, where its DOS header points (at byte "
     "60)",
     nullptr},
    {"not even MZ", [] { return std::string("!<arch>\n"); }, "NotPe",
     "not a PE image: no DOS header with \"MZ\" at its start", nullptr},
};

TEST(ApiSetSchema, ReadFromTheImage) {
  for (const FileCase& row : kFileCases) {
    SCOPED_TRACE(row.label);
    // Each file is read under the stream's usual limit for whole files and again under a limit of
    // 0. The outcome, the words and the resolved host must not depend on that choice.
    for (const std::int64_t whole : {CByteStream::kWholeFileLimit, std::int64_t{0}}) {
      CTempFile file(row.bytes());
      CByteStream stream(whole);
      ASSERT_TRUE(stream.Open(file.Path()));
      CApiSetSchema schema;
      const ApiSetLoadResult result = CApiSetSchema::Load(stream, schema);
      EXPECT_EQ(OutcomeWord(result), row.outcome);
      EXPECT_EQ(result.error, row.error);
      if (row.resolved) {
        // The importer matters: x.dll has a host of its own in `Two`, and any other module would
        // get b.dll.
        EXPECT_EQ(Resolved(schema, "api-ms-win-b-l1-1-0", "x.dll"), row.resolved);
      }
    }
  }
}

}  // namespace
