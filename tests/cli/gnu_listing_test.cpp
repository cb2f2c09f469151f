// quenlark-dump's listing of GNU-format libraries: the text lines, the format
// and reason fields of JSON and TSV, the message that names a member whose
// DLL is not known, a damaged archive's error, and --find on both formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "gnu_archive_builder.h"
#include "list/listing.h"

namespace {

class CStringOutput : public CBlockOutput {
 public:
  std::string text;

 protected:
  // Blocks are appended, so the text is complete however many blocks the listing is passed on in.
  void OnBlock(std::string& block) override { text += block; }
};

struct Listing {
  std::string out;
  JobOutcome outcome;
};

Listing List(const std::string& bytes, OutputForm form, std::vector<std::string> find = {}) {
  CTempFile file(bytes);
  DumpInput input;
  // The shown name is fixed, so the expected messages do not depend on where the temporary file
  // lies. The path is what differs from run to run.
  input.shown = "lib.a";
  input.text = "lib.a";
  input.path = file.Path();
  ListFormat format;
  format.form = form;
  // An empty list of names sets no filter, and the tests that pass none expect all the imports.
  format.find = std::move(find);
  CByteStream stream;
  CStringOutput out;
  Listing listing;
  listing.outcome = ListInput(input, format, stream, out);
  // PassOn comes before the text is read, so that output still held in the block reaches OnBlock
  // first.
  out.PassOn();
  listing.out = out.text;
  return listing;
}

// widgets.dll: OpenWidget, wcslwr (exported as _wcslwr); gadgets.dll with no tail.
GnuArchiveBuilder Library() {
  // Members 0 and 1 belong to widgets.dll beside its two imports, which are members 2 and 3.
  // Erasing number 4 moves gadgets' head to 4 and its import to 5, the numbers the tests below
  // use.
  GnuArchiveBuilder archive = GnuImportLibrary(
      "widgets.dll",
      {NamedImport("OpenWidget", "OpenWidget", 1), NamedImport("wcslwr", "_wcslwr", 2)});
  AddDll(archive, "gadgets.dll", {NamedImport("Gadget", "Gadget", 3)}, "gadgets");
  archive.members.erase(archive.members.begin() + 4);  // gadgets' tail
  return archive;
}

TEST(GnuListing, TextLinesAndTheMemberWhoseDllIsNotKnown) {
  const GnuArchiveBuilder archive = Library();
  // Positions are taken from the builder, so a change in member sizes does not break the expected
  // messages.
  const std::size_t gadget = archive.Offsets()[5];
  const Listing listing = List(archive.Build(), OutputForm::Text);
  // The import without a DLL is still listed, with empty brackets, and the two before it are
  // unaffected. The run nevertheless counts as failed, and the message names both the import and
  // the head that refers to the undefined symbol.
  EXPECT_EQ(listing.out,
            "[code] [name] [1] OpenWidget (widgets.dll)\n"
            "[code] [???] [2] wcslwr (widgets.dll)\n"
            "[code] [name] [3] Gadget ()\n");
  EXPECT_TRUE(listing.outcome.failed);
  EXPECT_EQ(listing.outcome.messages,
            "quenlark-dump: lib.a: member 5 at byte " + std::to_string(gadget) +
                " (gadgetss0.o): no DLL: no member defines the DLL-name symbol __gadgets_iname of "
                "the member at byte " +
                std::to_string(archive.Offsets()[4]) + " (gadgetsh.o)\n");
}

TEST(GnuListing, JsonHasTheFormatAndAReasonOnlyWhereThereIsOne) {
  const GnuArchiveBuilder archive = Library();
  const std::vector<std::size_t> at = archive.Offsets();
  const Listing listing = List(archive.Build(), OutputForm::Json);
  const std::string tailAt = std::to_string(at[4]);
  // The first two objects must end after "line" with no "reason" key at all. The third has an
  // empty "dll" string, not null, and the reason after its line.
  EXPECT_EQ(listing.out,
            "{\"file\":\"lib.a\",\"member\":2,\"offset\":" + std::to_string(at[2]) +
                ",\"kind\":\"import\",\"format\":\"gnu\",\"machine\":\"x86-64\",\"type\":\"code\","
                "\"name_type\":\"name\",\"hint\":1,\"symbol\":\"OpenWidget\",\"import_name\":"
                "\"OpenWidget\",\"dll\":\"widgets.dll\",\"line\":\"[code] [name] [1] OpenWidget "
                "(widgets.dll)\"}\n"
                "{\"file\":\"lib.a\",\"member\":3,\"offset\":" +
                std::to_string(at[3]) +
                ",\"kind\":\"import\",\"format\":\"gnu\",\"machine\":\"x86-64\",\"type\":\"code\","
                "\"name_type\":\"exportas\",\"hint\":2,\"symbol\":\"wcslwr\",\"import_name\":"
                "\"_wcslwr\",\"dll\":\"widgets.dll\",\"line\":\"[code] [???] [2] wcslwr "
                "(widgets.dll)\"}\n"
                "{\"file\":\"lib.a\",\"member\":5,\"offset\":" +
                std::to_string(at[5]) +
                ",\"kind\":\"import\",\"format\":\"gnu\",\"machine\":\"x86-64\",\"type\":\"code\","
                "\"name_type\":\"name\",\"hint\":3,\"symbol\":\"Gadget\",\"import_name\":"
                "\"Gadget\",\"dll\":\"\",\"line\":\"[code] [name] [3] Gadget ()\",\"reason\":"
                "\"no member defines the DLL-name symbol __gadgets_iname of the member at byte " +
                tailAt + " (gadgetsh.o)\"}\n");
}

TEST(GnuListing, TsvHasTheReasonColumn) {
  const Listing listing = List(Library().Build(), OutputForm::Tsv);
  // The search starts at size - 2 to step over the newline that ends the output, so it finds the
  // one before the last line. Were there a single line, npos + 1 would wrap to 0 and take it
  // whole.
  const std::string last = listing.out.substr(listing.out.rfind('\n', listing.out.size() - 2) + 1);
  // The empty cell between the second Gadget and the line is the unknown DLL. Only the start of
  // the reason is compared, since what follows holds an offset.
  EXPECT_NE(last.find("\tGadget\tGadget\t\t[code] [name] [3] Gadget ()\t\tno member defines the "
                      "DLL-name symbol __gadgets_iname"),
            std::string::npos)
      << last;
  // A known DLL leaves the reason cell empty but still present, so rows keep the same number of
  // columns.
  EXPECT_NE(
      listing.out.find("\tgnu\tx86-64\tcode\texportas\t\t2\twcslwr\t_wcslwr\twidgets.dll\t[code] "
                       "[???] [2] wcslwr (widgets.dll)\t\t\t\n"),
      std::string::npos)
      << listing.out;
}

TEST(GnuListing, ADamagedArchiveSaysWhereAndKeepsWhatWasRead) {
  GnuArchiveBuilder archive = Library();
  // Member 3 is the wcslwr import, so OpenWidget before it can still be read and what comes after
  // cannot be reached.
  archive.members[3].size = "999999";
  const std::size_t at = archive.Offsets()[3];
  // In an ar member header the size field starts at byte 48, after name, date, owner, group and
  // mode. The second position in the message therefore points at the bad field and not at the
  // member's start.
  const std::string error = "member 3 at byte " + std::to_string(at) +
                            ": its size of 999999 bytes runs past the end of the file (at byte " +
                            std::to_string(at + 48) + ")";
  const Listing text = List(archive.Build(), OutputForm::Text);
  EXPECT_EQ(text.out, "[code] [name] [1] OpenWidget (widgets.dll)\n");
  EXPECT_TRUE(text.outcome.failed);
  EXPECT_EQ(text.outcome.messages, "quenlark-dump: lib.a: " + error + "\n");
  const Listing json = List(archive.Build(), OutputForm::Json);
  // What follows the first newline must be the error object alone, so this also checks that
  // nothing is listed after the damage. The same text stands in "error" and "reason".
  EXPECT_EQ(json.out.substr(json.out.find('\n') + 1),
            "{\"file\":\"lib.a\",\"kind\":\"error\",\"error\":\"" + error + "\",\"reason\":\"" +
                error + "\",\"parse_error\":null}\n");
}

TEST(GnuListing, FindMatchesTheSymbolOrTheImportName) {
  GnuArchiveBuilder i386 = GnuImportLibrary(
      "kernel32.dll", {NamedImport("_CreateFileW@28", "CreateFileW", 0xcf, 0x14c),
                       NamedImport("_CreateFileA@28", "CreateFileA", 0xc0, 0x14c)});
  // Two symbols import one name, so a search by import name finds both. The hints 5 and 6 tell
  // their lines apart.
  AddDll(i386, "msvcrt.dll",
         {NamedImport("_wcslwr", "_wcslwr", 5, 0x14c), NamedImport("wcslwr", "_wcslwr", 6, 0x14c)},
         "msvcrt");
  // Imports by ordinal have no import name: i386's by their symbol with or
  // without the C prefix, x86-64's (no prefix there) by the symbol alone.
  LongImportFields ordinal = NamedImport("_Ord3", "", 0, 0x14c);
  // The export name is left empty and the ordinal set, so the symbol is all that a search can
  // match.
  ordinal.byOrdinal = true;
  ordinal.ordinal = 3;
  AddDll(i386, "ord.dll", {ordinal}, "ord");
  const std::string bytes = i386.Build();
  LongImportFields wide = NamedImport("_Ord4", "", 0);
  wide.byOrdinal = true;
  wide.ordinal = 4;
  const std::string x64 = GnuImportLibrary("ord.dll", {wide}, "ord").Build();
  // A null library means the i386 one. The x86-64 rows point at x64, which must stay alive while
  // the rows are used.
  const struct {
    const char* label;
    std::vector<std::string> find;
    std::string out;
    const std::string* library = nullptr;  // the i386 library where not given
  } cases[] = {
      {"by import name",
       {"CreateFileW"},
       "[code] [undecorate] [cf] _CreateFileW@28 (kernel32.dll)\n"},
      {"by symbol",
       {"_CreateFileW@28"},
       "[code] [undecorate] [cf] _CreateFileW@28 (kernel32.dll)\n"},
      {"a name that is the one's symbol and the other's import name",
       {"_wcslwr"},
       "[code] [name] [5] _wcslwr (msvcrt.dll)\n[code] [???] [6] wcslwr (msvcrt.dll)\n"},
      {"several names, archive order",
       {"CreateFileA", "CreateFileW"},
       "[code] [undecorate] [cf] _CreateFileW@28 (kernel32.dll)\n"
       "[code] [undecorate] [c0] _CreateFileA@28 (kernel32.dll)\n"},
      {"part of a name is no match", {"CreateFile"}, ""},
      {"i386, by ordinal: the symbol without its C prefix",
       {"Ord3"},
       "[code] [ordinal] [3] _Ord3 (ord.dll)\n"},
      {"i386, by ordinal: the symbol as it is",
       {"_Ord3"},
       "[code] [ordinal] [3] _Ord3 (ord.dll)\n"},
      {"i386: only the C prefix is undone", {"rd3"}, ""},
      {"i386: a symbol's C prefix undone, and another's symbol",
       {"wcslwr"},
       "[code] [name] [5] _wcslwr (msvcrt.dll)\n[code] [???] [6] wcslwr (msvcrt.dll)\n"},
      {"x86-64, by ordinal: no C prefix to undo", {"Ord4"}, "", &x64},
      {"x86-64, by ordinal: the symbol", {"_Ord4"}, "[code] [ordinal] [4] _Ord4 (ord.dll)\n", &x64},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // The names given do not order the output: the third row from the top that asks for
    // CreateFileA first still gets CreateFileW first, as it stands in the archive.
    const Listing listing = List(row.library ? *row.library : bytes, OutputForm::Text, row.find);
    EXPECT_EQ(listing.out, row.out);
    // A search that finds nothing is no failure: the row for "CreateFile" expects empty output and
    // a run that went well.
    EXPECT_FALSE(listing.outcome.failed);
  }
  // A Microsoft-format library: imports by either name, object members never.
  ArchiveBuilder microsoft;
  // With name type 3 the listing shows "undecorate", and the import name of _CreateFileW@28 loses
  // its prefix and the @28, so the plain name finds it.
  ShortImport create;
  create.importName = "_CreateFileW@28";
  create.nameType = 3;
  create.dllName = "kernel32.dll";
  microsoft.members.push_back(ImportMember(create));
  // The object member carries the searched name among its bytes, which must not make it a match.
  // The explicit length 4 keeps the two zero bytes that building from a plain C string would cut
  // off.
  microsoft.members.push_back(
      ObjectMember(std::string("\x4c\x01\0\0", 4) + std::string(16, '\0') + "CreateFileW"));
  EXPECT_EQ(List(microsoft.Build(), OutputForm::Text, {"CreateFileW"}).out,
            "[code] [undecorate] [0] _CreateFileW@28 (kernel32.dll)\n");
  // The rule for imports by ordinal holds in this format too: _Ord3 has no import name and is
  // found by its symbol without the C prefix.
  ShortImport byOrdinal;
  byOrdinal.importName = "_Ord3";
  byOrdinal.nameType = 0;
  byOrdinal.ordinalOrHint = 3;
  byOrdinal.dllName = "ord.dll";
  ArchiveBuilder ordinals;
  ordinals.members.push_back(ImportMember(byOrdinal));
  EXPECT_EQ(List(ordinals.Build(), OutputForm::Text, {"Ord3"}).out,
            "[code] [ordinal] [3] _Ord3 (ord.dll)\n");
}

}  // namespace
