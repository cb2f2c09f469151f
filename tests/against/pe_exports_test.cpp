// The export reader on images written from named fields: every kind of
// export it hands over, and every kind of damage with its words, the records
// before it and bounded work. Each case is read from a file read whole and
// from one read in blocks, as the command-line tool reads DLLs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "image_reading.h"
#include "pe_exports.h"
#include "pe_image_builder.h"

namespace {

// A record as one line: "ORDINAL NAME 0xADDRESS" or "ORDINAL NAME -> FORWARDER",
// with "(none)" for no name.
std::string Describe(const ExportRecord& record) {
  std::string line = std::to_string(record.ordinal) + " ";
  line += record.name.empty() ? std::string("(none)") : std::string(record.name);
  if (record.forwarded) return line + " -> " + std::string(record.forwarder);
  char hex[16];
  std::snprintf(hex, sizeof hex, " 0x%x", record.address);
  return line + hex;
}

struct Read {
  std::vector<std::string> lines;
  PeLoadResult result;
};

class CDescribingSink : public ExportRecordSink {
 public:
  explicit CDescribingSink(std::vector<std::string>& out) : m_out(out) {}
  void OnExportRecord(const ExportRecord& record) override { m_out.push_back(Describe(record)); }

 private:
  std::vector<std::string>& m_out;
};

void LoadExports(CByteStream& stream, Read& read) {
  CDescribingSink sink(read.lines);
  read.result = CPeExportReader::Load(stream, sink);
}

Read LoadBothWays(const std::string& bytes) {
  return ::LoadBothWays<Read>(bytes, LoadExports);
}

ExportTables Widgets() {
  ExportTables tables;
  tables.entries = {{0x5000, ""}, {0x5010, ""}, {0, ""}, {0x5020, ""}};
  tables.names = {{"CloseWidget", 1}, {"OpenWidget", 0}};
  return tables;
}

// ---------------------------------------------------------------- sound images

struct SoundCase {
  const char* label;
  std::function<PeImageBuilder()> image;
  std::vector<std::string> records;
  const char* dllName;
  std::uint16_t machine;
};

TEST(PeExports, SoundImages) {
  const SoundCase cases[] = {
      {"names first in name-table order, then ordinals without a name; the gap gives none",
       [] { return ExportingImage(Widgets()); },
       {"2 CloseWidget 0x5010", "1 OpenWidget 0x5000", "4 (none) 0x5020"},
       "widgets.dll",
       0x8664},
      {"PE32 (i386): the directories are 16 bytes further on in PE32+ only",
       [] { return ExportingImage(Widgets(), 0x14c); },
       {"2 CloseWidget 0x5010", "1 OpenWidget 0x5000", "4 (none) 0x5020"},
       "widgets.dll",
       0x14c},
      {"the ordinal base is added to every index",
       [] {
         ExportTables tables = Widgets();
         tables.ordinalBase = 100;
         return ExportingImage(tables);
       },
       {"101 CloseWidget 0x5010", "100 OpenWidget 0x5000", "103 (none) 0x5020"},
       "widgets.dll",
       0x8664},
      {"forwarders, named and by ordinal only, are exports with their text",
       [] {
         ExportTables tables;
         tables.dllName = "KERNEL32.dll";
         tables.entries = {{0, "NTDLL.RtlAllocateHeap"}, {0x5000, ""}, {0, "NTDLL.#12"}};
         tables.names = {{"HeapAlloc", 0}, {"Sleep", 1}};
         return ExportingImage(tables);
       },
       {"1 HeapAlloc -> NTDLL.RtlAllocateHeap", "2 Sleep 0x5000", "3 (none) -> NTDLL.#12"},
       "KERNEL32.dll",
       0x8664},
      {"two names of one ordinal: a record each",
       [] {
         ExportTables tables;
         tables.entries = {{0x5000, ""}};
         tables.names = {{"Open", 0}, {"OpenWidget", 0}};
         return ExportingImage(tables);
       },
       {"1 Open 0x5000", "1 OpenWidget 0x5000"},
       "widgets.dll",
       0x8664},
      {"a name bound to a gap keeps its address 0",
       [] {
         ExportTables tables;
         tables.entries = {{0, ""}, {0x5000, ""}};
         tables.names = {{"Gone", 0}};
         return ExportingImage(tables);
       },
       {"1 Gone 0x0", "2 (none) 0x5000"},
       "widgets.dll",
       0x8664},
      {"no export directory: no records",
       [] {
         PeImageBuilder image = ExportingImage(Widgets());
         image.exportRva = 0;
         image.exportSize = 0;
         return image;
       },
       {},
       "",
       0x8664},
      {"a directory count of 0 leaves the export entry out",
       [] {
         PeImageBuilder image = ExportingImage(Widgets());
         image.directoryCount = 0;
         return image;
       },
       {},
       "",
       0x8664},
      {"a section whose virtual size is 0 extends as far as its raw data",
       [] {
         PeImageBuilder image = ExportingImage(Widgets());
         image.sections[0].virtualSize = 0;
         return image;
       },
       {"2 CloseWidget 0x5010", "1 OpenWidget 0x5000", "4 (none) 0x5020"},
       "widgets.dll",
       0x8664},
      // The loader takes the first section of the table that holds an address.
      {"sections out of address order, and a later one over .edata's addresses",
       [] {
         PeImageBuilder image = ExportingImage(Widgets());
         SectionFields high;
         high.name = ".high";
         high.virtualAddress = 0x8000;
         high.virtualSize = 0x1000;
         SectionFields over = high;
         over.name = ".over";
         over.virtualAddress = 0x800;
         over.virtualSize = 0x2000;
         image.sections.insert(image.sections.begin(), high);
         image.sections.push_back(over);
         return image;
       },
       {"2 CloseWidget 0x5010", "1 OpenWidget 0x5000", "4 (none) 0x5020"},
       "widgets.dll",
       0x8664},
      {"an address just past the directory's range is no forwarder",
       [] {
         ExportTables tables;
         tables.entries = {{kExportSectionRva + 0x200, ""}};
         PeImageBuilder image = ExportingImage(tables);
         image.exportSize = 0x200;
         return image;
       },
       {"1 (none) 0x1200"},
       "widgets.dll",
       0x8664},
      {"an export directory in the headers, which no section covers, is read from the file",
       [] {
         // The tables at RVA and file byte 0x200, below SizeOfHeaders (0x400);
         // the section that carries them there maps no bytes.
         PeImageBuilder image = ExportingImage(Widgets(), 0x8664, 0x200, 0x200);
         image.sizeOfHeaders = 0x400;
         image.sections[0].name = ".none";
         image.sections[0].virtualSize = 0;
         image.sections[0].rawSize = 0;
         return image;
       },
       {"2 CloseWidget 0x5010", "1 OpenWidget 0x5000", "4 (none) 0x5020"},
       "widgets.dll",
       0x8664},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Read read = LoadBothWays(c.image().Build());
    EXPECT_TRUE(read.result.Ok()) << read.result.error;
    EXPECT_EQ(read.lines, c.records);
    EXPECT_EQ(read.result.image.dllName, c.dllName);
    EXPECT_EQ(read.result.image.machine, c.machine);
  }
}

// ---------------------------------------------------------------- damage

// The layout ExportingImage gives Widgets(), by the format's rules: the
// directory at file byte 0x400 (RVA 0x1000), then the address table (4
// entries), the name pointers and the ordinals (2 each), then the texts
// "widgets.dll", "CloseWidget", "OpenWidget"; the optional header of PE32+ at
// 0x98, its export entry at 0x108, the section table at 0x188.
constexpr std::size_t kFileHeaderAt = 0x84;
constexpr std::size_t kOptionalSizeField = kFileHeaderAt + 16;
constexpr std::size_t kOptionalAt = 0x98;
constexpr std::size_t kExportEntryAt = kOptionalAt + 112;
constexpr std::size_t kSectionTableAt = kOptionalAt + 240;
constexpr std::size_t kDirectoryAt = 0x400;
constexpr std::size_t kAddressesAt = kDirectoryAt + 40;
constexpr std::size_t kNamePointersAt = kAddressesAt + 16;
constexpr std::size_t kOrdinalsAt = kNamePointersAt + 8;
constexpr std::size_t kSecondNameAt = kOrdinalsAt + 4 + 12 + 12;  // "OpenWidget"
constexpr std::uint32_t kTextsEnd = kExportSectionRva + 0x67;     // its zero byte's end

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The damage rows below poke bytes at these places: the image must have them
// where the layout above says, or a row would damage something else.
TEST(PeExports, DamageRowsHitTheFieldsTheyName) {
  const std::string bytes = ExportingImage(Widgets()).Build();
  ASSERT_GT(bytes.size(), kDirectoryAt + 40);
  EXPECT_EQ(Get32(bytes, 0x3c), 0x80u);                        // e_lfanew: "PE\0\0" first
  EXPECT_EQ(Get32(bytes, kOptionalSizeField) & 0xffff, 240u);  // PE32+'s optional header
  EXPECT_EQ(Get32(bytes, kOptionalAt) & 0xffff, 0x20bu);       // its magic
  EXPECT_EQ(Get32(bytes, kExportEntryAt), kExportSectionRva);  // the export entry's RVA
  EXPECT_EQ(bytes.substr(kSectionTableAt, 8), std::string(".edata\0\0", 8));
  EXPECT_EQ(Get32(bytes, kSectionTableAt + 20), kDirectoryAt);  // its PointerToRawData
  // The DLL name's RVA: the texts start after the ordinals.
  EXPECT_EQ(Get32(bytes, kDirectoryAt + 12), kExportSectionRva + (kOrdinalsAt + 4 - kDirectoryAt));
}

std::string Built(const std::function<void(PeImageBuilder&)>& change) {
  PeImageBuilder image = ExportingImage(Widgets());
  change(image);
  return image.Build();
}

struct DamageCase {
  const char* label;
  std::function<std::string()> bytes;
  PeLoadResult::Outcome outcome;
  std::string error;
  std::vector<std::string> records = {};  // handed over before it
};

TEST(PeExports, Damage) {
  using Outcome = PeLoadResult::Outcome;
  const DamageCase cases[] = {
      // Not PE at all.
      {"an empty file", [] { return std::string(); }, Outcome::NotOfFormat,
       "not a PE image: no \"MZ\" signature at its start"},
      {"a zip file", [] { return std::string("PK\x03\x04", 4) + std::string(200, '\0'); },
       Outcome::NotOfFormat, "not a PE image: no \"MZ\" signature at its start"},
      {"a COFF object (x86-64)",
       [] { return std::string("\x64\x86\x01\x00", 4) + std::string(200, '\0'); },
       Outcome::NotOfFormat, "not a PE image: no \"MZ\" signature at its start"},
      {"an import library", [] { return std::string("!<arch>\n") + std::string(200, ' '); },
       Outcome::NotOfFormat, "not a PE image: no \"MZ\" signature at its start"},
      {"a DOS header cut short", [] { return std::string("MZ") + std::string(10, '\0'); },
       Outcome::NotOfFormat, "not a PE image: its DOS header is cut short (12 bytes of 64)"},
      {"e_lfanew past the end of the file",
       [] {
         std::string bytes = ExportingImage(Widgets()).Build();
         Put32(bytes, 0x3c, 0x100000);
         return bytes;
       },
       Outcome::NotOfFormat,
       "not a PE image: no \"PE\\0\\0\" signature at byte 1048576, where its DOS header "
       "points (at byte 60)"},
      {"an NE signature where the PE one belongs",
       [] {
         return Built([](PeImageBuilder& image) { image.signature = std::string("NE\0\0", 4); });
       },
       Outcome::NotOfFormat,
       "not a PE image: no \"PE\\0\\0\" signature at byte 128, where its DOS header points (at "
       "byte 60)"},

      // Headers.
      {"a file cut inside the COFF file header",
       [] { return Built([](PeImageBuilder& image) { image.truncateAt = 0x90; }); },
       Outcome::Damaged,
       "the COFF file header: it is cut short by the end of the file (at byte 132)"},
      {"a file cut inside the optional header",
       [] { return Built([](PeImageBuilder& image) { image.truncateAt = 0xa0; }); },
       Outcome::Damaged,
       "the optional header: it is cut short by the end of the file (at byte 152)"},
      {"an optional header magic of neither PE32 nor PE32+",
       [] { return Built([](PeImageBuilder& image) { image.magic = 0x107; }); }, Outcome::Damaged,
       "the optional header: its magic 0x107 is neither PE32's 0x10b nor PE32+'s 0x20b (at byte "
       "152)"},
      {"an optional header too short for its data directories",
       [] { return Built([](PeImageBuilder& image) { image.optionalHeaderSize = 100; }); },
       Outcome::Damaged,
       "the optional header: its size, 100 bytes, ends before its data directories at 112 (at "
       "byte 148)"},
      {"an optional header that ends inside its export entry",
       [] { return Built([](PeImageBuilder& image) { image.optionalHeaderSize = 116; }); },
       Outcome::Damaged,
       "the optional header: its size, 116 bytes, ends inside its export directory entry (at byte "
       "148)"},
      {"a section count past the end of the file",
       [] { return Built([](PeImageBuilder& image) { image.sectionCount = 500; }); },
       Outcome::Damaged,
       "the section table: its 500 headers are cut short by the end of the file (at byte 392)"},

      // RVAs outside every section, or past what the file holds of one.
      {"the export directory's RVA outside every section",
       [] { return Built([](PeImageBuilder& image) { image.exportRva = 0x9000; }); },
       Outcome::Damaged, "the export directory: its RVA 0x9000 lies in no section (at byte 264)"},
      {"the export directory in a section's zeros, past its file data",
       [] { return Built([](PeImageBuilder& image) { image.sections[0].rawSize = 0; }); },
       Outcome::Damaged,
       "the export directory: its RVA 0x1000 lies in section .edata past the 0 bytes of it that "
       "the file holds (at byte 264)"},
      {"a section before .edata in the table holding the same addresses, none of them in the file",
       [] {
         return Built([](PeImageBuilder& image) {
           SectionFields shadow;
           shadow.name = ".shadow";
           shadow.virtualAddress = 0x800;
           shadow.virtualSize = 0x1000;
           image.sections.insert(image.sections.begin(), shadow);
         });
       },
       Outcome::Damaged,
       "the export directory: its RVA 0x1000 lies in section .shadow past the 0 bytes of it "
       "that the file holds (at byte 264)"},
      {"a section's name of control bytes, shown as their codes",
       [] {
         return Built([](PeImageBuilder& image) {
           image.sections[0].name = std::string("\x1b[2J\0", 5);
           image.sections[0].rawSize = 0;
         });
       },
       Outcome::Damaged,
       "the export directory: its RVA 0x1000 lies in section \\x1b[2J past the 0 bytes of it "
       "that the file holds (at byte 264)"},
      {"a file cut inside the export directory",
       [] { return Built([](PeImageBuilder& image) { image.truncateAt = kDirectoryAt + 16; }); },
       Outcome::Damaged,
       "the export directory: it is cut short by the end of the file (at byte 1024)"},
      {"the DLL name's RVA outside every section",
       [] { return Built([](PeImageBuilder& image) { image.directory->name = 0x8000; }); },
       Outcome::Damaged, "the DLL name: its RVA 0x8000 lies in no section (at byte 1036)"},
      {"the address table's RVA outside every section",
       [] { return Built([](PeImageBuilder& image) { image.directory->addressTable = 0x7000; }); },
       Outcome::Damaged,
       "the export address table: its RVA 0x7000 lies in no section (at byte 1052)"},
      {"the ordinal table's RVA outside every section",
       [] { return Built([](PeImageBuilder& image) { image.directory->ordinalTable = 0x7000; }); },
       Outcome::Damaged, "the ordinal table: its RVA 0x7000 lies in no section (at byte 1060)"},
      {"a name's RVA outside every section",
       [] {
         std::string bytes = ExportingImage(Widgets()).Build();
         Put32(bytes, kNamePointersAt, 0x9000);
         return bytes;
       },
       Outcome::Damaged, "name 0: its RVA 0x9000 lies in no section (at byte 1080)"},
      {"a forwarder's RVA outside every section (a directory range past its section)",
       [] {
         ExportTables tables = Widgets();
         tables.entries = {{0x9000, ""}, {0x200010, ""}, {0, ""}, {0x200020, ""}};
         PeImageBuilder image = ExportingImage(tables);
         image.exportSize = 0x100000;
         return image.Build();
       },
       Outcome::Damaged,
       "the forwarder of ordinal 1: its RVA 0x9000 lies in no section (at byte 1064)",
       {"2 CloseWidget 0x200010"}},

      // Names and tables past the end of the file or of their section.
      {"a name pointer past the end of the file",
       [] {
         PeImageBuilder image = ExportingImage(Widgets());
         image.sections[0].virtualSize = 0x200;  // all 0x200 bytes of raw data are the section's
         image.truncateAt = 0x500;
         std::string bytes = image.Build();
         Put32(bytes, kNamePointersAt, kExportSectionRva + 0x1f0);
         return bytes;
       },
       Outcome::Damaged,
       "name 0: its text at byte 1520 is cut short by the end of the file (at byte 1080)"},
      {"a name cut short by the end of the file",
       [] { return Built([](PeImageBuilder& image) { image.truncateAt = kSecondNameAt + 4; }); },
       Outcome::Damaged,
       "name 1: its text at byte 1116 is cut short by the end of the file (at byte 1084)",
       {"2 CloseWidget 0x5010"}},
      {"a name running to the end of its section with no zero byte",
       [] {
         return Built([](PeImageBuilder& image) {
           image.sections[0].virtualSize = kTextsEnd - kExportSectionRva - 1;
         });
       },
       Outcome::Damaged,
       "name 1: its text at byte 1116 runs past the end of section .edata with no zero byte (at "
       "byte 1084)",
       {"2 CloseWidget 0x5010"}},
      {"an address table cut short by the end of the file",
       [] {
         return Built([](PeImageBuilder& image) {
           image.sections[0].virtualSize = 0x200;
           image.directory->addressTable = kExportSectionRva + 0x100;
           image.truncateAt = kDirectoryAt + 0x104;
         });
       },
       Outcome::Damaged,
       "the export address table: it is cut short by the end of the file (at byte 1280)"},

      // Counts that their tables' bytes cannot hold: refused before any is read.
      {"2^32 - 1 addresses",
       [] {
         return Built([](PeImageBuilder& image) { image.directory->addressCount = 0xffffffff; });
       },
       Outcome::Damaged,
       "the export address table: its 4294967295 entries of 4 bytes run past the 63 bytes of "
       "section .edata that follow its start (at byte 1044)"},
      {"2^31 names",
       [] { return Built([](PeImageBuilder& image) { image.directory->nameCount = 0x80000000; }); },
       Outcome::Damaged,
       "the name pointer table: its 2147483648 entries of 4 bytes run past the 47 bytes of "
       "section .edata that follow its start (at byte 1048)"},
      {"an ordinal base and count past 2^32 - 1",
       [] {
         return Built([](PeImageBuilder& image) { image.directory->ordinalBase = 0xfffffffe; });
       },
       Outcome::Damaged,
       "the export directory: its ordinal base 4294967294 and 4 ordinals go past 2^32 - 1 (at "
       "byte 1040)"},
      {"a name's ordinal index past the address table",
       [] {
         std::string bytes = ExportingImage(Widgets()).Build();
         bytes[kOrdinalsAt + 2] = 99;
         return bytes;
       },
       Outcome::Damaged,
       "name 1: its ordinal index 99 is past the export address table's 4 entries (at byte 1090)",
       {"2 CloseWidget 0x5010"}},

      // Tables that point into the directory itself: read as what they point at.
      {"a name table inside the directory: its one name is the DLL name's RVA",
       [] {
         return Built([](PeImageBuilder& image) {
           image.directory->nameTable = kExportSectionRva + 12;
           image.directory->nameCount = 1;
         });
       },
       Outcome::Complete,
       "",
       {"2 widgets.dll 0x5010", "1 (none) 0x5000", "4 (none) 0x5020"}},
      {"an address table inside the directory: its fields are the addresses",
       [] {
         return Built(
             [](PeImageBuilder& image) { image.directory->addressTable = kExportSectionRva + 12; });
       },
       Outcome::Complete,
       "",
       // Name (0x1044, in the directory's range: a forwarder to its text),
       // OrdinalBase (1), AddressCount (4), NameCount (2).
       {"2 CloseWidget 0x1", "1 OpenWidget -> widgets.dll", "3 (none) 0x4", "4 (none) 0x2"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Read read = LoadBothWays(c.bytes());
    EXPECT_EQ(read.result.outcome, c.outcome);
    EXPECT_EQ(read.result.error, c.error);
    // The place is where the words of damage begin; "not a PE image" is no place.
    const bool placed = c.outcome == Outcome::Damaged || c.outcome == Outcome::NoMemory;
    EXPECT_EQ(read.result.place, placed ? c.error.substr(0, c.error.find(": ")) : "");
    EXPECT_EQ(read.lines, c.records);
  }
}

// Names that all point into one long run of bytes: each reading counts
// against the file's size, so the walk stops, with its reason, once they
// have taken as many bytes as the file has, not after reading the run once
// per name.
TEST(PeExports, NamesOverlappingOneRunCostNoMoreThanTheFile) {
  const std::size_t kNames = 20000;
  const std::string kLong(3000, 'A');
  ExportTables tables;
  tables.entries = {{0x800000, ""}};
  tables.names.push_back({kLong, 0});
  for (std::size_t i = 1; i < kNames; ++i) tables.names.push_back({"x", 0});
  std::string bytes = ExportingImage(tables).Build();
  const std::uint32_t nameTable = kExportSectionRva + 40 + 4;
  const std::uint32_t longName = nameTable + 6 * kNames + 12;  // after the ordinals, "widgets.dll"
  for (std::size_t i = 0; i < kNames; ++i) Put32(bytes, kDirectoryAt + 44 + 4 * i, longName);

  const Read read = LoadBothWays(bytes);
  // The DLL name and its zero byte, then each name and its zero byte.
  const std::size_t fit = (bytes.size() - 12) / (kLong.size() + 1);
  ASSERT_EQ(read.lines.size(), fit);
  EXPECT_TRUE(read.lines[0] == "1 " + kLong + " 0x800000") << read.lines[0].substr(0, 80);
  EXPECT_EQ(read.result.outcome, PeLoadResult::Damaged);
  EXPECT_EQ(read.result.error, "name " + std::to_string(fit) + ": its text at byte " +
                                   std::to_string(kDirectoryAt + longName - kExportSectionRva) +
                                   " takes the names read past the file's " +
                                   std::to_string(bytes.size()) + " bytes: they overlap (at byte " +
                                   std::to_string(kDirectoryAt + 44 + 4 * fit) + ")");
}

// The most sections a file header can count, the export section last of them,
// and a million names, each found by its RVA: a look-up that walked the table
// would take most of a minute here (past ctest's limit for these tests), one
// through the sections sorted by address takes a moment.
TEST(PeExports, ManySectionsCostNoMoreThanOneLookUpEach) {
  const std::size_t kNames = 1000000;
  ExportTables tables;
  tables.entries = {{0x40000000, ""}};  // past the section: no forwarder
  for (std::size_t i = 0; i < kNames; ++i) tables.names.push_back({"n" + std::to_string(i), 0});
  // Its data past the 65,535 section headers.
  PeImageBuilder image = ExportingImage(tables, 0x8664, kExportSectionRva, 0x400000);
  SectionFields other;
  other.name = ".other";
  other.virtualSize = 0x1000;
  std::vector<SectionFields> sections(65534, other);
  for (std::size_t i = 0; i < sections.size(); ++i)
    sections[i].virtualAddress = static_cast<std::uint32_t>(0x1000000 + 0x1000 * i);
  image.sections.insert(image.sections.begin(), sections.begin(), sections.end());

  const Read read = LoadImage<Read>(image.Build(), Reading::Whole, LoadExports);
  EXPECT_TRUE(read.result.Ok()) << read.result.error;
  ASSERT_EQ(read.lines.size(), kNames);
  EXPECT_EQ(read.lines.back(), "1 n" + std::to_string(kNames - 1) + " 0x40000000");
}

}  // namespace
