// The GNU archive reader on libraries written from named fields: every tag it
// derives, the ties from an import to its head and tail, and every kind of
// damage with its message, the records before it, and bounded work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "gnu_archive.h"
#include "gnu_archive_builder.h"
#include "import_line.h"

namespace {

// Tests of a GNU archive reader: each case builds an archive in memory, sometimes breaks one field
// of it, and compares what the reader reports with an exact expected text. Read puts the bytes in
// a temporary file, loads them through CListedSink and returns the collected lines, problems,
// records and result as one Listed. Expected messages are computed from the byte offsets the
// builder gives, taken after the archive has its final shape. Broken links between an import and
// its DLL must leave the result Ok with a problem per import, while structural damage must end the
// load with an error that names the place.
struct Listed {
  std::vector<std::string> lines;
  std::vector<std::string> problems;  // one per line: "" where none
  std::vector<ImportRecord> records;  // views left dangling: only the numbers are read
  GnuLoadResult result;
};

// Copies what it needs while the callback runs, because the text a record points to is not kept
// after the load. The line and the problem become strings of their own, and the three vectors grow
// together, so one index means the same import in each.
class CListedSink : public ImportRecordSink {
 public:
  explicit CListedSink(Listed& listed) : m_listed(listed) {}
  void OnImportRecord(const ImportRecord& record) override {
    std::string line;
    FormatImportLine(record, line);
    m_listed.lines.push_back(line);
    // An empty problem is stored too, which keeps this vector in step with the lines.
    m_listed.problems.emplace_back(record.problem);
    m_listed.records.push_back(record);
  }

 private:
  // Refers to the caller's Listed, which must outlive the sink; Read declares it before the sink
  // for that reason.
  Listed& m_listed;
};

// The temporary file, the stream and the sink last until the return, so the whole load happens
// while they exist. The default options are those of an ordinary full listing.
Listed Read(const std::string& bytes, const GnuReadOptions& options = {}) {
  CTempFile file(bytes);
  CByteStream stream;
  Listed listed;
  if (!stream.Open(file.Path())) {
    // ADD_FAILURE marks the test failed and carries on, where an ASSERT macro would not compile in
    // a function that returns a value. The caller then gets an empty Listed.
    ADD_FAILURE() << "cannot open the temporary file";
    return listed;
  }
  CListedSink sink(listed);
  listed.result = CGnuArchiveReader::Load(stream, sink, options);
  return listed;
}

// Uses one text both as the symbol and as the imported name, so the expected tag is [name], and
// clears the code flag, so the line begins with [data].
LongImportFields Data(const std::string& symbol, std::uint16_t hint) {
  LongImportFields fields = NamedImport(symbol, symbol, hint);
  fields.code = false;
  return fields;
}

// Passes a hint of 0, since an import by ordinal prints its ordinal in that place. A test for i386
// passes 0x14c as the machine.
LongImportFields Ordinal(const std::string& symbol, std::uint16_t ordinal,
                         std::uint16_t machine = 0x8664) {
  LongImportFields fields = NamedImport(symbol, symbol, 0, machine);
  fields.byOrdinal = true;
  fields.ordinal = ordinal;
  return fields;
}

// tail (member 0), head (1), OpenWidget (2), widget_count (3).
GnuArchiveBuilder TwoImports() {
  return GnuImportLibrary("widgets.dll",
                          {NamedImport("OpenWidget", "OpenWidget", 1), Data("widget_count", 2)});
}
// The number in the third brackets is hexadecimal without a prefix: the cases below expect 1a for
// 0x1a and 1234 for 0x1234. The NoDll forms are the same lines with nothing between the
// parentheses, as a broken tie leaves them.
const std::string kOpen = "[code] [name] [1] OpenWidget (widgets.dll)";
const std::string kCount = "[data] [name] [2] widget_count (widgets.dll)";
const std::string kOpenNoDll = "[code] [name] [1] OpenWidget ()";
const std::string kCountNoDll = "[data] [name] [2] widget_count ()";

// The member must still hold an object: one written from raw bytes has an empty optional here,
// which must not be dereferenced. In an import's object the tests use sections[1] for .idata$7,
// [2] for .idata$5, [3] for .idata$4 and [4] for .idata$6. A symbol's section number counts from 1
// instead, so section 2 is sections[1], and 0 means undefined.
CoffObjectBuilder& ObjectOf(GnuArchiveBuilder& archive, std::size_t member) {
  return *archive.members.at(member).object;
}

std::string At(std::size_t position) {
  return std::to_string(position);
}

// An 8-byte slot holding `value`: the addend of its relocation.
std::string Slot(std::uint32_t value) {
  std::string slot(8, '\0');
  // Lowest byte first, as the shift is done before the mask: Slot(8) is 08 followed by seven zero
  // bytes, and 0x1234 would give 34 12 and six zeros. The upper four bytes stay zero.
  for (std::size_t i = 0; i < 4; ++i) slot[i] = static_cast<char>(value >> (8 * i) & 0xff);
  return slot;
}

// widget_count's member written from its object's bytes, changed by `edit`.
GnuArchiveBuilder WithCountBytes(const std::function<std::string(CoffObjectBuilder&)>& edit) {
  GnuArchiveBuilder archive = TwoImports();
  GnuMember& member = archive.members[3];
  // The edit has to run before the reset, because it reads the object that the reset destroys.
  // From then on the member is written from its data, so ObjectOf may no longer be called for
  // member 3.
  member.data = edit(*member.object);
  member.object.reset();
  return archive;
}

// The hint/name entry's bytes last in the member, after the string table:
// the section's data ends where the member does.
GnuArchiveBuilder HintNameLastInTheMember() {
  return WithCountBytes([](CoffObjectBuilder& object) {
    // The first Build measures the object and the second writes the new offset into the section's
    // header. The unchanged object takes 467 bytes, so the 16 bytes appended below start at 467
    // and end at 483, exactly the member's end. A bounds check that is off by one would reject
    // this.
    object.sections[4].dataOffset = static_cast<std::uint32_t>(object.Build().size());
    return object.Build() + object.sections[4].data;
  });
}

// .idata$5 named through the string table ("/N"), as any section name may be.
GnuArchiveBuilder AddressTableNamedThroughStrings() {
  return WithCountBytes([](CoffObjectBuilder& object) {
    object.sections[2].name = ".idata$5~";  // longer than 8: the builder puts it in the strings
    std::string bytes = object.Build();
    // Overwrites the ninth character, the tilde, with a zero byte, so the string table now reads
    // .idata$5. The length stays the same, which keeps the other offsets in the object right. The
    // first match is the one wanted, as a name of nine characters does not fit in the section
    // header's eight bytes.
    bytes[bytes.find(".idata$5~") + 8] = '\0';
    return bytes;
  });
}

// OpenWidget's hint/name entry second in its .idata$6, at 8: the slots'
// relocations to the section symbol say so by their addend.
GnuArchiveBuilder HintNameAfterAnother() {
  GnuArchiveBuilder archive =
      GnuImportLibrary("widgets.dll", {NamedImport("OpenWidget", "OpenWidget", 1)});
  CoffObjectBuilder& object = ObjectOf(archive, 2);
  // The explicit lengths keep the zero bytes inside the literals. The decoy takes 2 bytes of hint,
  // 5 of name and 1 zero byte, 8 in all, so the entry for OpenWidget starts at 8 with hint 0x22. A
  // reader that ignored the addend would list Decoy with hint 11.
  object.sections[4].data =
      std::string("\x11\0Decoy\0", 8) + std::string("\x22\0OpenWidget\0\0", 14);
  // Both slots get the same addend, because entries of .idata$4 and .idata$5 that differ are
  // reported as damage.
  object.sections[2].data = object.sections[3].data = Slot(8);
  return archive;
}

TEST(GnuArchiveTags, EachImportAsTheDialogWouldListIt) {
  const struct {
    const char* label;
    GnuArchiveBuilder archive;
    std::vector<std::string> lines;
  } cases[] = {
      {"code and data, archive order", TwoImports(), {kOpen, kCount}},
      {"by ordinal: the ordinal, no name",
       GnuImportLibrary("widgets.dll", {Ordinal("ByNumber", 0x1234)}),
       {"[code] [ordinal] [1234] ByNumber (widgets.dll)"}},
      {"i386 stdcall: undecorate",
       GnuImportLibrary("widgets.dll", {NamedImport("_OpenWidget@8", "OpenWidget", 0x1a, 0x14c)}),
       {"[code] [undecorate] [1a] _OpenWidget@8 (widgets.dll)"}},
      {"i386 cdecl: noprefix",
       GnuImportLibrary("widgets.dll", {NamedImport("_close", "close", 3, 0x14c)}),
       {"[code] [noprefix] [3] _close (widgets.dll)"}},
      {"i386 name kept whole: name",
       GnuImportLibrary("widgets.dll", {NamedImport("_close", "_close", 3, 0x14c)}),
       {"[code] [name] [3] _close (widgets.dll)"}},
      {"fastcall: noprefix before undecorate",
       GnuImportLibrary("widgets.dll", {NamedImport("@Fast@8", "Fast@8", 4, 0x14c)}),
       {"[code] [noprefix] [4] @Fast@8 (widgets.dll)"}},
      {"C++ name kept whole",
       GnuImportLibrary("widgets.dll", {NamedImport("?f@@YAXXZ", "?f@@YAXXZ", 5)}),
       {"[code] [name] [5] ?f@@YAXXZ (widgets.dll)"}},
      {"no rule gives the name: export-as",
       GnuImportLibrary("widgets.dll", {NamedImport("wcslwr", "_wcslwr", 9)}),
       {"[code] [???] [9] wcslwr (widgets.dll)"}},
      {"i386 by ordinal",
       GnuImportLibrary("widgets.dll", {Ordinal("_Numbered@4", 7, 0x14c)}),
       {"[code] [ordinal] [7] _Numbered@4 (widgets.dll)"}},
      {"the hint/name entry at the slots' addend",
       HintNameAfterAnother(),
       {"[code] [name] [22] OpenWidget (widgets.dll)"}},
      {"section data that ends where the member does", HintNameLastInTheMember(), {kOpen, kCount}},
      {".idata$5 named through the string table",
       AddressTableNamedThroughStrings(),
       {kOpen, kCount}},
  };
  for (const auto& row : cases) {
    // Adds the row's label to every failure inside this scope, since the rows share the same
    // checks and line numbers.
    SCOPED_TRACE(row.label);
    const Listed listed = Read(row.archive.Build());
    EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
    EXPECT_EQ(listed.lines, row.lines);
    for (const ImportRecord& record : listed.records) {
      // Format and kind are plain values, so they may still be read after the load, unlike the
      // record's texts.
      EXPECT_EQ(record.format, LibraryFormat::Gnu);
      EXPECT_EQ(record.kind, MemberKind::Import);
    }
  }
}

// Checks the position of a record as well as its text, with an object that is no import and a
// second DLL placed between the imports.
TEST(GnuArchiveTags, WhereEachRecordStandsAndTheExportAsName) {
  GnuArchiveBuilder archive = TwoImports();
  archive.members.push_back({"helper.o", StaticObject(0x8664, "helper"), "", {}, {}});
  // Adds a tail, a head and one import, in that order. With helper.o at 4 they become members 5, 6
  // and 7, so the third record must carry index 7.
  AddDll(archive, "gadgets.dll", {NamedImport("wcslwr", "_wcslwr", 7)}, "gadgets");
  // Taken after the last member is added, so that there is an offset for member 7 and each one
  // matches the bytes built below.
  const std::vector<std::size_t> offsets = archive.Offsets();
  const Listed listed = Read(archive.Build());
  ASSERT_TRUE(listed.result.Ok()) << listed.result.error;
  // Stops the test if the lines differ. Lines and records are added in pairs, so three lines also
  // prove that records[2] exists.
  ASSERT_EQ(listed.lines,
            (std::vector<std::string>{kOpen, kCount, "[code] [???] [7] wcslwr (gadgets.dll)"}));
  // Heads, tails and the static object give no record; indices count every member.
  EXPECT_EQ(listed.records[0].index, 2u);
  EXPECT_EQ(listed.records[0].offset, offsets[2]);
  EXPECT_EQ(listed.records[1].index, 3u);
  EXPECT_EQ(listed.records[2].index, 7u);
  EXPECT_EQ(listed.records[2].offset, offsets[7]);
  EXPECT_EQ(listed.records[2].nameType, 4u);
  EXPECT_EQ(listed.records[0].machine, 0x8664);
}

TEST(GnuArchiveTags, AZeroSlotWithoutRelocationLeavesTheOtherToSay) {
  // dlltool --no-idata4 and --no-idata5: one of the two slots left zero.
  for (std::size_t zeroed : {3u, 2u}) {
    // Index 3 is .idata$4 and index 2 is .idata$5, so the two rounds leave out each slot in turn
    // and the other slot has to decide.
    SCOPED_TRACE(zeroed == 3 ? ".idata$4 zero" : ".idata$5 zero");
    GnuArchiveBuilder archive = GnuImportLibrary(
        "widgets.dll", {Ordinal("ByNumber", 5), NamedImport("OpenWidget", "OpenWidget", 6)});
    // An entry by ordinal keeps its number and its flag in the slot's own bytes, so zeroing them
    // is enough to leave it blank.
    ObjectOf(archive, 2).sections[zeroed].data = std::string(8, '\0');
    // An entry by name is given by a relocation, so that has to go as well. With the relocation
    // kept, a zero slot would mean the name at addend 0, not a blank slot.
    ObjectOf(archive, 3).sections[zeroed].relocations.clear();
    ObjectOf(archive, 3).sections[zeroed].data = std::string(8, '\0');
    const Listed listed = Read(archive.Build());
    EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
    EXPECT_EQ(listed.lines,
              (std::vector<std::string>{"[code] [ordinal] [5] ByNumber (widgets.dll)",
                                        "[code] [name] [6] OpenWidget (widgets.dll)"}));
  }
}

// A short import carries its DLL name and name type in the member itself, so no head or tail is in
// the archive and the DLL is listed all the same.
TEST(GnuArchiveTags, ShortImportMembersInAGnuArchive) {
  // LLVM 14's llvm-dlltool: the Microsoft short form, in a GNU ar archive.
  ShortImport code;
  code.importName = "_OpenWidget@8";
  code.nameType = 3;
  code.ordinalOrHint = 0x1a;
  // A copy, so the data import keeps the hint 0x1a, which is why both expected lines show [1a].
  ShortImport data = code;
  data.importName = "_count";
  // Type 1 stands for data, and name type 2 gives [noprefix] where the 3 above gives [undecorate].
  data.type = 1;
  data.nameType = 2;
  GnuArchiveBuilder archive;
  archive.members.push_back({"widgets.dll", std::nullopt, code.Bytes(), {}, {}});
  archive.members.push_back({"widgets.dll", std::nullopt, data.Bytes(), {}, {}});
  // The map is written by hand, each entry giving a symbol and the index of its member. It has to
  // name an __imp_ symbol: the reader stops at a map without one and would list nothing.
  archive.mapEntries =
      std::vector<GnuMapEntry>{{"__imp__OpenWidget@8", 0, {}}, {"__imp__count", 1, {}}};
  const Listed listed = Read(archive.Build());
  EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
  EXPECT_EQ(listed.lines,
            (std::vector<std::string>{"[code] [undecorate] [1a] _OpenWidget@8 (widgets.dll)",
                                      "[data] [noprefix] [1a] _count (widgets.dll)"}));
}

// A GNU archive of one short import member named `name`, its header's
// SizeOfData `extra` bytes more than its names take (fewer where negative).
GnuArchiveBuilder ShortImportArchive(const std::string& name, int extra = 0) {
  ShortImport member;
  member.importName = name;
  // For OpenWidget and widgets.dll the names take 10 + 1 + 11 + 1 = 23 bytes, so extra 4 gives 27
  // and extra -4 gives 19. The negative value is converted to an unsigned one and wraps, but the
  // sum wraps back to 19.
  member.sizeOfData =
      static_cast<std::uint32_t>(name.size() + 1 + member.dllName.size() + 1 + extra);
  std::string bytes = member.Bytes();
  // The surplus bytes are really written, so that the member holds what its header claims. For a
  // negative extra the bytes stay and the header alone says less.
  if (extra > 0) bytes.append(static_cast<std::size_t>(extra), '\0');
  GnuArchiveBuilder archive;
  archive.members.push_back({"widgets.dll", std::nullopt, bytes, {}, {}});
  archive.mapEntries = std::vector<GnuMapEntry>{{"__imp_" + name, 0, {}}};
  return archive;
}

// Pins the limit of 500 bytes that a line shows of a name, and the flag that tells whether the
// names were kept whole. Exactly 500 bytes stay whole and 501 are cut to 500. With SizeOfData at
// 19, the 11 bytes of OpenWidget and its zero leave 8 for widgets. without its last letters, so
// the symbol has its full 10 bytes and the flag is still false.
TEST(GnuArchiveTags, NamesWholeOrAsTheLineShowsThem) {
  const std::string long600(600, 'n'), exact500(500, 'e'), over501(501, 'o');
  const struct {
    const char* label;
    GnuArchiveBuilder archive;
    // Whole asks for the names at full length, Display for no more than a line shows.
    NameReading names;
    std::size_t symbolSize;
    // The expected namesWhole, which concerns the DLL name too: it can be false while the symbol
    // has its full size.
    bool whole;
  } cases[] = {
      {"long form, 600 bytes, whole",
       GnuImportLibrary("widgets.dll", {NamedImport(long600, long600, 1)}), NameReading::Whole, 600,
       true},
      {"long form, 600 bytes, as shown",
       GnuImportLibrary("widgets.dll", {NamedImport(long600, long600, 1)}), NameReading::Display,
       500, false},
      {"short form, 600 bytes, whole", ShortImportArchive(long600), NameReading::Whole, 600, true},
      {"short form, 600 bytes, as shown", ShortImportArchive(long600), NameReading::Display, 500,
       false},
      {"short form, exactly 500 bytes, as shown", ShortImportArchive(exact500),
       NameReading::Display, 500, true},
      {"short form, 501 bytes, as shown", ShortImportArchive(over501), NameReading::Display, 500,
       false},
      {"short form, SizeOfData past the names", ShortImportArchive("OpenWidget", 4),
       NameReading::Whole, 10, false},
      {"short form, SizeOfData short of the names", ShortImportArchive("OpenWidget", -4),
       NameReading::Whole, 10, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    GnuReadOptions options;
    options.names = row.names;
    const Listed listed = Read(row.archive.Build(), options);
    // A name that is cut short is no error, so even the two rows with a wrong SizeOfData must load
    // with an Ok result.
    ASSERT_TRUE(listed.result.Ok()) << listed.result.error;
    // Has to stop the test when it fails, because the next lines index the first record.
    ASSERT_EQ(listed.records.size(), 1u);
    EXPECT_EQ(listed.records[0].symbol.size(), row.symbolSize);  // the size only: views dangle
    EXPECT_EQ(listed.records[0].namesWhole, row.whole);
  }
}

// The search leaves out OpenWidget, whose member does not contain widget_count. The head and the
// tail do not contain it either, yet the line still ends in widgets.dll: the filter must not keep
// the tie from being followed.
TEST(GnuArchiveTags, ASearchedNameDecodesOnlyTheMembersHoldingIt) {
  GnuReadOptions options;
  options.memberMustHold = {"widget_count"};
  EXPECT_EQ(Read(TwoImports().Build(), options).lines, (std::vector<std::string>{kCount}));
}

// A library that must not be read past its symbol map: its one member is cut
// short, which a reading would report.
TEST(GnuArchiveStatic, AMapWithoutImportSymbolsEndsTheRead) {
  GnuArchiveBuilder archive;
  archive.members.push_back({"helper.o", StaticObject(0x8664, "helper"), "", {}, {}});
  // The fourth field replaces the size in the member's header, here with 99999, far more bytes
  // than the file has.
  archive.members.push_back({"cut.o", StaticObject(0x8664, "cut"), "", std::string("99999"), {}});
  const Listed listed = Read(archive.Build());
  EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
  EXPECT_TRUE(listed.lines.empty());
  // The same without a map is read, and the cut member found.
  archive.symbolMap = false;
  EXPECT_FALSE(Read(archive.Build()).result.Ok());
}

TEST(GnuArchiveStatic, EmptyAndObjectOnlyArchives) {
  GnuArchiveBuilder empty;
  // Leaves an archive with neither map nor members, which must count as an empty listing and not
  // as damage.
  empty.symbolMap = false;
  const Listed none = Read(empty.Build());
  EXPECT_TRUE(none.result.Ok());
  EXPECT_TRUE(none.lines.empty());
  GnuArchiveBuilder objects;
  objects.members.push_back({"a.o", StaticObject(0x14c, "_a"), "", {}, {}});
  // A member that is no object at all is passed over without an error.
  objects.members.push_back({"notes.txt", std::nullopt, "plain text, no object", {}, {}});
  objects.mapEntries = std::vector<GnuMapEntry>{{"__imp__a", 0, {}}};  // read on, find no import
  const Listed listed = Read(objects.Build());
  EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
  EXPECT_TRUE(listed.lines.empty());
}

// A broken tie: the import listed without its DLL, with the reason.
struct TieCase {
  const char* label;
  // Applied to a fresh TwoImports: tail 0, head 1, OpenWidget 2 and widget_count 3.
  std::function<void(GnuArchiveBuilder&)> change;
  // Gets the offsets of the changed archive, so its indices count the members as they stand after
  // an erase or insert.
  std::function<std::string(const std::vector<std::size_t>&)> problem;
  // Both imports share one tie and normally lose their DLL together. A row whose change removes
  // widget_count gives its own shorter list.
  std::vector<std::string> lines = {kOpenNoDll, kCountNoDll};
};

// The tie runs from the relocation in the import's .idata$7 to the head symbol, through the symbol
// map to the head, from the relocation at 12 of its .idata$2 to the DLL-name symbol, and through
// the map again to the tail, whose .idata$7 holds the name. The rows break these steps one at a
// time, and each must give its own message.
TEST(GnuArchiveTies, ABrokenTieListsTheImportWithoutADllAndSaysWhy) {
  const TieCase cases[] = {
      {"no symbol map", [](GnuArchiveBuilder& a) { a.symbolMap = false; },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the archive has no symbol map to find the head symbol _head_widgets by");
       }},
      {"no head", [](GnuArchiveBuilder& a) { a.members.erase(a.members.begin() + 1); },
       [](const std::vector<std::size_t>&) {
         return std::string("no member defines the head symbol _head_widgets");
       }},
      {"two heads",
       [](GnuArchiveBuilder& a) { a.members.insert(a.members.begin() + 1, a.members[1]); },
       [](const std::vector<std::size_t>& o) {
         // The second head is a copy put right before the first, so the two stand at indices 1 and
         // 2. Inserting a vector's own element into it is allowed by the standard.
         return "the members at bytes " + At(o[1]) + " and " + At(o[2]) +
                " both define the head symbol _head_widgets";
       }},
      {"no tail: the DLL-name symbol defined nowhere",
       [](GnuArchiveBuilder& a) { a.members.erase(a.members.begin()); },
       [](const std::vector<std::size_t>& o) {
         // With the tail erased the head has moved up to index 0, which is why o[0] is its
         // position here.
         return "no member defines the DLL-name symbol __widgets_iname of the member at byte " +
                At(o[0]) + " (widgetsh.o)";
       }},
      {"two tails: the DLL-name symbol defined twice",
       [](GnuArchiveBuilder& a) { a.members.insert(a.members.begin(), a.members[0]); },
       [](const std::vector<std::size_t>& o) {
         // The copied tail pushes the head from index 1 to 2.
         return "the members at bytes " + At(o[0]) + " and " + At(o[1]) +
                " both define the DLL-name symbol __widgets_iname of the member at byte " +
                At(o[2]) + " (widgetsh.o)";
       }},
      {"the head's relocation at 12 missing",
       [](GnuArchiveBuilder& a) {
         // The head's relocations stand at offsets 0, 12 and 16 in this order, so index 1 is the
         // one at 12 that leads to the DLL name.
         auto& relocations = ObjectOf(a, 1).sections[0].relocations;
         relocations.erase(relocations.begin() + 1);
       },
       [](const std::vector<std::size_t>& o) {
         return "the .idata$2 of the member at byte " + At(o[1]) +
                " (widgetsh.o) does not hold one relocation at each of offsets 0, 12 and 16";
       }},
      {"the head symbol outside .idata$2",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 1).symbols[3].section = 2; },
       [](const std::vector<std::size_t>& o) {
         // Section number 2 is the object's second section, while the .idata$2 is the first,
         // sections[0]. The symbol is still defined, but in the wrong place.
         return "the head symbol _head_widgets is not in an .idata$2 section of the member at "
                "byte " +
                At(o[1]) + " (widgetsh.o)";
       }},
      {"the map names a member that does not define the head",
       [](GnuArchiveBuilder& a) {
         // Sends the head symbol to member 0, the tail. The reader must look for the symbol in the
         // member it is sent to and not rely on the map's word.
         a.mapEntries = std::vector<GnuMapEntry>{
             {"_head_widgets", 0, {}}, {"__widgets_iname", 0, {}}, {"__imp_OpenWidget", 2, {}}};
       },
       [](const std::vector<std::size_t>& o) {
         return "the member at byte " + At(o[0]) +
                " (widgetst.o) does not define the head symbol _head_widgets, though the symbol "
                "map says it does";
       }},
      {"a cycle: the import defines its own head symbol",
       [](GnuArchiveBuilder& a) {
         // Symbol 7 is the import's undefined reference to the head symbol, and a section number
         // turns it into a definition. Both imports are changed so that both report the same
         // problem.
         ObjectOf(a, 2).symbols[7].section = 2;
         ObjectOf(a, 3).symbols[7].section = 2;
       },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the head symbol _head_widgets its .idata$7 refers to is defined by the import itself "
             "(a cycle)");
       }},
      {"a cycle: the head defines its own DLL-name symbol",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 1).symbols[4].section = 1; },
       [](const std::vector<std::size_t>& o) {
         return "the DLL-name symbol __widgets_iname of the member at byte " + At(o[1]) +
                " (widgetsh.o) is defined by the head itself, not by a tail (a cycle)";
       }},
      {"a cycle: the map gives the head for the DLL-name symbol",
       [](GnuArchiveBuilder& a) {
         a.mapEntries = std::vector<GnuMapEntry>{
             {"_head_widgets", 1, {}}, {"__widgets_iname", 1, {}}, {"__imp_OpenWidget", 2, {}}};
       },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the symbol map gives the head itself for its DLL-name symbol __widgets_iname (a "
             "cycle)");
       }},
      {"a cycle: the map gives the import for the head symbol",
       [](GnuArchiveBuilder& a) {
         // Leaves one import, so the row expects a single line. Its object refers to the head
         // symbol without defining it, so the message is the one for a wrong map entry.
         a.members.erase(a.members.begin() + 3);
         a.mapEntries =
             std::vector<GnuMapEntry>{{"_head_widgets", 2, {}}, {"__imp_OpenWidget", 2, {}}};
       },
       [](const std::vector<std::size_t>& o) {
         return "the member at byte " + At(o[2]) +
                " (widgetss0.o) does not define the head symbol _head_widgets, though the symbol "
                "map "
                "says it does";
       },
       {kOpenNoDll}},
      {"a cycle: the import is its own tail",
       [](GnuArchiveBuilder& a) {
         // Erased from the back, so that index 3 still means widget_count. Afterwards the head is
         // member 0 and OpenWidget is member 1, the index used below.
         a.members.erase(a.members.begin() + 3);  // widget_count
         a.members.erase(a.members.begin());      // the tail
         // OpenWidget defines the DLL-name symbol in its own .idata$7.
         ObjectOf(a, 1).symbols.push_back({"__widgets_iname", 0, 2, 2});
       },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the head or tail of the head symbol _head_widgets is the import member itself (a "
             "cycle)");
       },
       {kOpenNoDll}},
      {"the DLL name runs to the end of its section",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 0).sections[2].data = "widgets.dll"; },
       [](const std::vector<std::size_t>& o) {
         // The tail's section was set to the 11 letters alone: assigning a literal without a
         // length leaves out its closing zero byte, so the name has no end inside the section.
         return "the DLL name at __widgets_iname runs past the end of the .idata$7 of the member "
                "at "
                "byte " +
                At(o[0]) + " (widgetst.o)";
       }},
      {"an empty head symbol name",
       [](GnuArchiveBuilder& a) {
         // Written through the string table, where it ends at once.
         ObjectOf(a, 2).symbols[7].name = std::string("\0_head_widgets", 14);
         ObjectOf(a, 3).symbols[7].name = std::string("\0_head_widgets", 14);
       },
       [](const std::vector<std::size_t>&) {
         // The message ends in a space because the name after it is empty.
         return std::string("no member defines the head symbol ");
       }},
      {"no .idata$7 relocation",
       [](GnuArchiveBuilder& a) {
         // Without this relocation there is no head symbol to look for, so the search ends at its
         // first step.
         ObjectOf(a, 2).sections[1].relocations.clear();
         ObjectOf(a, 3).sections[1].relocations.clear();
       },
       [](const std::vector<std::size_t>&) {
         return std::string("its .idata$7 holds 0 relocations, not one to a head symbol");
       }},
  };
  for (const TieCase& row : cases) {
    SCOPED_TRACE(row.label);
    GnuArchiveBuilder archive = TwoImports();
    row.change(archive);
    const Listed listed = Read(archive.Build());
    // A broken tie is no damage: the imports themselves were read, so the result stays Ok and the
    // reasons are given with the records.
    EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
    EXPECT_EQ(listed.lines, row.lines);
    // Problems are counted per import, not per DLL: one missing head gives 2 here.
    EXPECT_EQ(listed.result.problems, row.lines.size());
    // Has to follow the change, since erasing or inserting a member moves those after it.
    const std::string problem = row.problem(archive.Offsets());
    for (const std::string& got : listed.problems) EXPECT_EQ(got, problem);
  }
}

// A sound tie laid out otherwise than dlltool lays it: every import has its DLL.
TEST(GnuArchiveTies, TheTieFollowsTheRelocationsAndTheMap) {
  const struct {
    const char* label;
    std::function<void(GnuArchiveBuilder&)> change;
  } cases[] = {
      {"the DLL name at the addend the head's DLL-name slot holds",
       [](GnuArchiveBuilder& a) {
         // One letter and three zero bytes come first, so the DLL name starts at 4: 4 + 11 + 1
         // makes the 16 bytes.
         ObjectOf(a, 0).sections[2].data = std::string("x\0\0\0widgets.dll\0", 16);
         // The symbol stays at 0 and the addend supplies the 4. A reader that ignored it would
         // list the DLL as x.
         ObjectOf(a, 1).sections[0].data[12] = 4;  // the slot at 12 of .idata$2
       }},
      {"the DLL-name symbol past the start of the tail's .idata$7",
       [](GnuArchiveBuilder& a) {
         ObjectOf(a, 0).sections[2].data = std::string("x\0\0\0widgets.dll\0", 16);
         // The same 4 bytes, this time from the symbol's value with the slot's addend left at 0.
         // The name's place is the sum of the two.
         ObjectOf(a, 0).symbols[3].value = 4;
       }},
      {"the map names the head symbol twice for one member",
       [](GnuArchiveBuilder& a) {
         // Two entries that lead to the same member are one definition, so this must not be
         // reported as two heads.
         a.mapEntries = std::vector<GnuMapEntry>{{"__widgets_iname", 0, {}},
                                                 {"_head_widgets", 1, {}},
                                                 {"_head_widgets", 1, {}},
                                                 {"__imp_OpenWidget", 2, {}},
                                                 {"__imp_widget_count", 3, {}}};
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    GnuArchiveBuilder archive = TwoImports();
    row.change(archive);
    const Listed listed = Read(archive.Build());
    EXPECT_TRUE(listed.result.Ok()) << listed.result.error;
    EXPECT_EQ(listed.lines, (std::vector<std::string>{kOpen, kCount}));
    EXPECT_EQ(listed.result.problems, 0u);
  }
}

TEST(GnuArchiveTies, OnlyTheImportsOfTheBrokenDllLoseTheirDll) {
  GnuArchiveBuilder archive = TwoImports();
  AddDll(archive, "gadgets.dll", {NamedImport("Gadget", "Gadget", 3)}, "gadgets");
  // AddDll appended a tail, a head and an import at 4, 5 and 6. Its head stays, so the missing
  // DLL-name symbol is the one fault, and the two imports of widgets.dll must be unaffected.
  archive.members.erase(archive.members.begin() + 4);  // gadgets' tail
  const Listed listed = Read(archive.Build());
  EXPECT_TRUE(listed.result.Ok());
  EXPECT_EQ(listed.lines, (std::vector<std::string>{kOpen, kCount, "[code] [name] [3] Gadget ()"}));
  EXPECT_EQ(listed.result.problems, 1u);
}

// Damage: a clear error naming the member and the byte, and every record
// before it handed over.
struct DamageCase {
  const char* label;
  std::function<void(GnuArchiveBuilder&)> change;
  // The error without " (at byte N)", from the layout; and the bytes N may lie in.
  std::function<std::string(const std::vector<std::size_t>&)> error;
  // A half-open range, one byte wide where the test knows the exact byte of the fault.
  std::function<std::pair<std::size_t, std::size_t>(const std::vector<std::size_t>&)> near;
  // What was handed over before the damage: OpenWidget alone when member 3 is faulty, nothing when
  // the fault is in the symbol map or in the head.
  std::vector<std::string> lines;
};

// The byte a message's place names: "member 3 at byte 1416 (x.o)".
std::size_t PlaceByte(const std::string& message) {
  // Takes the first place in the message. The search text has 8 characters, so the number starts 8
  // further on, and stoul stops at the first character that is no digit.
  const std::size_t at = message.find("at byte ");
  return at == std::string::npos ? 0 : std::stoul(message.substr(at + 8));
}

// `error` is `want`, the place naming the faulty byte, or `want` and
// " (at byte N)" with N another byte: no position is said twice. The byte
// lies in [from, to).
void ExpectFaultAt(const std::string& error, const std::string& want, std::size_t from,
                   std::size_t to) {
  // When the message has no position added at its end, the place it names has to be the faulty
  // byte itself.
  std::size_t at = PlaceByte(want);
  if (error != want) {
    const std::string prefix = want + " (at byte ";
    // Leaves this helper when it fails, which protects the next line: substr throws when the error
    // is shorter than the prefix, and stoul throws when no number follows.
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    // For a map count that is too large, the message names the map at byte 8 and adds (at byte
    // 68), so the position checked is 68.
    at = std::stoul(error.substr(prefix.size()));
    EXPECT_NE(at, PlaceByte(want)) << "the position said twice: " << error;
    EXPECT_EQ(error.substr(error.size() - 1), ")") << error;
  }
  EXPECT_GE(at, from) << error;
  EXPECT_LT(at, to) << error;
}

std::pair<std::size_t, std::size_t> InMember(const std::vector<std::size_t>& o, std::size_t i) {
  // The range runs from the member's header to the next one. The last member has no next offset,
  // so 100000 bytes are allowed for it.
  return {o[i], i + 1 < o.size() ? o[i + 1] : o[i] + 100000};
}

// The opposite of a broken tie: here the records cannot be relied on, so the load ends as Damaged.
// The rows go from the symbol map and the long-name table through the member headers to the
// contents of an object.
TEST(GnuArchiveDamage, AClearErrorAndTheRecordsBeforeIt) {
  const DamageCase cases[] = {
      {"the map's count runs past its member",
       [](GnuArchiveBuilder& a) { a.mapCount = 1000; },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the symbol map at byte 8: its count of 1000 symbols runs past its end: their "
             "positions need 4000 bytes, it holds 97 bytes");
       },
       [](const std::vector<std::size_t>&) {
         // The count is the first field of the map's contents: 8 bytes of archive signature and a
         // 60-byte header come before it. The map has 101 bytes, and less the 4 of the count that
         // leaves the 97 in the message.
         return std::make_pair<std::size_t, std::size_t>(68, 69);
       },
       {}},
      {"the map's count one more than its member holds",
       [](GnuArchiveBuilder& a) { a.mapCount = 25; },
       [](const std::vector<std::size_t>&) {
         // The first count that cannot fit: 24 positions of 4 bytes take 96 of the 97 bytes, 25
         // take 100.
         return std::string(
             "the symbol map at byte 8: its count of 25 symbols runs past its end: their "
             "positions need 100 bytes, it holds 97 bytes");
       },
       [](const std::vector<std::size_t>&) {
         return std::make_pair<std::size_t, std::size_t>(68, 69);
       },
       {}},
      {"a count of 4 GiB",
       [](GnuArchiveBuilder& a) { a.mapCount = 0xffffffff; },
       [](const std::vector<std::size_t>&) {
         // 4294967295 times 4 needs more than 32 bits; a 32-bit product would wrap to 4294967292
         // and the message would show the wrong size.
         return std::string(
             "the symbol map at byte 8: its count of 4294967295 symbols runs past its end: their "
             "positions need 17179869180 bytes, it holds 97 bytes");
       },
       [](const std::vector<std::size_t>&) {
         return std::make_pair<std::size_t, std::size_t>(68, 69);
       },
       {}},
      {"a map position past the last member",
       [](GnuArchiveBuilder& a) {
         // The third field replaces the position that the builder would write for member 0.
         a.mapEntries =
             std::vector<GnuMapEntry>{{"_head_widgets", 0, 999999}, {"__imp_OpenWidget", 2, {}}};
       },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the symbol map at byte 8: it gives byte 999999 for _head_widgets, past the last "
             "member");
       },
       [](const std::vector<std::size_t>&) {
         // The fault is placed at the map's own start, which the message already names, so no
         // second position may follow.
         return std::make_pair<std::size_t, std::size_t>(8, 9);
       },
       {}},
      // The symbol map and the long-name table are no members `ar t` lists.
      {"the archive cut inside its symbol map",
       [](GnuArchiveBuilder& a) { a.truncateAt = 8 + 60 + 50; },
       [](const std::vector<std::size_t>&) {
         return std::string(
             "the symbol map at byte 8: its size of 101 bytes runs past the end of the file");
       },
       [](const std::vector<std::size_t>&) {
         // The size field starts at byte 48 of a 60-byte member header, after the name, date,
         // owner, group and mode. The faulty value is that field, not the spot where the file
         // ends.
         return std::make_pair<std::size_t, std::size_t>(8 + 48, 8 + 49);
       },
       {}},
      {"the archive cut inside its long-name table",
       [](GnuArchiveBuilder& a) {
         a.members.insert(a.members.begin(),
                          {"a-member-with-a-long-name.o", StaticObject(0x8664, "x"), "", {}, {}});
         // The table (29 bytes and a pad byte) ends where the first member starts.
         a.truncateAt = a.Offsets()[0] - 10;
       },
       [](const std::vector<std::size_t>& o) {
         // The name has 27 characters and a closing slash and line feed, 29 bytes, padded to 30.
         // With its 60-byte header the table starts 90 bytes before the first member.
         return "the long-name table at byte " + At(o[0] - 90) +
                ": its size of 29 bytes runs past the end of the file";
       },
       [](const std::vector<std::size_t>& o) {
         return std::make_pair(o[0] - 90 + 48, o[0] - 90 + 49);
       },
       {}},
      {"a long name outside the long-name table",
       [](GnuArchiveBuilder& a) {
         a.members.insert(a.members.begin(),
                          {"a-member-with-a-long-name.o", StaticObject(0x8664, "x"), "", {}, {}});
         // The last field is written into the header as the name as it stands, a reference to byte
         // 9999 of the table. The member inserted in front makes this one number 5, after both
         // imports.
         a.members.push_back({"", StaticObject(0x8664, "y"), "", {}, std::string("/9999")});
       },
       [](const std::vector<std::size_t>& o) {
         return "member 5 at byte " + At(o[5]) +
                ": its name /9999 points past the long-name table of 29 bytes";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[5], o[5] + 1); },
       {kOpen, kCount}},
      {"a long name at the long-name table's end",
       [](GnuArchiveBuilder& a) {
         a.members.insert(a.members.begin(),
                          {"a-member-with-a-long-name.o", StaticObject(0x8664, "x"), "", {}, {}});
         // The table's bytes are 0 to 28, so 29 is the first offset outside it.
         a.members.push_back({"", StaticObject(0x8664, "y"), "", {}, std::string("/29")});
       },
       [](const std::vector<std::size_t>& o) {
         return "member 5 at byte " + At(o[5]) +
                ": its name /29 points past the long-name table of 29 bytes";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[5], o[5] + 1); },
       {kOpen, kCount}},
      {"a relocation's symbol index out of range",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).sections[1].relocations[0].symbol = 99; },
       [](const std::vector<std::size_t>& o) {
         // The object has 8 symbols, 0 to 7. OpenWidget comes earlier in the archive, so its line
         // is already out when member 3 fails.
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): relocation 0 of section .idata$7 names symbol 99 of 8";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"a damaged member named in the long-name table",
       [](GnuArchiveBuilder& a) {
         // Names this long go into the long-name table: 20 characters and two closing bytes put
         // the next name at 22. The error must show the name looked up there, not the reference in
         // the header.
         a.members[2].name = "open-widget-import.o";
         a.members[3].name = "widget-count-import.o";  // at 22 in the table
         ObjectOf(a, 3).sections[1].relocations[0].symbol = 99;
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widget-count-import.o): relocation 0 of section .idata$7 names symbol 99 of 8";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"a head's relocation index out of range",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 1).sections[0].relocations[1].symbol = 77; },
       [](const std::vector<std::size_t>& o) {
         // The head is reached through the tie of the first import, so the message gives no member
         // number. That import had not been handed over yet, so no line is expected.
         return "the member at byte " + At(o[1]) +
                " (widgetsh.o): relocation 1 of section .idata$2 names symbol 77 of 5";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 1); },
       {}},
      {"section data past the member's end",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).sections[4].dataOffset = 5000; },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the 16 bytes of section .idata$6 run past the member's end at 467 "
                "bytes";
       },
       [](const std::vector<std::size_t>& o) {
         // The section's offset counts from the member's contents, so the faulty byte is 60 for
         // the header plus 5000. It lies past the end of the file and is still the position to
         // report.
         return std::make_pair(o[3] + 60 + 5000, o[3] + 60 + 5001);
       },
       {kOpen}},
      {"section data at offset 0, after an optional header",
       [](GnuArchiveBuilder& a) {
         CoffObjectBuilder& object = ObjectOf(a, 3);
         // Makes the object 24 bytes longer, which is why the message says 491 and not 467.
         object.optionalHeader = std::string(24, '\0');
         object.sections[4].dataOffset = 0;
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the 16 bytes of section .idata$6 run past the member's end at 491 "
                "bytes";
       },
       // The section's header: after the file header, the optional one and four others.
       [](const std::vector<std::size_t>& o) {
         const std::size_t at = o[3] + 60 + 20 + 24 + 4 * 40;
         return std::make_pair(at, at + 1);
       },
       {kOpen}},
      {"relocations past the member's end",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).sections[1].relocationCount = 9000; },
       [](const std::vector<std::size_t>& o) {
         // Each relocation takes 10 bytes, so 9000 of them need 90000 where the whole member has
         // 467.
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the 9000 relocations of section .idata$7 run past the member's "
                "end at "
                "467 bytes";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"a member's size past the end of the file",
       [](GnuArchiveBuilder& a) { a.members[3].size = "99999"; },
       [](const std::vector<std::size_t>& o) {
         // The message has no file name in parentheses, unlike those about a member's contents,
         // because the fault is in the header itself.
         return "member 3 at byte " + At(o[3]) +
                ": its size of 99999 bytes runs past the end of the file";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 48, o[3] + 49); },
       {kOpen}},
      {"a size field that is no number",
       [](GnuArchiveBuilder& a) { a.members[3].size = "12x"; },
       [](const std::vector<std::size_t>& o) {
         // The field is 10 characters wide, and the three given are padded with seven spaces that
         // the message must show.
         return "member 3 at byte " + At(o[3]) +
                ": its size field \"12x       \" is not a decimal number";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 48, o[3] + 49); },
       {kOpen}},
      {"a size field holding a zero byte and an escape, shown as their codes",
       [](GnuArchiveBuilder& a) { a.members[3].size = std::string("12\0x\x1b", 5); },
       [](const std::vector<std::size_t>& o) {
         // The explicit length in this row keeps the zero byte. It and the escape appear as \x00
         // and \x1b, so a damaged file cannot cut the message short or send control characters to
         // a terminal.
         return "member 3 at byte " + At(o[3]) +
                ": its size field \"12\\x00x\\x1b     \" is not a decimal number";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 48, o[3] + 49); },
       {kOpen}},
      {"a header cut short",
       [](GnuArchiveBuilder& a) { a.truncateAt = a.Offsets()[3] + 30; },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) + ": its header is cut short (30 bytes of 60)";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3], o[3] + 1); },
       {kOpen}},
      {"a symbol count of 4 GiB",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).symbolCount = 0xffffffff; },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): its symbol table of 4294967295 records runs past the member's end "
                "at "
                "467 bytes";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"65535 section headers",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).sectionCount = 65535; },
       [](const std::vector<std::size_t>& o) {
         // The section headers begin after the 60-byte archive header and the 20-byte file header,
         // hence the fault at 80. At 40 bytes each they would need 2621400 bytes.
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): its 65535 section headers run past the member's end at 467 bytes";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 80, o[3] + 81); },
       {kOpen}},
      {"a string table past the member's end",
       [](GnuArchiveBuilder& a) { ObjectOf(a, 3).stringTableSize = 0x7fffffff; },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): its string table of 2147483647 bytes runs past the member's end "
                "at "
                "467 bytes";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {".idata$4 and .idata$5 differ",
       [](GnuArchiveBuilder& a) {
         // Turns one slot into ordinal 7, with the top bit as its flag, while .idata$5 still
         // refers to a name. Neither slot is blank, so neither can give way to the other.
         ObjectOf(a, 3).sections[3].relocations.clear();
         ObjectOf(a, 3).sections[3].data = std::string("\x07\0\0\0\0\0\0\x80", 8);
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): its .idata$4 and .idata$5 entries differ";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 60, o[3] + 61); },
       {kOpen}},
      {"an import name without its end",
       [](GnuArchiveBuilder& a) {
         // The 14 bytes are the 2 of the hint and the 12 letters of the name, with no zero byte
         // after them.
         ObjectOf(a, 3).sections[4].data = std::string("\x02\0widget_count", 14);
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the import name in its .idata$6 runs past the section's end";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"an ordinal entry with bits set above its 16",
       [](GnuArchiveBuilder& a) {
         // Both slots get the same bytes, since otherwise the check that they agree would fail
         // first. The value is 0x8000000000010005: the flag, ordinal 5 and the stray bit 16.
         for (std::size_t slot : {2u, 3u}) {
           ObjectOf(a, 3).sections[slot].relocations.clear();
           ObjectOf(a, 3).sections[slot].data = std::string("\x05\0\x01\0\0\0\0\x80", 8);
         }
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): its .idata$5 ordinal entry has bits set beyond the 16-bit "
                "ordinal";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      // 262144 bytes are read of one import name (four times what a record keeps).
      {"an import name that ends one byte past the most read of one name",
       [](GnuArchiveBuilder& a) {
         // The name fills the limit exactly, so its zero byte is one past the last byte read. The
         // message places the name at 2 because the hint takes the first two bytes.
         ObjectOf(a, 3).sections[4].data =
             std::string("\x02\0", 2) + std::string(262144, 'n') + std::string(1, '\0');
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the name at 2 of section .idata$6 runs on past the 262144 bytes "
                "read of one name";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"an import name without its end that fills the most read of one name",
       [](GnuArchiveBuilder& a) {
         // As long as the name in the row before but without a zero byte. The section and the
         // limit end at the same byte, and the message must then blame the section's end, not the
         // limit.
         ObjectOf(a, 3).sections[4].data = std::string("\x02\0", 2) + std::string(262144, 'n');
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): the import name in its .idata$6 runs past the section's end";
       },
       [](const std::vector<std::size_t>& o) { return InMember(o, 3); },
       {kOpen}},
      {"two __imp_ symbols",
       [](GnuArchiveBuilder& a) {
         // Section number 3 is sections[2], the .idata$5, where the import's own __imp_ symbol
         // stands as well. With two of them it would be unclear which one names the import.
         ObjectOf(a, 3).symbols.push_back({"__imp_other", 0, 3, 2});
       },
       [](const std::vector<std::size_t>& o) {
         return "member 3 at byte " + At(o[3]) +
                " (widgetss1.o): it defines 2 __imp_ symbols in .idata$5, not one";
       },
       [](const std::vector<std::size_t>& o) { return std::make_pair(o[3] + 60, o[3] + 61); },
       {kOpen}},
  };
  for (const DamageCase& row : cases) {
    SCOPED_TRACE(row.label);
    GnuArchiveBuilder archive = TwoImports();
    row.change(archive);
    // Follows the change, as in the tie test. A row that cuts the file still gets an offset for
    // each member, because its expected place is computed from them.
    const std::vector<std::size_t> offsets = archive.Offsets();
    const Listed listed = Read(archive.Build());
    EXPECT_EQ(listed.result.outcome, GnuLoadResult::Damaged);
    // Compares the whole list, so a line too many after the damage fails the test just as a
    // missing earlier one does.
    EXPECT_EQ(listed.lines, row.lines);
    const auto range = row.near(offsets);
    ExpectFaultAt(listed.result.error, row.error(offsets), range.first, range.second);
    // The place is where the words begin.
    const std::string want = row.error(offsets);
    // The expected place is everything before the first colon and space, such as the member's
    // number, byte and file name, so the result must carry the place on its own besides the full
    // message.
    EXPECT_EQ(listed.result.place, want.substr(0, want.find(": ")));
  }
}

}  // namespace
