// quenlark-dump --exports and --def on images written from named fields: the
// line and the fields of each kind of export (code or data by the execute right
// of the section its address lies in, a forward, an export by ordinal only, an
// ordinal with several names), ordinal order, --find, damaged images in the
// export reader's words, the endings -r reads, and the .def text of a DLL.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "def/def_image.h"
#include "def/def_text.h"
#include "def/def_tools.h"
#include "exports/export_run.h"
#include "exports/image_exports.h"
#include "inputs/input_walker.h"
#include "list/find_names.h"
#include "pe_image_builder.h"

namespace {

// The tests build a PE image in memory from ExportTables and a fixed set of sections, write it to
// a temporary file and run the program's own functions on it. Exports() drives ExportInput and
// returns the listing with its outcome; DefText() reads the same kind of image and carries it
// through the planning and printing of a .def file. Both rest on WidgetsImage(), whose section
// addresses decide whether an export counts as code, data or neither, so moving a section changes
// expected results in several tests. The walker and the image probe are tested by themselves.
constexpr std::uint16_t kI386 = 0x14c;
constexpr std::uint16_t kX64 = 0x8664;
// IMAGE_SCN_* as the format gives them (not the reader's header).
constexpr std::uint32_t kCode = 0x60000020;  // CNT_CODE | MEM_EXECUTE | MEM_READ
// The execute right without the code-contents flag or the read right, the counterpart of
// kCodeNotExecute: together they show that the right decides, not the contents flag.
constexpr std::uint32_t kExecuteOnly = 0x20000000;
constexpr std::uint32_t kData = 0xc0000040;            // INITIALIZED_DATA | MEM_READ | MEM_WRITE
constexpr std::uint32_t kCodeNotExecute = 0x40000020;  // CNT_CODE, but no execute right

// Gathers the listing in memory; text is complete once PassOn has been called.
class CStringOutput : public CBlockOutput {
 public:
  std::string text;

 protected:
  void OnBlock(std::string& block) override { text += block; }
};

// widgets.dll: .edata at 0x1000 (no execute right), .text at 0x3000, .data at
// 0x5000, .bss at 0x6000 (no bytes in the file), .flagged at 0x7000 (code
// contents, no execute right), .xonly at 0x8000 (execute right only).
PeImageBuilder WidgetsImage(const ExportTables& tables, std::uint16_t machine = kX64) {
  // The export section comes from ExportingImage and stays sections[0]; the others are appended
  // behind it. The damage test relies on that index when it overwrites bytes of the export tables.
  PeImageBuilder image = ExportingImage(tables, machine);
  // Each section spans 0x1000 bytes of memory and has no data in the file, so classing an address
  // must work from the section headers alone. The last one ends at 0x8fff, which leaves 0x9000
  // outside them all.
  const SectionFields more[] = {
      {".text", 0x1000, 0x3000, 0, 0, kCode, ""},
      {".data", 0x1000, 0x5000, 0, 0, kData, ""},
      {".bss", 0x1000, 0x6000, 0, 0, kData, ""},
      {".flagged", 0x1000, 0x7000, 0, 0, kCodeNotExecute, ""},
      {".xonly", 0x1000, 0x8000, 0, 0, kExecuteOnly, ""},
  };
  for (const SectionFields& section : more) image.sections.push_back(section);
  return image;
}

struct ExportRun {
  std::string out;
  JobOutcome outcome;
};

// Runs one listing from image bytes to text. The input is shown as w.dll whatever the temporary
// file is called, so expected lines and messages can be written out literally.
ExportRun Exports(const std::string& bytes, OutputForm form = OutputForm::Text,
                  std::vector<std::string> find = {}, bool demangle = false) {
  CTempFile file(bytes);
  DumpInput input;
  input.shown = input.text = "w.dll";
  input.path = file.Path();
  ModeFormat format;
  format.form = form;
  format.find = find;
  format.demangle = demangle;
  CFoundNames found(find);
  CByteStream stream;
  CStringOutput out;
  ExportRun run;
  // A null pointer stands for no filter; an empty CFoundNames is not passed in its place.
  run.outcome = ExportInput(input, format, find.empty() ? nullptr : &found, stream, out);
  out.PassOn();
  run.out = out.text;
  return run;
}

struct LineCase {
  const char* label;
  ExportEntry entry;
  const char* name;  // "" for by ordinal only
  const char* line;
  const char* json;  // the fields from "ordinal" to "type"
};

TEST(ExportLines, EachKindOfExport) {
  // The JSON column gives the address in decimal: 0x3010 is 12304 and 0x8ffc is 36860. The
  // addresses probe edges: 0x7000 is a section's first byte, 0x8ffc lies four bytes before the end
  // of the last section, and 0x9000 is the first address past it. A forward has no address of its
  // own, so both its rva and its type are null.
  const LineCase cases[] = {
      {"in an execute section: code",
       {0x3010, ""},
       "OpenWidget",
       "[code] [name] [2] OpenWidget (widgets.dll)",
       R"("ordinal":2,"export_name":"OpenWidget","rva":12304,"forwarded_to":null,"type":"code")"},
      {"in a data section: data",
       {0x5008, ""},
       "gCount",
       "[data] [name] [2] gCount (widgets.dll)",
       R"("ordinal":2,"export_name":"gCount","rva":20488,"forwarded_to":null,"type":"data")"},
      {"past the file's bytes of it (.bss): data",
       {0x6ff0, ""},
       "gTable",
       "[data] [name] [2] gTable (widgets.dll)",
       R"("ordinal":2,"export_name":"gTable","rva":28656,"forwarded_to":null,"type":"data")"},
      {"code contents without the execute right: data",
       {0x7000, ""},
       "Stub",
       "[data] [name] [2] Stub (widgets.dll)",
       R"("ordinal":2,"export_name":"Stub","rva":28672,"forwarded_to":null,"type":"data")"},
      {"the execute right alone: code",
       {0x8ffc, ""},
       "Thunk",
       "[code] [name] [2] Thunk (widgets.dll)",
       R"("ordinal":2,"export_name":"Thunk","rva":36860,"forwarded_to":null,"type":"code")"},
      {"in no section: none",
       {0x9000, ""},
       "Nowhere",
       "[none] [name] [2] Nowhere (widgets.dll)",
       R"("ordinal":2,"export_name":"Nowhere","rva":36864,"forwarded_to":null,"type":null)"},
      {"a forward: neither",
       {0, "NTDLL.RtlAllocateHeap"},
       "HeapAlloc",
       "[forward] [name] [2] HeapAlloc (widgets.dll) -> NTDLL.RtlAllocateHeap",
       R"("ordinal":2,"export_name":"HeapAlloc","rva":null,"forwarded_to":"NTDLL.RtlAllocateHeap","type":null)"},
      {"a forward by ordinal",
       {0, "GADGETS.#12"},
       "Gadget",
       "[forward] [name] [2] Gadget (widgets.dll) -> GADGETS.#12",
       R"("ordinal":2,"export_name":"Gadget","rva":null,"forwarded_to":"GADGETS.#12","type":null)"},
      {"by ordinal only",
       {0x3020, ""},
       "",
       "[code] [ordinal] [2]  (widgets.dll)",
       R"("ordinal":2,"export_name":null,"rva":12320,"forwarded_to":null,"type":"code")"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExportTables tables;
    // With base 2 the single entry at index 0 must show as ordinal 2, so printing the index
    // instead would be caught.
    tables.ordinalBase = 2;
    tables.entries = {c.entry};
    // Without a name the export is by ordinal only: the text line keeps an empty name, hence its
    // two spaces, and the JSON has null.
    if (*c.name) tables.names = {{c.name, 0}};
    const std::string image = WidgetsImage(tables).Build();
    const ExportRun text = Exports(image);
    EXPECT_EQ(text.out, std::string(c.line) + "\n");
    EXPECT_FALSE(text.outcome.failed);
    EXPECT_EQ(Exports(image, OutputForm::Json).out,
              std::string(R"({"format":"pe","kind":"export",)") + c.json +
                  R"(,"dll":"widgets.dll","machine":"x86-64","file":"w.dll"})" + "\n");
  }
}

// The name table lists names by name; the records come by ordinal, the names
// of one ordinal in the name table's order, then the ordinals without names
// among them.
TEST(ExportLines, OrdinalOrderAndSeveralNamesForOneOrdinal) {
  ExportTables tables;
  tables.ordinalBase = 10;
  // Ordinal is base plus index: 10 to 14, printed in hexadecimal as a to e. Index 2 has address 0
  // and no name, a gap, so c is missing from the listing and is no error.
  tables.entries = {{0x3000, ""}, {0x3010, ""}, {0, ""}, {0x5000, ""}, {0x3020, ""}};
  tables.names = {{"Alias", 4}, {"Beta", 1}, {"Open", 4}, {"Zed", 0}};
  const ExportRun run = Exports(WidgetsImage(tables, kI386).Build());
  EXPECT_EQ(run.out,
            "[code] [name] [a] Zed (widgets.dll)\n"
            "[code] [name] [b] Beta (widgets.dll)\n"
            "[data] [ordinal] [d]  (widgets.dll)\n"
            "[code] [name] [e] Alias (widgets.dll)\n"
            "[code] [name] [e] Open (widgets.dll)\n");
  const ExportRun tsv = Exports(WidgetsImage(tables, kI386).Build(), OutputForm::Tsv);
  // TSV gives the ordinal in decimal, 10 where the text line has a. The empty field between the
  // address 12288 (0x3000) and the type is the forward's.
  EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n')),
            "pe\texport\t10\tZed\t12288\t\tcode\twidgets.dll\ti386\tw.dll\t\t\t");
}

TEST(ExportFind, MatchesTheNameAndTheDemangledName) {
  ExportTables tables;
  tables.entries = {{0x3000, ""}, {0x3010, ""}, {0x3020, ""}};
  // Names point at entries by index, so ?Open@@YAXXZ at index 1 is ordinal 2. Closed is there to
  // show that searching for Close matches whole names, not beginnings.
  tables.names = {{"?Open@@YAXXZ", 1}, {"Close", 0}, {"Closed", 2}};
  const std::string image = WidgetsImage(tables).Build();
  EXPECT_EQ(Exports(image, OutputForm::Text, {"Close"}).out,
            "[code] [name] [1] Close (widgets.dll)\n");
  // The demangled form is matched only when demangling is on. With it on, the mangled name still
  // matches as well, and the line shows the demangled one.
  EXPECT_EQ(Exports(image, OutputForm::Text, {"void __cdecl Open(void)"}).out, "");
  EXPECT_EQ(Exports(image, OutputForm::Text, {"void __cdecl Open(void)"}, true).out,
            "[code] [name] [2] void __cdecl Open(void) (widgets.dll)\n");
  EXPECT_EQ(Exports(image, OutputForm::Text, {"?Open@@YAXXZ"}, true).out,
            "[code] [name] [2] void __cdecl Open(void) (widgets.dll)\n");
  // JSON keeps the name as exported and adds the demangled form beside it, so the exact export
  // name is not lost.
  const ExportRun json = Exports(image, OutputForm::Json, {"?Open@@YAXXZ"}, true);
  EXPECT_NE(
      json.out.find("\"export_name\":\"?Open@@YAXXZ\",\"demangled\":\"void __cdecl Open(void)\""),
      std::string::npos)
      << json.out;
}

struct DamageCase {
  const char* label;
  std::string bytes;
  const char* message;
};

// Each damaged image is listed twice: as text, where the message goes to the outcome, and as JSON,
// where an error object ends the output.
TEST(ExportFailures, SaidInTheReadersWordsAndAsTheListingsErrorObject) {
  ExportTables tables;
  tables.entries = {{0x3000, ""}, {0x3010, ""}};
  tables.names = {{"First", 0}, {"Second", 1}};
  PeImageBuilder badName = WidgetsImage(tables);
  // The second name's RVA, in the name pointer table (after the directory and
  // the address table), points nowhere.
  badName.sections[0].data[40 + 8 + 4] = 0;
  badName.sections[0].data[40 + 8 + 5] = 0;
  badName.sections[0].data[40 + 8 + 6] = 0;
  badName.sections[0].data[40 + 8 + 7] = 0x70;
  PeImageBuilder noSignature = WidgetsImage(tables);
  // The length is passed because the literal holds NUL bytes, at which a plain conversion would
  // stop, leaving two bytes instead of four.
  noSignature.signature = std::string("PX\0\0", 4);
  const DamageCase cases[] = {
      {"no MZ", "plain text, no image", "not a PE image: no \"MZ\" signature at its start"},
      {"no PE signature", noSignature.Build(),
       "not a PE image: no \"PE\\0\\0\" signature at byte 128, where its DOS header points (at "
       "byte 60)"},
      {"a name in no section", badName.Build(),
       "name 1: its RVA 0x70000000 lies in no section (at byte 1076)"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ExportRun text = Exports(c.bytes);
    EXPECT_TRUE(text.outcome.failed);
    EXPECT_EQ(text.outcome.messages, "quenlark-dump: w.dll: " + std::string(c.message) + "\n");
    // The expected message is escaped by hand, apart from the program's own JSON writer, so a
    // mistake there cannot cancel itself out.
    std::string escaped = c.message;
    // The search resumes two characters on, past the inserted backslash and the quote; one step
    // would find the same quote again and never end.
    for (std::size_t at = escaped.find('"'); at != std::string::npos;
         at = escaped.find('"', at + 2))
      escaped.insert(at, "\\");
    // Looks for a backslash followed by 0, so the backslashes just put before quotes are left
    // alone. It resumes three characters on, past both backslashes and the 0.
    for (std::size_t at = escaped.find("\\0"); at != std::string::npos;
         at = escaped.find("\\0", at + 3))
      escaped.insert(at, "\\");
    const std::string failure = R"({"kind":"error","file":"w.dll","error":")" + escaped +
                                R"(","reason":")" + escaped + R"(","parse_error":null})" + "\n";
    const ExportRun json = Exports(c.bytes, OutputForm::Json);
    // Guards the subtraction below: with output shorter than the error object the unsigned
    // difference would wrap around.
    ASSERT_GE(json.out.size(), failure.size());
    // Only the end is compared, because the image with the bad name first lists the export read
    // before the damage.
    EXPECT_EQ(json.out.substr(json.out.size() - failure.size()), failure);
  }
  // The export read before the damage is listed.
  EXPECT_EQ(Exports(badName.Build()).out, "[code] [name] [1] First (widgets.dll)\n");
}

TEST(ExportWalk, ReadsTheImageEndingsInAnyCaseInByteOrder) {
  CTempFolder folder;
  const std::string root = folder.Path();
  // Created out of order so that the sorted result is the walker's doing. i.dll.a has .dll in the
  // middle and jdll lacks the dot; neither may pass as an image.
  const char* files[] = {"b.DLL", "a.exe", "c.Sys", "d.ocx",   "e.drv",
                         "f.CPL", "g.lib", "h.txt", "i.dll.a", "jdll"};
  // One byte of content is enough: the walk picks files by their endings and does not ask whether
  // they are images.
  for (const char* name : files) std::ofstream(root + "/" + name) << "x";
  CInputWalker walker({root}, true, ImageEndings());
  std::vector<std::string> seen;
  for (DumpInput input; walker.Next(input);) seen.push_back(input.path.filename().string());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.exe", "b.DLL", "c.Sys", "d.ocx", "e.drv", "f.CPL"}));
  // Without the endings argument the walker picks libraries, .lib and .a, from the same folder.
  CInputWalker libraries({root}, true);
  seen.clear();
  for (DumpInput input; libraries.Next(input);) seen.push_back(input.path.filename().string());
  EXPECT_EQ(seen, (std::vector<std::string>{"g.lib", "i.dll.a"}));
}

TEST(ImageProbe, TellsPeImagesByContent) {
  ExportTables tables;
  tables.entries = {{0x3000, ""}};
  tables.names = {{"First", 0}};
  PeImageBuilder noSignature = WidgetsImage(tables);
  noSignature.signature = std::string("PX\0\0", 4);
  // e_lfanew (at 0x3c) past the end of the file.
  std::string farPointer = WidgetsImage(tables).Build();
  // Stored little-endian, this is 0x7ffffff0, far beyond the small file but still a positive
  // 32-bit number. The probe must answer false, not fail.
  farPointer.replace(0x3c, 4, std::string("\xf0\xff\xff\x7f", 4));
  // MZ alone ends long before 0x3c, where the pointer to the PE signature would be, so the probe
  // must also cope with a file too short to hold that field.
  const struct {
    const char* label;
    std::string bytes;
    bool image;
  } cases[] = {
      {"an image", WidgetsImage(tables).Build(), true},
      {"no PE signature", noSignature.Build(), false},
      {"e_lfanew past the end", farPointer, false},
      {"MZ alone", "MZ", false},
      {"an archive", "!<arch>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CTempFile file(c.bytes);
    DumpInput input;
    input.path = file.Path();
    EXPECT_EQ(LooksLikePeImage(input), c.image);
  }
}

// The .def text of a DLL, from its exports as --exports lists them.
std::string DefText(const ExportTables& tables, std::uint16_t machine) {
  // Follows the path from image to .def text: read the exports, sort them, turn them into a
  // definition, plan it, then print the heading, the entries and what was skipped. Planning has to
  // come before printing, since the heading and the entry lines are made from def.file and
  // def.imports as it leaves them.
  CTempFile file(WidgetsImage(tables, machine).Build());
  DumpInput input;
  input.path = file.Path();
  CImageExports exports;
  CByteStream stream;
  EXPECT_TRUE(ReadImageExports(input, stream, exports).Ok());
  exports.Sort();
  ImageDef def = ImageDefOf(exports.Exports(), tables.dllName, machine);
  PlanDefFile(def.file, def.imports);
  std::string text = DefFileHeading(def.file, "widgets.def", "widgets.rebuilt.lib", "w.dll", true);
  DefEntry entry;
  std::string reason;
  for (const DefMember& member : def.file.members) {
    // A member refers to its import by index, so def.imports must keep its order between planning
    // and this loop.
    const DefImport& import = def.imports[member.import];
    // A member that gets no entry is left out of the text without its reason, so a test would see
    // it as a missing line.
    if (EntryFor(def.file, import, entry, reason)) text += EntryLine(import, entry);
  }
  for (const std::string& skipped : def.skipped) text += "skipped: " + skipped + "\n";
  return text;
}

TEST(DllDefText, EveryKindOfExportLiterally) {
  ExportTables tables;
  tables.dllName = "WIDGETS.dll";
  // With the default base 1, entry 0 is ordinal 1. Ordinal 4 has no name and needs one made up:
  // Ordinal4 is already the name of export 8, so it becomes Ordinal4_. Ordinal 7 is a gap without
  // a name and leaves neither a line nor a skipped note.
  tables.entries = {{0x3000, ""}, {0x5000, ""}, {0, "NTDLL.RtlAllocateHeap"},
                    {0x3010, ""}, {0x3020, ""}, {0x6000, ""},
                    {0, ""},      {0x3030, ""}, {0x3040, ""}};
  // The name table's order differs from the ordinals': @Fast@8 stands second here but is printed
  // last, as ordinal 9. Ordinal 1 has two names and gets a line for each.
  tables.names = {{"?Open@@YAXXZ", 0}, {"@Fast@8", 8}, {"Ordinal4", 7}, {"Open", 0},
                  {"_under", 4},       {"count", 1},   {"heap", 2},     {"table", 5}};
  // The same lines for every machine: on i386 the tool's '_' makes each
  // import's name the export's, so nothing is written otherwise.
  const struct {
    const char* label;
    std::uint16_t machine;
    const char* tool;
  } machines[] = {
      {"x86-64", kX64, "-m i386:x86-64"},
      {"i386", kI386, "-m i386"},
      {"arm64", 0xaa64, "-m arm64"},
  };
  for (const auto& m : machines) {
    SCOPED_TRACE(m.label);
    // count and table are marked DATA because 0x5000 and 0x6000 lie in sections without the
    // execute right. The forward, heap, is written like a function.
    EXPECT_EQ(DefText(tables, m.machine),
              "; From w.dll (its export table); build its import library with LLVM 19 or later:\n"
              ";   llvm-dlltool-19 " +
                  std::string(m.tool) +
                  " -d widgets.def -l widgets.rebuilt.lib\n"
                  "LIBRARY WIDGETS.dll\n"
                  "EXPORTS\n"
                  "  ?Open@@YAXXZ\n"
                  "  Open\n"
                  "  count DATA\n"
                  "  heap\n"
                  "  Ordinal4_ @4 NONAME\n"
                  "  _under\n"
                  "  table DATA\n"
                  "  Ordinal4\n"
                  "  @Fast@8\n");
  }
}

TEST(DllDefText, AGapANameBoundToNothingIsSkippedAndSaid) {
  ExportTables tables;
  tables.entries = {{0x3000, ""}, {0, ""}};
  // Gone is bound to index 1, whose address is 0. Unlike a gap without a name, it is reported, as
  // ordinal 2, because the image claims a name that leads nowhere.
  tables.names = {{"Open", 0}, {"Gone", 1}};
  EXPECT_EQ(DefText(tables, kX64),
            "; From w.dll (its export table); build its import library with LLVM 19 or later:\n"
            ";   llvm-dlltool-19 -m i386:x86-64 -d widgets.def -l widgets.rebuilt.lib\n"
            "LIBRARY widgets.dll\n"
            "EXPORTS\n"
            "  Open\n"
            "skipped: export 2 (Gone): its address table entry is 0, so the DLL exports nothing "
            "there\n");
}

}  // namespace
