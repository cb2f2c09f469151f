// One member's line: its tags, its ordinal-or-hint, and its two name fields,
// including names that overrun their field and files that end inside a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_stream.h"
#include "import_line.h"
#include "load_helpers.h"

namespace {

// The line of a library holding just this one member.
std::string OnlyLine(const ShortImport& import, bool padToEven = true) {
  ArchiveBuilder archive;
  archive.padToEven = padToEven;
  archive.members.push_back(ImportMember(import));
  const LoadOutcome outcome = LoadArchive(archive);
  // EXPECT and not ASSERT, since a failing ASSERT returns without a value and so does not compile
  // in a function that returns a string.
  EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
  EXPECT_EQ(outcome.lines.size(), 1u);
  // A failed EXPECT lets the function run on, so an empty list can get this far. Indexing it would
  // be undefined; an empty string fails the caller's comparison instead.
  return outcome.lines.empty() ? std::string() : outcome.lines[0];
}

// "abcd...zabcd...", so that a field taken from the wrong place shows.
std::string Pattern(std::size_t length, char first = 'a') {
  // The letters repeat after 26, so Pattern(600) has 'f' at index 499 and 'g' at index 500: a
  // field cut at 500 bytes ends in 'f', and whatever is read on from there starts with 'g'.
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

// Gives 255 bytes, which fit whole in a 500-byte name field. Zero is left out because it would end
// the name. The counter is an int, as an unsigned char would wrap from 0xff to 0 and the loop
// would not end.
std::string EveryNonZeroByte() {
  std::string bytes;
  for (int value = 1; value <= 0xff; ++value) bytes += static_cast<char>(value);
  return bytes;
}

TEST(ImportLineTags, TypeNameTypeAndReservedBits) {
  // The three numbers share one 16-bit word: type in bits 0 and 1, name type in bits 2 to 4,
  // reserved in the eleven bits from 5 up. A reserved value of 1 is therefore bit 5, and 0x400 is
  // bit 15. Name type 4 sets bit 4 alone, so a decoder that kept just two bits would show it as
  // [ordinal].
  const struct {
    const char* label;
    unsigned type, nameType, reserved;
    const char* tags;
  } cases[] = {
      {"type 0 code", 0, 1, 0, "[code] [name] "},
      {"type 1 data", 1, 1, 0, "[data] [name] "},
      {"type 2 const", 2, 1, 0, "[const] [name] "},
      {"type 3", 3, 1, 0, "[???] [name] "},
      {"name type 0 ordinal", 0, 0, 0, "[code] [ordinal] "},
      {"name type 2 noprefix", 0, 2, 0, "[code] [noprefix] "},
      {"name type 3 undecorate", 0, 3, 0, "[code] [undecorate] "},
      {"name type 4 (bit 4 counts)", 0, 4, 0, "[code] [???] "},
      {"name type 5", 1, 5, 0, "[data] [???] "},
      {"name type 6", 2, 6, 0, "[const] [???] "},
      {"name type 7", 3, 7, 0, "[???] [???] "},
      {"every reserved bit set", 2, 3, 0x7ff, "[const] [undecorate] "},
      {"reserved bit 5 only", 0, 0, 1, "[code] [ordinal] "},
      {"reserved bit 15 only", 1, 2, 0x400, "[data] [noprefix] "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ShortImport import;
    import.type = row.type;
    import.nameType = row.nameType;
    import.reserved = row.reserved;
    EXPECT_EQ(OnlyLine(import), std::string(row.tags) + "[0] OpenWidget (widgets.dll)");
  }
}

// A PE image's record shows its table where a library's shows its type; a
// library's record shows its type whatever its table field says.
TEST(ImportLineTags, PeImageTableInPlaceOfTheType) {
  // Has a name of its own because the rows hold the symbol as a string_view, which does not keep
  // its text alive: a Pattern(600) written inside the row would be gone before the loop reads it.
  const std::string longName = Pattern(600);
  const struct {
    const char* label;
    LibraryFormat format;
    PeImportTable table;
    unsigned type, nameType;
    std::uint16_t number;
    std::string_view symbol;
    std::string line;
  } cases[] = {
      {"an import by name", LibraryFormat::Pe, PeImportTable::Import, 0, 1, 0x266, "Sleep",
       "[import] [name] [266] Sleep (KERNEL32.dll)"},
      {"a delay import by ordinal: no name, two blanks", LibraryFormat::Pe,
       PeImportTable::DelayImport, 0, 0, 9, "", "[delay] [ordinal] [9]  (KERNEL32.dll)"},
      {"a PE record's type is not shown", LibraryFormat::Pe, PeImportTable::DelayImport, 2, 1, 1,
       "Sleep", "[delay] [name] [1] Sleep (KERNEL32.dll)"},
      {"a name past 500 bytes cut there", LibraryFormat::Pe, PeImportTable::Import, 0, 1, 0,
       longName, "[import] [name] [0] " + longName.substr(0, 500) + " (KERNEL32.dll)"},
      {"a Microsoft library's record shows its type", LibraryFormat::Microsoft,
       PeImportTable::DelayImport, 1, 1, 3, "Sleep", "[data] [name] [3] Sleep (KERNEL32.dll)"},
      {"a GNU library's record shows its type", LibraryFormat::Gnu, PeImportTable::DelayImport, 2,
       0, 3, "Sleep", "[const] [ordinal] [3] Sleep (KERNEL32.dll)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // Filled by hand and formatted without a file, so a row can pair a library format with a delay
    // table and show that the format decides which tag comes first.
    ImportRecord record;
    record.kind = MemberKind::Import;
    record.format = row.format;
    record.table = row.table;
    record.type = row.type;
    record.nameType = row.nameType;
    record.ordinalOrHint = row.number;
    record.symbol = row.symbol;
    record.dll = "KERNEL32.dll";
    std::string line;
    FormatImportLine(record, line);
    EXPECT_EQ(line, row.line);
  }
}

// The number is unsigned and printed without leading zeros. Sign extension would turn 0x8000 into
// ffff8000, which the top-bit row would catch.
TEST(ImportLineTags, OrdinalOrHintInLowerCaseHex) {
  const struct {
    const char* label;
    std::uint16_t value;
    const char* tag;
  } cases[] = {
      {"zero", 0, "[0] "},
      {"one digit", 7, "[7] "},
      {"lower case", 0x1a, "[1a] "},
      {"inner zeros kept", 0x100, "[100] "},
      {"top bit set, not negative", 0x8000, "[8000] "},
      {"largest", 0xffff, "[ffff] "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ShortImport import;
    import.ordinalOrHint = row.value;
    EXPECT_EQ(OnlyLine(import),
              std::string("[code] [name] ") + row.tag + "OpenWidget (widgets.dll)");
  }
}

// The lengths sit around the 500-byte limit: 499 and 500 come through whole, 501 loses its last
// byte. After a name that is too long the reader has to skip on to its zero byte, or the DLL field
// of the 600-byte row would start with the leftover bytes from index 500. In the row with a zero
// inside, Open ends there, Widget is taken as the DLL name, and the widgets.dll after it does not
// show.
TEST(ImportLineNames, FieldsFromTheNames) {
  const std::string a600 = Pattern(600);
  // Capitals, so that DLL name bytes landing in the import name's field, or the other way round,
  // stand out.
  const std::string d600 = Pattern(600, 'A');
  const std::string bytes = EveryNonZeroByte();
  const struct {
    const char* label;
    std::string importName;
    std::string dllName;
    std::string name;  // the expected fields
    std::string dll;
  } cases[] = {
      {"plain", "OpenWidget", "widgets.dll", "OpenWidget", "widgets.dll"},
      {"empty import name", "", "widgets.dll", "", "widgets.dll"},
      {"empty DLL name", "OpenWidget", "", "OpenWidget", ""},
      {"both empty", "", "", "", ""},
      {"import name 499", a600.substr(0, 499), "widgets.dll", a600.substr(0, 499), "widgets.dll"},
      {"import name 500", a600.substr(0, 500), "widgets.dll", a600.substr(0, 500), "widgets.dll"},
      {"import name 501", a600.substr(0, 501), "widgets.dll", a600.substr(0, 500), "widgets.dll"},
      {"import name 600", a600, "widgets.dll", a600.substr(0, 500), "widgets.dll"},
      {"import name 600, empty DLL name", a600, "", a600.substr(0, 500), ""},
      {"DLL name 499", "OpenWidget", d600.substr(0, 499), "OpenWidget", d600.substr(0, 499)},
      {"DLL name 500", "OpenWidget", d600.substr(0, 500), "OpenWidget", d600.substr(0, 500)},
      {"DLL name 600", "OpenWidget", d600, "OpenWidget", d600.substr(0, 500)},
      {"both names 600", a600, d600, a600.substr(0, 500), d600.substr(0, 500)},
      {"bytes 01 to ff in the import name", bytes, "widgets.dll", bytes, "widgets.dll"},
      {"bytes 01 to ff in the DLL name", "OpenWidget", bytes, "OpenWidget", bytes},
      {"a zero byte inside the import name", std::string("Open\0Widget", 11), "widgets.dll", "Open",
       "Widget"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(OnlyLine(Import(row.importName, row.dllName)), CodeNameLine(row.name, row.dll));
  }
}

TEST(ImportLineNames, LongestLine) {
  ShortImport import = Import(Pattern(700), Pattern(700, 'A'));
  import.type = 2;
  import.nameType = 3;
  import.ordinalOrHint = 0xffff;
  const std::string line = OnlyLine(import);
  // The tags take 8 + 13 + 7 = 28 characters, the import name 500, the blank and opening bracket
  // 2, the DLL name 500 and the closing bracket 1, which makes 1031. Checking both the constant
  // and the number means that a change to the line's layout or to kMaxLineChars alone fails here.
  EXPECT_EQ(line.size(), kMaxLineChars);
  EXPECT_EQ(line.size(), 1031u);
  EXPECT_EQ(line, "[const] [undecorate] [ffff] " + Pattern(500) + " (" + Pattern(500, 'A') + ")");
}

// The member with the damaged ending is the last one in the file but is listed
// first, so the walk has to go on to an earlier member after it.
TEST(ImportLineNames, FileEndsInsideAName) {
  const std::string a600 = Pattern(600);
  // CloseWidget is 11 bytes and its zero byte the 12th, so keeping 15 leaves "wid" of the DLL
  // name, and keeping 23 leaves the DLL name whole but without its zero. The 550 row ends in the
  // part of the name that is skipped, past the 500 bytes that are shown.
  const struct {
    const char* label;
    ShortImport last;
    std::size_t keep;  // bytes of the last member's names left in the file
    std::string line;
  } cases[] = {
      {"right after the import header", Import("CloseWidget"), 0, CodeNameLine("", "")},
      {"inside the import name", Import("CloseWidget"), 3, CodeNameLine("Clo", "")},
      {"before the import name's zero byte", Import("CloseWidget"), 11,
       CodeNameLine("CloseWidget", "")},
      {"right after the import name", Import("CloseWidget"), 12, CodeNameLine("CloseWidget", "")},
      {"inside the DLL name", Import("CloseWidget"), 15, CodeNameLine("CloseWidget", "wid")},
      {"before the DLL name's zero byte", Import("CloseWidget"), 23,
       CodeNameLine("CloseWidget", "widgets.dll")},
      {"inside an import name of 600, past its field", Import(a600), 550,
       CodeNameLine(a600.substr(0, 500), "")},
      {"right after an import name of 500 fills its field", Import(a600.substr(0, 500)), 500,
       CodeNameLine(a600.substr(0, 500), "")},
      {"inside an import name of 600, within its field", Import(a600), 450,
       CodeNameLine(a600.substr(0, 450), "")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive;
    archive.members.push_back(ImportMember(Import("OpenWidget")));
    archive.members.push_back(ImportMember(row.last));
    // Taken once both members are in, because the offsets and the cut below are positions in the
    // finished file.
    const ArchiveLayout layout = archive.Layout();
    archive.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.members[1]),
                                                 static_cast<std::uint32_t>(layout.members[0])};
    // Counted from the first byte of the last member's import name, so a keep of 0 leaves its
    // import header whole with no name after it.
    archive.truncateAt = layout.ImportName(1) + row.keep;
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    // A name cut off by the end of the file is not a failure: what was read is shown. The second
    // line proves that having hit the end does not stop the reader from going back to an earlier
    // position.
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{row.line, CodeNameLine("OpenWidget", "widgets.dll")}));
  }
}

TEST(ImportLineNames, NamesWithoutTheirZeroByteAtTheEndOfTheFile) {
  // No pad byte either: the names are the file's last bytes.
  ShortImport import = Import("OpenWidget");
  import.dllNameEnds = false;
  EXPECT_EQ(OnlyLine(import, false), CodeNameLine("OpenWidget", "widgets.dll"));

  import.importNameEnds = false;
  // dllNameEnds is still false from above. With neither zero byte present the import name runs on
  // to the end of the file and takes in the DLL name, which leaves the DLL field empty.
  EXPECT_EQ(OnlyLine(import, false), CodeNameLine("OpenWidgetwidgets.dll", ""));
}

TEST(ImportObjectHeaderDecode, FieldsAreLittleEndianInOrder) {
  // The plain fields are made of the bytes 01 to 12 (hex), none used twice, so a swapped byte or
  // field gives a wrong number. The last word packs to 0xb4b7: 3, plus 5 shifted up by 2, plus
  // 0x5a5 shifted up by 5.
  ShortImport import;
  import.sig1 = 0x0102;
  import.sig2 = 0x0304;
  import.version = 0x0506;
  import.machine = 0x0708;
  import.timeDateStamp = 0x090a0b0c;
  import.sizeOfData = 0x0d0e0f10;
  import.ordinalOrHint = 0x1112;
  import.type = 3;
  import.nameType = 5;
  import.reserved = 0x5a5;
  const std::string bytes = import.HeaderBytes();
  // ASSERT, because the copy below indexes bytes up to kSize and would run past the end of a
  // shorter string.
  ASSERT_EQ(bytes.size(), coff::ImportObjectHeader::kSize);
  unsigned char raw[coff::ImportObjectHeader::kSize];
  for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(bytes[i]);

  const coff::ImportObjectHeader header = coff::ImportObjectHeader::Decode(raw);
  EXPECT_EQ(header.Sig1, 0x0102);
  EXPECT_EQ(header.Sig2, 0x0304);
  EXPECT_EQ(header.Version, 0x0506);
  EXPECT_EQ(header.Machine, 0x0708);
  EXPECT_EQ(header.TimeDateStamp, 0x090a0b0cu);
  EXPECT_EQ(header.SizeOfData, 0x0d0e0f10u);
  EXPECT_EQ(header.OrdinalOrHint, 0x1112);
  EXPECT_EQ(header.Type(), 3u);
  EXPECT_EQ(header.NameType(), 5u);
}

TEST(FormatImportLine, ReplacesTheOldContents) {
  ImportRecord record;
  record.type = coff::kImportCode;
  record.nameType = coff::kName;
  record.ordinalOrHint = 0x1a;
  record.symbol = "OpenWidget";
  record.dll = "widgets.dll";
  // The same string is used for both calls, and the second line is shorter than the first, so a
  // formatter that appended, or left an old tail in place, would show.
  std::string line = "left over from before";
  FormatImportLine(record, line);
  EXPECT_EQ(line, "[code] [name] [1a] OpenWidget (widgets.dll)");
  record.symbol = record.dll = "";
  FormatImportLine(record, line);
  EXPECT_EQ(line, "[code] [name] [1a]  ()");
}

TEST(ReadNameField, StopsAtZeroAtTheLimitOrAtTheEnd) {
  const std::string a600 = Pattern(600);
  // The explicit length 5 keeps both zero bytes, which a plain literal would lose. The file is 4 +
  // 1 + 500 + 600 = 1105 bytes long.
  CTempFile file(std::string("abc\0\0", 5) + a600.substr(0, 499) + '\0' + a600);
  CByteStream stream;
  ASSERT_TRUE(stream.Open(file.Path()));
  // The rows share one stream and must stay in this order, as each read starts where the one
  // before it stopped. A read that fills 500 bytes stops at once, without looking for a zero: it
  // goes from 505 to 1005, and the next row gets the remaining 100 bytes.
  const struct {
    const char* label;
    bool endedByZero;
    std::string field;
    std::int64_t positionAfter;
  } reads[] = {
      {"short name", true, "abc", 4},
      {"empty name", true, "", 5},
      {"499 bytes and the zero", true, a600.substr(0, 499), 505},
      {"500 bytes, no zero taken", false, a600.substr(0, 500), 1005},
      {"the rest, up to the end", false, a600.substr(500), 1105},
      {"at the end", false, "", 1105},
  };
  // Kept outside the loop so that a read meets the previous field's text. The last row finds
  // nothing to read and must still clear the 100 bytes left from the row before.
  std::string field = "left over";
  for (const auto& read : reads) {
    SCOPED_TRACE(read.label);
    EXPECT_EQ(ReadNameField(stream, field), read.endedByZero);
    EXPECT_EQ(field, read.field);
    EXPECT_EQ(stream.Position(), read.positionAfter);
  }
}

}  // namespace
