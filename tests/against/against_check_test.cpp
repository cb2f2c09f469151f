// The loader's rule for one import against a DLL's exports, from records and
// exports made here; and one library's check as --against runs it, on a DLL
// written from named fields: the import whose DLL a GNU library cannot tell is
// named, not guessed at.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "against/against_run.h"
#include "against/dll_set.h"
#include "against/export_table.h"
#include "against/import_check.h"
#include "archive_builder.h"
#include "gnu_archive_builder.h"
#include "pe_image_builder.h"

namespace {

// Two kinds of test share the helpers here. The rule tests fill a CExportTable from records,
// freeze it and put single imports to CheckImport or names and ordinals to the table itself, with
// no file read. The job tests write widgets.dll into a temporary folder, open that folder as a
// CDllSet, build a library file and run CheckInput over it. They then compare three results that
// must agree: the output text, the JobOutcome and the tally's summary. The output is complete for
// comparison once PassOn has been called.
constexpr std::uint16_t kI386 = 0x14c;
constexpr std::uint16_t kX64 = 0x8664;

// The exports of widgets.dll, as the export reader would hand them over.
CExportTable Widgets() {
  struct Export {
    std::uint32_t ordinal;
    std::uint32_t address;
    const char* name;
    bool forwarded;
  };
  // The ordinals leave holes on purpose (2, 300 and others are not exported), and Gone has address
  // 0, which counts as a gap even though a name is bound to it. Pairs such as SetWidget and
  // SetWidget@8, _under and under, or ?Make@@YAXXZ and Make tell apart the ways a symbol may be
  // cut: a wrong cut lands on the neighbour's ordinal.
  const Export exports[] = {
      {1, 0x5000, "OpenWidget", false},    {5, 0x5010, "CloseWidget", false},
      {7, 0x5020, "Count", false},         {9, 0x5030, "", false},  // by number only
      {12, 0x9000, "Alloc", true},         {13, 0x5040, "SetWidget", false},
      {14, 0x5050, "SetWidget@8", false},  {20, 0, "Gone", false},  // a name bound to a gap
      {21, 0x5060, "?Make@@YAXXZ", false}, {22, 0x5070, "Make", false},
      {30, 0x5080, "_under", false},       {31, 0x5090, "under", false},
  };
  CExportTable table;
  for (const Export& e : exports) {
    ExportRecord record;
    record.ordinal = e.ordinal;
    record.address = e.address;
    record.name = e.name;
    record.forwarded = e.forwarded;
    record.forwarder = e.forwarded ? "NTDLL.RtlAllocateHeap" : "";
    table.OnExportRecord(record);
  }
  // Lookups come after Freeze, so the records all go in before it.
  table.Freeze();
  return table;
}

// The name type decides which argument matters: 0 imports by ordinalOrHint, 1 to 3 derive the name
// from the symbol, and 4 takes exportName. The DLL name is the same for all, as CheckImport is
// handed the export table directly.
ImportRecord Import(std::uint16_t machine, unsigned nameType, const char* symbol,
                    std::uint16_t ordinalOrHint = 0, const char* exportName = "") {
  ImportRecord record;
  record.kind = MemberKind::Import;
  record.machine = machine;
  record.nameType = nameType;
  record.symbol = symbol;
  record.exportName = exportName;
  record.ordinalOrHint = ordinalOrHint;
  record.dll = "widgets.dll";
  return record;
}

struct RuleCase {
  const char* label;
  ImportRecord record;
  ImportVerdict verdict;
  // Compared just for name type 0, and not when the verdict is NotExported, so a row by name can
  // leave it and symbolOrdinal out.
  const char* ordinalName = "";     // by ordinal, where the ordinal is exported
  std::uint32_t symbolOrdinal = 0;  // where the symbol's function is exported elsewhere; 0 none
};

TEST(ImportRule, EachNameTypeAndOrdinal) {
  using V = ImportVerdict;
  // Worked rows: noprefix turns _SetWidget@8 into SetWidget@8 (ordinal 14), while undecorate turns
  // _CloseWidget@4 into CloseWidget (ordinal 5). By ordinal, the verdict is OtherFunction when the
  // symbol's function is exported at a different ordinal: OpenWidget imported as 5 finds
  // CloseWidget there and itself at 1. A symbol exported nowhere, such as Hidden at 9, gives no
  // such evidence and stays Found.
  const RuleCase cases[] = {
      {"by name, exported", Import(kX64, 1, "OpenWidget"), V::Found},
      {"by name, not exported", Import(kX64, 1, "Missing"), V::NotExported},
      {"by name, forwarded: exported", Import(kX64, 1, "Alloc"), V::Found},
      {"by name, bound to a gap: not exported", Import(kX64, 1, "Gone"), V::NotExported},
      {"noprefix: one leading '_' off", Import(kI386, 2, "_OpenWidget"), V::Found},
      {"noprefix keeps @8", Import(kI386, 2, "_SetWidget@8"), V::Found},
      {"undecorate: cut at '@'", Import(kI386, 3, "_CloseWidget@4"), V::Found},
      {"name: the symbol as it is", Import(kI386, 1, "_OpenWidget"), V::NotExported},
      {"export-as: the name after the DLL's", Import(kX64, 4, "Shown", 0, "Count"), V::Found},
      {"export-as: not the symbol", Import(kX64, 4, "Count", 0, "Counted"), V::NotExported},
      {"a name type with no rule", Import(kX64, 5, "OpenWidget"), V::NoImportName},
      {"by ordinal, its own name", Import(kX64, 0, "CloseWidget", 5), V::Found, "CloseWidget"},
      {"by ordinal, a name exported nowhere", Import(kX64, 0, "Hidden", 9), V::Found},
      {"by ordinal, a gap in the table", Import(kX64, 0, "Gone", 20), V::NotExported},
      {"by ordinal, past the table", Import(kX64, 0, "Far", 300), V::NotExported},
      {"by ordinal, another function's ordinal", Import(kX64, 0, "OpenWidget", 5), V::OtherFunction,
       "CloseWidget", 1},
      {"by ordinal, exported by number only, the symbol elsewhere",
       Import(kX64, 0, "OpenWidget", 9), V::OtherFunction, "", 1},
      {"by ordinal, not exported, the symbol elsewhere", Import(kX64, 0, "OpenWidget", 2),
       V::NotExported, "", 1},
      {"i386, by ordinal: the decorated symbol's function elsewhere",
       Import(kI386, 0, "_OpenWidget", 5), V::OtherFunction, "CloseWidget", 1},
      {"i386, by ordinal: stdcall's @N cut", Import(kI386, 0, "_CloseWidget@8", 1),
       V::OtherFunction, "OpenWidget", 5},
      {"i386, by ordinal: a C++ name is not cut", Import(kI386, 0, "?Make@@YAXXZ", 1),
       V::OtherFunction, "OpenWidget", 21},
      {"x86-64, by ordinal: a leading '_' is the name's own", Import(kX64, 0, "_under", 1),
       V::OtherFunction, "OpenWidget", 30},
      {"x86-64, by ordinal: no '_' taken off", Import(kX64, 0, "_Count", 1), V::Found,
       "OpenWidget"},
  };
  const CExportTable exports = Widgets();
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ImportCheck check = CheckImport(c.record, exports);
    EXPECT_EQ(check.verdict, c.verdict);
    // The fields below describe imports by ordinal; for the name types the verdict is the whole
    // expectation.
    if (c.record.nameType != 0) continue;
    if (c.verdict != V::NotExported) {
      EXPECT_EQ(check.ordinalName, c.ordinalName);
    }
    // Checked in both directions, so a row without a symbolOrdinal also proves that no other
    // ordinal is reported. It holds beside NotExported too: ordinal 2 is a hole, yet OpenWidget is
    // reported at 1.
    EXPECT_EQ(check.symbolElsewhere, c.symbolOrdinal != 0);
    if (c.symbolOrdinal != 0) {
      EXPECT_EQ(check.symbolOrdinal, c.symbolOrdinal);
    }
  }
}

TEST(ExportTable, TheLowestOrdinalOfANameGivenTwice) {
  CExportTable table;
  // The higher ordinal goes in first, so returning the first record seen would give 8 and fail the
  // test.
  for (const std::uint32_t ordinal : {8u, 3u}) {
    ExportRecord record;
    record.ordinal = ordinal;
    record.address = 0x5000;
    record.name = "Twice";
    table.OnExportRecord(record);
  }
  table.Freeze();
  std::uint32_t ordinal = 0;
  ASSERT_TRUE(table.FindName("Twice", ordinal));
  EXPECT_EQ(ordinal, 3u);
  std::string_view name;
  EXPECT_TRUE(table.FindOrdinal(8, name));
  EXPECT_EQ(name, "Twice");
  // A name must match whole: a prefix of an exported name is not found. Ordinal 4 below lies
  // between the two exported ones, so a search that settles for the nearest entry would fail.
  EXPECT_FALSE(table.FindName("Twic", ordinal));
  EXPECT_FALSE(table.FindOrdinal(4, name));
}

// Collects the output in memory. Blocks are appended as they arrive, so text may lack the end of
// the output until PassOn has run.
class CStringOutput : public CBlockOutput {
 public:
  std::string text;

 protected:
  void OnBlock(std::string& block) override { text += block; }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as built; text mode on Windows would widen each 0x0a byte and
  // shift the offsets behind it.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// widgets.dll written from named fields: OpenWidget at ordinal 1, _wcslwr at 2.
void WriteWidgetsDll(const std::string& folder) {
  ExportTables tables;
  tables.entries = {{0x5000, ""}, {0x5010, ""}};
  // The number beside each name is an index into entries, counted from 0, not the ordinal: index 1
  // is ordinal 2.
  tables.names = {{"OpenWidget", 0}, {"_wcslwr", 1}};
  WriteFile(folder + "/widgets.dll", ExportingImage(tables, kX64).Build());
}

TEST(AgainstJob, AnImportWhoseDllIsNotKnownIsNamedNotChecked) {
  CTempFolder folder;
  WriteWidgetsDll(folder.Path());
  // widgets.dll: OpenWidget, wcslwr (exported as _wcslwr), Missing; gadgets.dll
  // without its tail, so that its import's DLL cannot be told.
  GnuArchiveBuilder archive = GnuImportLibrary(
      "widgets.dll", {NamedImport("OpenWidget", "OpenWidget", 1),
                      NamedImport("wcslwr", "_wcslwr", 2), NamedImport("Missing", "Missing", 3)});
  AddDll(archive, "gadgets.dll", {NamedImport("Gadget", "Gadget", 4)}, "gadgets");
  archive.members.erase(archive.members.begin() + 5);  // gadgets' tail
  // Taken after the erase, so the offsets are those of the library as written. With the tail gone,
  // member 5 is gadgets' head and member 6 its one import, the two the message names.
  const std::vector<std::size_t> at = archive.Offsets();
  CTempFile library(archive.Build());

  DumpInput input;
  input.shown = input.text = "lib.a";
  input.path = library.Path();
  CDllSet dlls({folder.Path()});
  // Stops here if the folder's DLL could not be read; otherwise each import would be reported as
  // lacking its DLL and hide the cause.
  ASSERT_EQ(dlls.Failures(), "");
  AgainstFormat format;
  CStringOutput out;
  CAgainstTally tally;
  const JobOutcome outcome = CheckInput(input, dlls, format, out, tally);
  out.PassOn();
  // OpenWidget and wcslwr pass silently, the latter because it is looked up as _wcslwr, its export
  // name. The 3 in brackets is the number given to Missing above.
  EXPECT_EQ(out.text, "[code] [name] [3] Missing (widgets.dll): not exported by " +
                          std::string(folder.Path()) + (folder.Path()[0] == '/' ? "/" : "\\") +
                          "widgets.dll\n");
  // The import that could not be checked is what fails the job: the next test also has an import
  // that is not exported, and there failed stays false.
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.messages,
            "quenlark-dump: lib.a: member 6 at byte " + std::to_string(at[6]) +
                " (gadgetss0.o): no DLL: no member defines the DLL-name symbol __gadgets_iname of "
                "the member at byte " +
                std::to_string(at[5]) + " (gadgetsh.o); not checked\n");
  // Gadget was not checked, so it is counted neither among the imports checked nor among the DLLs
  // not found.
  EXPECT_EQ(tally.Summary(), "3 imports checked, 1 not exported, 0 DLLs not found");
}

// A DLL not given is said once, after the library's other problems, by the
// first of its imports: that one is kept past the reader's blocks, which the
// thousands after it overwrite many times (64 KiB each; this library is
// about 500 KiB).
TEST(AgainstJob, ADllNotGivenIsSaidOnceByItsFirstImportKept) {
  CTempFolder folder;
  WriteWidgetsDll(folder.Path());
  const std::string dll =
      std::string(folder.Path()) + (folder.Path()[0] == '/' ? "/" : "\\") + "widgets.dll";
  ArchiveBuilder archive;
  auto add = [&](const std::string& name, const std::string& dllName, std::uint16_t machine) {
    ShortImport import;
    import.machine = machine;
    import.importName = name;
    import.dllName = dllName;
    archive.members.push_back(ImportMember(import));
  };
  add("First", "user32.dll", kX64);
  add("Missing", "widgets.dll", kX64);
  add("Open32", "widgets.dll", kI386);
  // USER32.DLL, user32 and user32.dll must count as one DLL, whatever the case and with or without
  // the ending: 4000 of these and First make the 4001 imports expected below.
  for (int i = 0; i < 4000; ++i)
    add("Filler" + std::to_string(i) + std::string(40, 'x'), i % 2 ? "USER32.DLL" : "user32", kX64);
  CTempFile library(archive.Build());
  DumpInput input;
  input.shown = input.text = "lib.lib";
  input.path = library.Path();
  CDllSet dlls({folder.Path()});
  ASSERT_EQ(dlls.Failures(), "");

  struct FormCase {
    const char* label;
    OutputForm form;
    std::vector<std::string> starts;  // of each line, in order
  };
  const std::string noI386 =
      "no i386 DLL named widgets.dll given (" + dll + " is x86-64; 1 import)";
  // As a JSON string: a Windows path's backslashes escaped.
  std::string jsonNoI386;
  for (char c : noI386) jsonNoI386 += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // Missing comes first although First precedes it in the library, since a DLL not given is
  // reported after the other problems.
  const FormCase cases[] = {
      {"text",
       OutputForm::Text,
       {"[code] [name] [0] Missing (widgets.dll): not exported by " + dll + "\n",
        "no DLL named user32.dll given (4001 imports)\n", noI386 + "\n"}},
      {"JSON",
       OutputForm::Json,
       {"{\"problem\":\"not exported\",",
        "{\"problem\":\"no DLL\",\"message\":\"no DLL named "
        "user32.dll given (4001 imports)\",\"against\":null,",
        "{\"problem\":\"other machine\",\"message\":\"" + jsonNoI386 + "\","}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    AgainstFormat format;
    format.form = c.form;
    CStringOutput out;
    CAgainstTally tally;
    const JobOutcome outcome = CheckInput(input, dlls, format, out, tally);
    out.PassOn();
    EXPECT_FALSE(outcome.failed);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.text.size();) {
      const std::size_t end = out.text.find('\n', at);
      lines.push_back(out.text.substr(at, end + 1 - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), c.starts.size());
    // An expected start that ends in a newline pins its whole line; the JSON starts pin the
    // leading fields, and the rest is searched for below.
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, c.starts[i].size()), c.starts[i]);
    if (c.form == OutputForm::Json) {
      // The kept first import, whole, and the count last.
      EXPECT_NE(lines[1].find("\"symbol\":\"First\",\"import_name\":\"First\",\"dll\":"
                              "\"user32.dll\",\"line\":\"[code] [name] [0] First (user32.dll)\"}"),
                std::string::npos);
      const std::string last = "},\"imports\":4001}\n";
      EXPECT_EQ(lines[1].substr(lines[1].size() - last.size()), last);
      EXPECT_NE(lines[2].find("\"symbol\":\"Open32\""), std::string::npos);
    }
    // DLLs are counted, not imports: user32.dll is one and the i386 widgets.dll the other. Missing
    // alone was checked.
    EXPECT_EQ(tally.Summary(), "1 imports checked, 1 not exported, 2 DLLs not found");
  }

  // One line each, in member order, with --each-import.
  AgainstFormat format;
  format.eachImport = true;
  CStringOutput out;
  CAgainstTally tally;
  CheckInput(input, dlls, format, out, tally);
  out.PassOn();
  // One line for each member: First, Missing, Open32 and the 4000 fillers. The first line carries
  // no import count, as nothing is gathered by DLL in this form.
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 4003);
  EXPECT_EQ(out.text.substr(0, out.text.find('\n')),
            "[code] [name] [0] First (user32.dll): no DLL named user32.dll given");
}

}  // namespace
