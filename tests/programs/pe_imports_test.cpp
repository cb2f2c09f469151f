// The import reader on images written from named fields: every kind of import
// it hands over, in order, with its line, and every kind of damage with its
// words, the records before it and bounded work. Each case is read from a
// file read whole and from one read in blocks, as the command-line tool reads
// programs and DLLs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "image_reading.h"
#include "import_image_builder.h"
#include "import_line.h"
#include "pe_imports.h"

namespace {

// LoadImports fills one of these per reading. The sink adds to lines and records in the same call,
// so lines[i] is the text of records[i], and RecordFields relies on that to label its checks.
struct Read {
  std::vector<std::string> lines;
  std::vector<ImportRecord> records;  // their views cleared: they last for the call only
  PeImportResult result;
};

// Writes straight into the Read it refers to, so that Read must outlive the sink. What was handed
// over before a failure stays in it.
class CLineSink : public ImportRecordSink {
 public:
  explicit CLineSink(Read& read) : m_read(read) {}
  void OnImportRecord(const ImportRecord& record) override {
    std::string line;
    // The line is formatted while the record's views still hold. It becomes the one lasting copy
    // of the names, because the kept record loses them below.
    FormatImportLine(record, line);
    m_read.lines.push_back(line);
    ImportRecord kept = record;
    // The record passed in is const, so the views are cleared in the copy. Without this, a test
    // could read names through views into bytes that are gone.
    kept.symbol = kept.dll = std::string_view();
    m_read.records.push_back(kept);
  }

 private:
  Read& m_read;
};

// Has the shape that the template in image_reading.h takes as its reader. The result is stored
// once Load returns, next to the lines the sink gathered meanwhile, so a damaged image leaves both
// its error and the records before it.
void LoadImports(CByteStream& stream, Read& read) {
  CLineSink sink(read);
  read.result = CPeImportReader::Load(stream, sink);
}

Read LoadBothWays(const std::string& bytes) {
  // The leading :: is needed: unqualified, the name would find this function, which hides the
  // template of the same name outside the unnamed namespace.
  return ::LoadBothWays<Read>(bytes, LoadImports);
}

const std::vector<std::string> kKernelLines = {
    "[import] [name] [266] GetTickCount (KERNEL32.dll)",
    "[import] [name] [5a1] Sleep (KERNEL32.dll)",
    "[import] [ordinal] [11]  (KERNEL32.dll)",
    "[import] [name] [28c] MessageBoxA (USER32.dll)",
    "[delay] [name] [d] GetOpenFileNameA (comdlg32.dll)",
    "[delay] [ordinal] [3]  (comdlg32.dll)",
};

// The file's layout by the format's rules: e_lfanew 0x80, the optional header
// at 0x98, its data directories 112 bytes on in PE32+ (96 in PE32).
constexpr std::uint64_t kOptionalAt = 0x98;
// The file header starts at 0x84, after the 4 signature bytes at 0x80, and holds the optional
// header's size 16 bytes in, at 0x94. Damage to that size is reported there.
constexpr std::uint64_t kOptionalSizeField = 0x84 + 16;
// An entry takes 8 bytes, its RVA and its size. In PE32+ the import entry (1) is at 0x98 + 112 + 8
// = 0x110, and the delay-import entry (13) at 0x98 + 112 + 104 = 0x170.
std::uint64_t DirectoryEntryAt(std::size_t index, bool pe32 = false) {
  return kOptionalAt + (pe32 ? 96 : 112) + 8 * index;
}

// The byte is written in decimal, unlike the RVAs in the messages: 0x110 gives " (at byte 272)".
std::string At(std::uint64_t byte) {
  return " (at byte " + std::to_string(byte) + ")";
}

std::string Hex(std::uint64_t value) {
  char text[24];
  // The longest result is "0x", 16 digits and the ending zero, 19 bytes, so it fits. The cast
  // gives %llx the type it expects on platforms where std::uint64_t is unsigned long.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// ---------------------------------------------------------------- sound images

struct SoundCase {
  const char* label;
  // A function, so that the image is built when its case runs and a change to one image cannot
  // reach another case.
  std::function<ImportingImage()> image;
  std::vector<std::string> lines;
};

TEST(PeImports, SoundImages) {
  const SoundCase cases[] = {
      {"PE32+: imports DLL by DLL, then delay imports; names with their hints, ordinals",
       [] { return MakeImportingImage(KernelImports()); }, kKernelLines},
      {"PE32 (i386): entries of 4 bytes, the ordinal flag bit 31",
       [] { return MakeImportingImage(KernelImports(), 0x14c); }, kKernelLines},
      {"ARM64: read as x86-64 is", [] { return MakeImportingImage(KernelImports(), 0xaa64); },
       kKernelLines},
      {"the old delay form (attributes 0): VAs less the image base",
       [] {
         ImportTables tables = KernelImports();
         // Needs PE32: the descriptor's fields have 32 bits, which hold addresses above this
         // image's base of 0x400000 but not above a PE32+ base of 0x140000000.
         tables.delayVaForm = true;
         return MakeImportingImage(tables, 0x14c);
       },
       kKernelLines},
      {"no lookup table (OriginalFirstThunk 0): the address table is read",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // OriginalFirstThunk is the descriptor's first field. The builder writes the address
         // table as a copy of the lookup table, so the same lines are expected from either.
         image.Set32(image.layout.descriptors[0], 0);
         return image;
       },
       kKernelLines},
      {"a descriptor whose FirstThunk is 0 ends the table, as the loader reads it",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // FirstThunk lies 16 bytes into the descriptor. The other fields of USER32.dll's
         // descriptor stay filled, yet it must count as the end: its line, index 3, is missing,
         // while the delay imports still follow.
         image.Set32(image.layout.descriptors[1] + 16, 0);
         return image;
       },
       {kKernelLines[0], kKernelLines[1], kKernelLines[2], kKernelLines[4], kKernelLines[5]}},
      {"a delay descriptor whose DllNameRVA is 0 ends its table",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // DllNameRVA lies 4 bytes into the delay descriptor. With the first one ending the table,
         // both delay lines go and the load still succeeds.
         image.Set32(image.layout.delayDescriptors[0] + 4, 0);
         return image;
       },
       {kKernelLines[0], kKernelLines[1], kKernelLines[2], kKernelLines[3]}},
      {"an ordinal entry's bits between its ordinal and its flag are not the ordinal's",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // Entry 2 is 16 bytes into the table and held ordinal 17. The new value keeps the top bit
         // and 0x0011 in the low 16 bits and adds 0x1234 in bits 16 to 31, so a reader that takes
         // more than 16 bits would not print [11].
         image.Set64(image.layout.lookupTables[0] + 16, 0x8000000012340011u);
         return image;
       },
       kKernelLines},
      {"no import directory: only the delay imports",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // This changes the directory entry alone. The descriptors stay in the section, so the
         // missing lines show that the reader finds them through the directory.
         image.image.importRva = 0;
         return image;
       },
       {kKernelLines[4], kKernelLines[5]}},
      {"a directory count of 2 leaves the delay-import entry (13) out",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         // A count of 2 covers entries 0 and 1. The import directory is entry 1 and is still read;
         // entry 13 is beyond the count and is taken as absent, not as damage.
         image.image.directoryCount = 2;
         return image;
       },
       {kKernelLines[0], kKernelLines[1], kKernelLines[2], kKernelLines[3]}},
      {"an empty lookup table: a DLL with no imports",
       [] {
         ImportTables tables;
         // The first DLL's lookup table is just its zero entry. It yields no record, and the walk
         // must go on to USER32.dll instead of taking it for the table's end.
         tables.imports = {{"empty.dll", {}, 0}, {"USER32.dll", {{"MessageBoxA", 0x28c}}, 0}};
         return MakeImportingImage(tables);
       },
       {"[import] [name] [28c] MessageBoxA (USER32.dll)"}},
      {"no directories at all: no records",
       [] {
         ImportingImage image = MakeImportingImage(KernelImports());
         image.image.importRva = image.image.delayImportRva = 0;
         return image;
       },
       {}},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Read read = LoadBothWays(c.image().Build());
    // The lines are compared even when the load failed, so a failing case shows both its error and
    // how far the reader got.
    EXPECT_TRUE(read.result.Ok()) << read.result.error;
    EXPECT_EQ(read.lines, c.lines);
  }
}

// The record's fields beyond the line: the format, the table, the machine,
// the stamp of a bound import, the running index and the entry's file byte.
TEST(PeImports, RecordFields) {
  ImportTables tables = KernelImports();
  // The stamp belongs to a DLL's descriptor and is repeated in the record of each of its
  // functions. Hence kStamps has three zeros for KERNEL32.dll, one value for USER32.dll and the
  // delay stamp twice.
  tables.imports[1].timeDateStamp = 0xffffffff;  // bound, the new way
  tables.delayImports[0].timeDateStamp = 0x5e0b1234;
  const ImportingImage image = MakeImportingImage(tables, 0x14c);
  const Read read = LoadBothWays(image.Build());
  ASSERT_TRUE(read.result.Ok()) << read.result.error;
  // This and the check above must stop the test: the loop below indexes arrays of six by the
  // number of records.
  ASSERT_EQ(read.records.size(), 6u);
  const PeImportTable kTables[] = {PeImportTable::Import,      PeImportTable::Import,
                                   PeImportTable::Import,      PeImportTable::Import,
                                   PeImportTable::DelayImport, PeImportTable::DelayImport};
  const std::uint32_t kStamps[] = {0, 0, 0, 0xffffffff, 0x5e0b1234, 0x5e0b1234};
  // Entries are 4 bytes apart because the image is PE32. lookupTables lists the imports' tables
  // first, so index 2 is the delayed DLL's. A record's offset is the place of its table entry, not
  // of its hint and name.
  const std::uint32_t kEntries[] = {
      image.layout.lookupTables[0],     image.layout.lookupTables[0] + 4,
      image.layout.lookupTables[0] + 8, image.layout.lookupTables[1],
      image.layout.lookupTables[2],     image.layout.lookupTables[2] + 4};
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    SCOPED_TRACE(read.lines[i]);
    const ImportRecord& record = read.records[i];
    EXPECT_EQ(record.format, LibraryFormat::Pe);
    EXPECT_EQ(record.kind, MemberKind::Import);
    EXPECT_EQ(record.machine, 0x14c);
    EXPECT_EQ(record.table, kTables[i]);
    EXPECT_EQ(record.timeDateStamp, kStamps[i]);
    // The index runs on across DLLs and from the import table into the delay table: the first
    // delay import has index 4.
    EXPECT_EQ(record.index, i);
    EXPECT_EQ(record.offset, image.layout.FileAt(kEntries[i]));
  }
  EXPECT_EQ(read.result.image.machine, 0x14c);
  EXPECT_FALSE(read.result.image.pe32Plus);
  // The two DLL counts are kept apart, while importCount below takes in the records of both
  // tables: 4 + 2 = 6.
  EXPECT_EQ(read.result.image.dllCount, 2u);
  EXPECT_EQ(read.result.image.delayDllCount, 1u);
  EXPECT_EQ(read.result.image.importCount, 6u);
}

// A by-name record's import name, as --against looks it up, is its symbol; an
// ordinal's is none.
TEST(PeImports, ImportNameIsTheSymbol) {
  // Filled by hand, with just the fields this lookup is tested on, so no image is needed.
  ImportRecord record;
  record.format = LibraryFormat::Pe;
  record.kind = MemberKind::Import;
  record.nameType = coff::kName;
  record.symbol = "_Sleep@4";  // no prefix is taken off: the name is the DLL's
  std::string_view name;
  ASSERT_TRUE(ImportNameOf(record, name));
  EXPECT_EQ(name, "_Sleep@4");
  // The symbol is still set here, so it is the name type that makes the lookup refuse, not an
  // empty name.
  record.nameType = coff::kNameOrdinal;
  EXPECT_FALSE(ImportNameOf(record, name));
}

// ---------------------------------------------------------------- damage

struct DamageCase {
  const char* label;
  // Returns the file's bytes and not an ImportingImage, because the first case is plain text that
  // the builder did not make.
  std::function<std::string()> bytes;
  std::size_t recordsBefore;       // of kKernelLines, handed over before the damage
  std::vector<std::string> extra;  // then these
  PeImportResult::Outcome outcome;
  // The whole message is compared, its words and its byte. It is a function because most messages
  // are put together from a layout.
  std::function<std::string()> error;
};

// The image of KernelImports() with one change, and its layout.
ImportingImage KernelImage() {
  // Built anew on each call, so a case may change its image freely.
  return MakeImportingImage(KernelImports());
}
// The layout of the unchanged image. Set32 and Set64 overwrite values in place and move nothing,
// so cases that change values this way can take the expected bytes from here. Cases that build
// other tables work out a layout of their own.
const ImportLayout kLayout = KernelImage().layout;

TEST(PeImports, Damage) {
  const ImportLayout& l = kLayout;
  const DamageCase cases[] = {
      {"not a PE image",
       [] { return std::string("not MZ at all"); },
       0,
       {},
       PeImportResult::NotOfFormat,
       [] { return std::string("not a PE image: no \"MZ\" signature at its start"); }},
      {"an import directory in no section",
       [] {
         ImportingImage image = KernelImage();
         // The fault is placed at the directory entry that holds the RVA. No record is expected,
         // not even a delay import: damage in the import table ends the load before the delay
         // table is read.
         image.image.importRva = 0x9000;
         return image.Build();
       },
       0,
       {},
       PeImportResult::Damaged,
       [] {
         return "the import directory: its RVA 0x9000 lies in no section" + At(DirectoryEntryAt(1));
       }},
      {"a delay-import directory in no section, after the imports",
       [] {
         ImportingImage image = KernelImage();
         // The delay directory is looked at after the imports are handed over, so their four
         // records come before the error.
         image.image.delayImportRva = 0x9000;
         return image.Build();
       },
       4,
       {},
       PeImportResult::Damaged,
       [] {
         return "the delay-import directory: its RVA 0x9000 lies in no section" +
                At(DirectoryEntryAt(13));
       }},
      {"an import table past the end of the file",
       [] {
         ImportingImage image = KernelImage();
         // Leaves 10 of the first descriptor's 20 bytes. The lookup tables and names lie before
         // the descriptors and are still in the file, so the descriptor is what is cut.
         image.image.truncateAt = image.layout.FileAt(image.layout.descriptors[0]) + 10;
         return image.Build();
       },
       0,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the import directory: its descriptor 0 is cut short by the end of the file" +
                At(l.FileAt(l.descriptors[0]));
       }},
      {"import descriptors without their empty one, up to the section's end",
       [] {
         ImportTables tables = KernelImports();
         // The delay descriptors normally follow the import descriptors. If they stayed, a walk
         // without the empty descriptor would run into them instead of reaching the section's end.
         tables.delayImports.clear();
         tables.endImports = false;
         return MakeImportingImage(tables).Build();
       },
       4,
       {},
       PeImportResult::Damaged,
       [] {
         // These tables give another layout than kLayout, so the expected byte, the section's end,
         // is worked out from the same tables again.
         ImportTables tables = KernelImports();
         tables.delayImports.clear();
         tables.endImports = false;
         const ImportLayout layout = MakeImportingImage(tables).layout;
         return "the import directory: its descriptors run past the end of section .idata "
                "with no last, empty one" +
                At(layout.FileAt(layout.sectionEnd));
       }},
      {"delay descriptors without their empty one",
       [] {
         ImportTables tables = KernelImports();
         // The delay descriptors come last in the section, so nothing else has to go. All six
         // records are handed over before the missing end is met.
         tables.endDelayImports = false;
         return MakeImportingImage(tables).Build();
       },
       6,
       {},
       PeImportResult::Damaged,
       [] {
         ImportTables tables = KernelImports();
         tables.endDelayImports = false;
         const ImportLayout layout = MakeImportingImage(tables).layout;
         return "the delay-import directory: its descriptors run past the end of section "
                ".idata with no last, empty one" +
                At(layout.FileAt(layout.sectionEnd));
       }},
      {"a DLL name in no section: the DLLs before it stay listed",
       [] {
         ImportingImage image = KernelImage();
         // The DLL's name is the field 12 bytes into the descriptor, and the error points at that
         // field, not at the descriptor's start. The name is read before the DLL's entries, so
         // USER32.dll yields no record.
         image.Set32(image.layout.descriptors[1] + 12, 0x9000);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the DLL name of import descriptor 1: its RVA 0x9000 lies in no section" +
                At(l.FileAt(l.descriptors[1] + 12));
       }},
      {"a lookup table in no section",
       [] {
         ImportingImage image = KernelImage();
         // The address table is still sound, but it stands in for the lookup table just when this
         // field is 0. A wrong value that is not 0 must be reported.
         image.Set32(image.layout.descriptors[1], 0x9000);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the lookup table of import descriptor 1 (USER32.dll): its RVA 0x9000 lies in "
                "no section" +
                At(l.FileAt(l.descriptors[1]));
       }},
      {"a name RVA outside every section: the imports before it stay listed",
       [] {
         ImportingImage image = KernelImage();
         // Entry 1 is Sleep, 8 bytes into the table. The top bit of 0x9000 is clear, so it is read
         // as a name's RVA. GetTickCount, entry 0, has been handed over by then.
         image.Set64(image.layout.lookupTables[0] + 8, 0x9000);
         return image.Build();
       },
       1,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the name of entry 1 of import descriptor 0 (KERNEL32.dll): its RVA 0x9000 "
                "lies in no section" +
                At(l.FileAt(l.lookupTables[0] + 8));
       }},
      {"a name RVA in a section past the bytes the file holds of it",
       [] {
         ImportingImage image = KernelImage();
         // The section now spans RVAs 0x2000 to 0x2fff, so 0x2800 lies inside it. Its offset of
         // 0x800 is past the 0x200 bytes in the file, which gives this message and not "in no
         // section".
         image.image.sections[0].virtualSize = 0x1000;
         image.Set64(image.layout.lookupTables[0] + 8, kImportSectionRva + 0x800);
         return image.Build();
       },
       1,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the name of entry 1 of import descriptor 0 (KERNEL32.dll): its RVA 0x2800 "
                "lies in section .idata past the 512 bytes of it that the file holds" +
                At(l.FileAt(l.lookupTables[0] + 8));
       }},
      {"a PE32+ entry neither an ordinal nor an RVA of 31 bits",
       [] {
         ImportingImage image = KernelImage();
         // The low 32 bits are still the right RVA of MessageBoxA's entry and only bit 32 is
         // added. A reader that cut the entry to 32 bits would find the name and miss the damage.
         image.Set64(image.layout.lookupTables[1], 0x100000000u | image.layout.hintNames[1][0]);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the name of entry 0 of import descriptor 1 (USER32.dll): its entry " +
                Hex(0x100000000u | l.hintNames[1][0]) +
                " is neither an ordinal (its top bit set) nor an RVA of 31 bits" +
                At(l.FileAt(l.lookupTables[1]));
       }},
      {"a hint and name that start at the section's last byte",
       [] {
         ImportingImage image = KernelImage();
         // The hint alone takes two bytes and one is left, so the read must fail before it reaches
         // any name.
         image.Set64(image.layout.lookupTables[1], image.layout.sectionEnd - 1);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the name of entry 0 of import descriptor 1 (USER32.dll): its hint and name at "
                "RVA " +
                Hex(l.sectionEnd - 1) + " run past the end of section .idata" +
                At(l.FileAt(l.lookupTables[1]));
       }},
      {"a lookup table without its end, in a section of its own",
       [] {
         ImportingImage image = KernelImage();
         // One ordinal entry, then the section's end.
         image.AddSection(".lt", 0x8000, std::string("\x05\0\0\0\0\0\0\x80", 8));
         // The new section's 8 bytes are 0x8000000000000005 in little-endian order: ordinal 5.
         // That record is handed over before the missing zero entry is noticed, hence the extra
         // line.
         image.Set32(image.layout.descriptors[1], 0x8000);
         return image.Build();
       },
       3,
       {"[import] [ordinal] [5]  (USER32.dll)"},
       PeImportResult::Damaged,
       [&l] {
         return "the lookup table of import descriptor 1 (USER32.dll): its entries from RVA "
                "0x8000 run past the end of section .lt with no zero entry" +
                At(l.FileAt(l.descriptors[1]));
       }},
      {"a lookup table cut short by the end of the file",
       [] {
         ImportingImage image = KernelImage();
         image.AddSection(".lt", 0x8000, std::string(64, '\0'));
         // sections[1] is .lt, whose data ends the file, so .idata stays whole. Of the first
         // 8-byte entry 4 bytes are left. They are zero, but half an entry must not pass for the
         // zero entry that ends a table.
         image.image.truncateAt = image.image.sections[1].rawAt + 4;
         image.Set32(image.layout.descriptors[1], 0x8000);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         const std::uint64_t at = 0x600;  // .lt's data, after .idata's 512 bytes at 0x400
         return "the lookup table of import descriptor 1 (USER32.dll): its entries from byte " +
                std::to_string(at) + " are cut short by the end of the file" +
                At(l.FileAt(l.descriptors[1]));
       }},
      {"a name without its zero byte before its section's end",
       [] {
         ImportingImage image = KernelImage();
         // The length is passed because the text holds a zero byte, where a plain C string would
         // end. The 7 bytes are the hint, 1, in two and "NoEnd" in five, so the name's text starts
         // at 0x600 + 2, byte 1538.
         image.AddSection(".nm", 0x8000, std::string("\x01\x00NoEnd", 7));
         image.Set64(image.layout.lookupTables[1], 0x8000);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the name of entry 0 of import descriptor 1 (USER32.dll): its text at byte " +
                std::to_string(0x600 + 2) + " runs past the end of section .nm with no zero byte" +
                At(l.FileAt(l.lookupTables[1]));
       }},
      {"a DLL name without its zero byte",
       [] {
         ImportingImage image = KernelImage();
         // The section gets the ten letters without an ending zero. A DLL name has no hint before
         // it, so its text starts at the section's first byte, 0x600.
         image.AddSection(".nm", 0x8000, "USER32.dll");
         image.Set32(image.layout.descriptors[1] + 12, 0x8000);
         return image.Build();
       },
       3,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the DLL name of import descriptor 1: its text at byte " + std::to_string(0x600) +
                " runs past the end of section .nm with no zero byte" +
                At(l.FileAt(l.descriptors[1] + 12));
       }},
      {"a delay descriptor without its name table",
       [] {
         ImportingImage image = KernelImage();
         // The name table's RVA lies 16 bytes into the delay descriptor. Unlike an import
         // descriptor's lookup table, a 0 here is damage: the address table is not read in its
         // place.
         image.Set32(image.layout.delayDescriptors[0] + 16, 0);
         return image.Build();
       },
       4,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "delay-import descriptor 0 (comdlg32.dll): its name table's RVA is 0" +
                At(l.FileAt(l.delayDescriptors[0] + 16));
       }},
      {"the old delay form with an address below the image base",
       [] {
         ImportTables tables = KernelImports();
         tables.delayVaForm = true;
         ImportingImage image = MakeImportingImage(tables, 0x14c);
         // Overwrites entry 0 of the delayed DLL's table, 4 bytes in PE32. 0x1000 is below the
         // base of 0x400000, so taking the base off would wrap round instead of giving an RVA.
         image.Set32(image.layout.lookupTables[2], 0x1000);
         return image.Build();
       },
       4,
       {},
       PeImportResult::Damaged,
       [] {
         ImportTables tables = KernelImports();
         tables.delayVaForm = true;
         const ImportLayout layout = MakeImportingImage(tables, 0x14c).layout;
         return "the name of entry 0 of delay-import descriptor 0 (comdlg32.dll): its VA 0x1000 "
                "lies outside the image at 0x400000 (the descriptor's attributes, bit 0 clear, "
                "say it holds VAs)" +
                At(layout.FileAt(layout.lookupTables[2]));
       }},
      {"the old delay form read as RVAs: a PE32+ descriptor's VA cannot reach its base",
       [] {
         ImportingImage image = KernelImage();
         // The addresses stay RVAs and only their meaning changes. The DLL name's is the first to
         // be converted, and being below 0x140000000 it is the one reported.
         image.Set32(image.layout.delayDescriptors[0], 0);  // attributes: VAs
         return image.Build();
       },
       4,
       {},
       PeImportResult::Damaged,
       [&l] {
         return "the DLL name of delay-import descriptor 0: its VA " + Hex(l.dllNames[2]) +
                " lies outside the image at 0x140000000 (the descriptor's attributes, bit 0 "
                "clear, say it holds VAs)" +
                At(l.FileAt(l.delayDescriptors[0] + 4));
       }},
      {"an optional header that ends inside the delay-import directory entry",
       [] {
         ImportingImage image = KernelImage();
         // 112 + 104 + 4 = 220 bytes: entries 0 to 12 are whole and entry 13 has 4 of its 8 bytes.
         // The header is checked before any table is read, so not even the imports are handed
         // over.
         image.image.optionalHeaderSize = static_cast<std::uint16_t>(112 + 8 * 13 + 4);
         return image.Build();
       },
       0,
       {},
       PeImportResult::Damaged,
       [] {
         return "the optional header: its size, 220 bytes, ends inside its delay-import "
                "directory entry" +
                At(kOptionalSizeField);
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Read read = LoadBothWays(c.bytes());
    EXPECT_EQ(read.result.outcome, c.outcome);
    EXPECT_EQ(read.result.error, c.error());
    // Takes the first recordsBefore lines of the sound image, then the case's extra ones. This
    // catches records handed over after the damage as well as lost ones.
    std::vector<std::string> lines(kKernelLines.begin(), kKernelLines.begin() + c.recordsBefore);
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(read.lines, lines);
  }
}

// Descriptors that all share one long lookup table: each table read counts
// against the file's size, so the walk stops, with its reason, once the
// tables have taken as many bytes as the file has, not after reading the
// table once per descriptor (which would be quadratic in the file's size).
TEST(PeImports, LookupTablesOverlappingCostNoMoreThanTheFile) {
  const std::size_t kEntries = 4000;
  const std::size_t kDlls = 2000;
  ImportTables tables;
  ImportedDll dll{"many.dll", {}, 0};
  // Imports by ordinal have no names to read, so the limit on lookup tables is the one that is
  // reached. 4000 numbers fit an ordinal's 16 bits.
  for (std::size_t i = 0; i < kEntries; ++i)
    dll.functions.push_back({"", static_cast<std::uint16_t>(i), true});
  tables.imports.push_back(dll);
  // These DLLs are built with empty tables to keep the file small. The loop below then points
  // their descriptors at the first DLL's table, leaving descriptor 0 as it was.
  for (std::size_t i = 1; i < kDlls; ++i) tables.imports.push_back({"x.dll", {}, 0});
  ImportingImage image = MakeImportingImage(tables);
  for (std::size_t i = 1; i < kDlls; ++i)
    image.Set32(image.layout.descriptors[i], image.layout.lookupTables[0]);
  const std::string bytes = image.Build();

  const Read read = LoadBothWays(bytes);
  // Each full reading takes kEntries + 1 entries of 8 bytes; the descriptor that
  // runs out reads the entries the budget has left.
  const std::size_t perTable = (kEntries + 1) * 8;
  // The number of complete readings that fit into the file's size, at 4001 * 8 = 32008 bytes each.
  // It is at least 2, since the file holds the long table and its copy, the address table.
  const std::size_t whole = bytes.size() / perTable;
  // What remains is less than one table, so at most 4000 entries. None of them is the zero entry,
  // and each one gives a record.
  const std::size_t left = (bytes.size() - whole * perTable) / 8;
  EXPECT_EQ(read.records.size(), whole * kEntries + left);
  // Guards the bound itself, whatever the exact sum above: fewer records than the file has room
  // for 8-byte entries, where reading every table in full would give 2000 * 4000 of them.
  EXPECT_LT(read.records.size(), bytes.size() / 8);
  EXPECT_EQ(read.result.outcome, PeImportResult::Damaged);
  // Descriptors count from 0, so after that many full readings the next one has this same number.
  // It is never descriptor 0, hence x.dll in the message.
  EXPECT_EQ(read.result.error,
            "the lookup table of import descriptor " + std::to_string(whole) +
                " (x.dll): its entries take the lookup tables read past the file's " +
                std::to_string(bytes.size()) + " bytes: they overlap" +
                At(image.layout.FileAt(image.layout.descriptors[whole])));
}

// Entries that all name one long run of bytes: the names read count against
// the file's size as well.
TEST(PeImports, NamesOverlappingOneRunCostNoMoreThanTheFile) {
  const std::size_t kEntries = 20000;
  const std::string kLong(3000, 'A');
  ImportTables tables;
  ImportedDll dll{"long.dll", {{kLong, 1}}, 0};
  // Written as ordinals first, so that the builder stores the long name once. The loop below turns
  // these entries into RVAs of that one hint and name.
  for (std::size_t i = 1; i < kEntries; ++i) dll.functions.push_back({"", 1, true});
  tables.imports.push_back(dll);
  ImportingImage image = MakeImportingImage(tables);
  for (std::size_t i = 1; i < kEntries; ++i)
    image.Set64(static_cast<std::uint32_t>(image.layout.lookupTables[0] + 8 * i),
                image.layout.hintNames[0][0]);
  const std::string bytes = image.Build();

  const Read read = LoadBothWays(bytes);
  // The DLL name ("long.dll" and its zero), then each name and its zero byte.
  const std::size_t fit = (bytes.size() - 9) / (kLong.size() + 1);
  // The two tables take 2 * 20001 * 8 = 320016 bytes, so a little over a hundred names of 3001
  // bytes fit, far fewer than 20000. The sum counts a name's text and its zero byte, not its hint.
  // The single lookup table stays below its own limit.
  ASSERT_EQ(read.records.size(), fit);
  EXPECT_EQ(read.result.outcome, PeImportResult::Damaged);
  // Entries 0 to fit - 1 were handed over, so entry fit is the first whose name goes past the
  // limit. The message gives the shared text's byte, 2 past the hint, and ends with the place of
  // the entry that asked for it.
  EXPECT_EQ(read.result.error,
            "the name of entry " + std::to_string(fit) +
                " of import descriptor 0 (long.dll): its text at byte " +
                std::to_string(image.layout.FileAt(image.layout.hintNames[0][0] + 2)) +
                " takes the names read past the file's " + std::to_string(bytes.size()) +
                " bytes: they overlap" +
                At(image.layout.FileAt(
                    static_cast<std::uint32_t>(image.layout.lookupTables[0] + 8 * fit))));
}

}  // namespace
