// The walk over the archive: skipping the first linker member by its Size text,
// the pad byte, the member table's order, members that are no short imports,
// and loads that follow one another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_helpers.h"

namespace {

const std::string kOpen = CodeNameLine("OpenWidget", "widgets.dll");
const std::string kClose = CodeNameLine("CloseWidget", "widgets.dll");
const std::vector<std::string> kBoth = {kOpen, kClose};

std::uint32_t At(std::size_t position) {
  return static_cast<std::uint32_t>(position);
}

TEST(FirstLinkerMember, PadByteAfterAnOddSize) {
  const struct {
    const char* label;
    std::size_t dataSize;
    char padByte;
  } cases[] = {
      {"odd size, pad byte skipped", 5, '\n'},
      {"odd size, any pad byte value", 7, 'P'},
      {"odd size of 1", 1, '\0'},
      {"even size, nothing skipped", 6, 'P'},
      {"size 0", 0, 'P'},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive = TwoImports();
    archive.firstData = std::string(row.dataSize, '\x5a');
    archive.padByte = row.padByte;
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    EXPECT_EQ(outcome.lines, kBoth);
  }
}

TEST(FirstLinkerMember, SizeTextForms) {
  const struct {
    const char* label;
    std::string sizeText;  // the 10-byte field, blank-padded
    std::size_t dataSize;  // the first member's real data
    ReadResult::Outcome failure;
    int parseErrorNumber;
    std::string endHeader = "`\n";  // the two bytes after the field
  } cases[] = {
      {"plain", "12", 12, ReadResult::Complete, 0},
      {"leading blanks", "   12", 12, ReadResult::Complete, 0},
      {"leading tabs", "\t\t12", 12, ReadResult::Complete, 0},
      {"every white space", " \t\n\v\f\r12", 12, ReadResult::Complete, 0},
      {"plus sign", "+12", 12, ReadResult::Complete, 0},
      {"blanks then sign", " \t+12", 12, ReadResult::Complete, 0},
      {"leading zeros, ten digits", "0000000012", 12, ReadResult::Complete, 0},
      {"ten characters only: digits after the field are not read", "0000000012", 12,
       ReadResult::Complete, 0, "99"},
      {"stops at a letter", "12abc", 12, ReadResult::Complete, 0},
      {"stops at a blank", "12 34", 12, ReadResult::Complete, 0},
      {"stops at a zero byte",
       std::string("12\0"
                   "34",
                   5),
       12, ReadResult::Complete, 0},
      // A zero byte is no white space: it ends the number, whatever follows. With
      // 0 the "second header" starts in the first member's data, and the count
      // after it comes from the blanks of a Size field: far beyond the file.
      {"a zero byte first",
       std::string("\0"
                   "12",
                   3),
       12, ReadResult::Damaged, 7},
      {"blanks, then a zero byte",
       std::string(" \t\0"
                   "12",
                   5),
       12, ReadResult::Damaged, 7},
      {"no digits", "abc", 0, ReadResult::Complete, 0},
      {"all blanks", "", 0, ReadResult::Complete, 0},
      {"sign alone", "+", 0, ReadResult::Complete, 0},
      {"minus alone", "-", 0, ReadResult::Complete, 0},
      {"two signs", "++12", 0, ReadResult::Complete, 0},
      {"sign then blank", "- 12", 0, ReadResult::Complete, 0},
      {"minus zero", "-0", 0, ReadResult::Complete, 0},
      {"odd, with its pad byte", "+000013", 13, ReadResult::Complete, 0},
      {"2147483647: past the end", "2147483647", 12, ReadResult::Damaged, 5},
      {"2147483648 counts as 2147483647", "2147483648", 12, ReadResult::Damaged, 5},
      {"9999999999 counts as 2147483647", "9999999999", 12, ReadResult::Damaged, 5},
      {"2^32 + 68 does not wrap to 68", "4294967364", 12, ReadResult::Damaged, 5},
      {"2^32 - 68 does not wrap to -68", "4294967228", 12, ReadResult::Damaged, 5},
      {"-69 moves before the start", "-69", 12, ReadResult::Damaged, 4},
      {"-999999999 moves before the start", "-999999999", 12, ReadResult::Damaged, 4},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive = TwoImports();
    archive.firstData = std::string(row.dataSize, '\x5a');
    archive.firstHeader.size = row.sizeText;
    archive.firstHeader.endHeader = row.endHeader;
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, row.failure) << outcome.message;
    EXPECT_EQ(outcome.parseErrorNumber, row.parseErrorNumber);
    EXPECT_EQ(outcome.lines,
              row.failure == ReadResult::Complete ? kBoth : std::vector<std::string>{});
  }
}

// A negative Size may move back as far as the start of the file. Moving back
// 60 bytes makes the first header serve as the second, and the first member's
// data its tables: two zero counts.
TEST(FirstLinkerMember, NegativeSizeMovesBack) {
  ArchiveBuilder archive = TwoImports();
  archive.firstData = std::string(8, '\0');
  archive.firstHeader.size = "-60";
  LoadOutcome outcome = LoadArchive(archive);
  EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
  EXPECT_TRUE(outcome.lines.empty());

  // Back to position 0: the signature starts the "second header", and the blanks
  // of the Size field make a member count far beyond the file.
  archive.firstHeader.size = "-68";
  outcome = LoadArchive(archive);
  EXPECT_EQ(outcome.failure, ReadResult::Damaged);
  EXPECT_EQ(outcome.parseErrorNumber, 7);
}

TEST(MemberTable, OrderAndCounts) {
  const ArchiveLayout layout = TwoImports().Layout();
  const std::uint32_t open = At(layout.members[0]);
  const std::uint32_t close = At(layout.members[1]);
  const struct {
    const char* label;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint16_t> symbolIndices;
    std::vector<std::string> lines;
  } cases[] = {
      {"in file order", {open, close}, {}, kBoth},
      {"in reverse order", {close, open}, {}, {kClose, kOpen}},
      {"a member listed twice", {open, close, open}, {}, {kOpen, kClose, kOpen}},
      {"one member only", {close}, {}, {kClose}},
      {"member count 0", {}, {}, {}},
      {"member count 0 with a symbol table", {}, {1, 2, 0xffff}, {}},
      {"symbol indices not examined", {open, close}, {0, 0xffff, 7}, kBoth},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive = TwoImports();
    archive.symbolIndices = row.symbolIndices;
    archive.secondTail = std::string("OpenWidget\0CloseWidget\0", 23);
    // The table may change length, which moves the members: list them anew.
    archive.offsets = row.offsets;
    const ArchiveLayout moved = archive.Layout();
    for (std::uint32_t& offset : *archive.offsets) {
      offset = offset == open ? At(moved.members[0]) : At(moved.members[1]);
    }
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    EXPECT_EQ(outcome.lines, row.lines);
  }
}

// Tables larger than any buffer the reader might read them through, in a file
// larger than it reads whole. The members stand after a string table of 800 KiB,
// past the file's middle: a symbol count read from anywhere in the offset table
// claims more than the file holds, so it shows when the position after the
// table is wrong.
TEST(MemberTable, LargeTables) {
  ArchiveBuilder archive = TwoImports();
  archive.offsets = std::vector<std::uint32_t>(40000, 0);
  archive.symbolIndices = std::vector<std::uint16_t>(70000, 1);
  archive.secondTail = std::string(800 * 1024, 's');
  const ArchiveLayout layout = archive.Layout();
  ASSERT_GT(layout.size, kStreamReadsWholeUpTo);
  ASSERT_GT(layout.members[0], layout.size / 2);
  for (std::size_t i = 0; i < archive.offsets->size(); ++i) {
    (*archive.offsets)[i] = At(layout.members[i % 2]);
  }
  const LoadOutcome outcome = LoadArchive(archive);
  EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
  ASSERT_EQ(outcome.lines.size(), 40000u);
  for (std::size_t i = 0; i < outcome.lines.size(); i += 9999) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome.lines[i], kBoth[i % 2]);
  }
  EXPECT_EQ(outcome.lines.back(), kClose);
}

TEST(MemberTable, MembersAtOddPositions) {
  ArchiveBuilder archive = TwoImports();
  archive.padToEven = false;
  archive.members.insert(archive.members.begin(), ObjectMember(std::string(21, '\0')));
  archive.offsets = std::vector<std::uint32_t>(2, 0);  // two entries, as below
  const ArchiveLayout layout = archive.Layout();
  ASSERT_EQ(layout.members[1] % 2, 1u);
  archive.offsets = std::vector<std::uint32_t>{At(layout.members[1]), At(layout.members[2])};
  const LoadOutcome outcome = LoadArchive(archive);
  EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
  EXPECT_EQ(outcome.lines, kBoth);
}

// The reader tells no member kind from another: every listed member gives the
// line its first 20 data bytes and the names after them make.
TEST(MemberTable, ObjectMembersGiveLinesToo) {
  // An i386 object whose first section is .idata$2: no optional header, no flags.
  std::string descriptor(
      "\x4c\x01\x03\x00"
      "\x00\x00\x00\x00"
      "\x40\x01\x00\x00"
      "\x08\x00\x00\x00"
      "\x00\x00"
      "\x00\x00"
      ".idata$2"
      "\x00\x00\x00\x00",
      32);
  descriptor += std::string(40, '\0');
  const std::string tagged = std::string(16, 'H') + std::string("\x1a\x00\x05\x00", 4) +
                             std::string("Name\0Dll\0tail", 13);
  std::string longRun = std::string(16, 'H') + std::string("\x00\x00\x00\x00", 4);
  longRun += std::string(1200, 'x') + '\0' + "after.dll" + '\0';
  const struct {
    const char* label;
    std::string data;
    std::string line;
  } cases[] = {
      {"import descriptor object", descriptor, "[code] [ordinal] [0] .idata$2 ()"},
      {"tags from bytes 16 to 19", tagged, "[data] [name] [1a] Name (Dll)"},
      {"20 bytes at the end of the file", std::string(16, 'H') + std::string("\x01\x00\x02\x00", 4),
       "[const] [ordinal] [1]  ()"},
      {"a long run without zero bytes", longRun,
       "[code] [ordinal] [0] " + std::string(500, 'x') + " (after.dll)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive;
    archive.members.push_back(ImportMember(Import("OpenWidget")));
    archive.members.push_back(ObjectMember(row.data));
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{kOpen, row.line}));
  }
}

// Members may point into the middle of another member's over-long name; each
// takes its own fields and then, after the rest of the run, the DLL name.
TEST(MemberTable, MembersInsideALongName) {
  std::string name;
  for (int i = 0; i < 1300; ++i) name += static_cast<char>('a' + i % 26);
  enum Where { kOuter, kInner, kDeep };
  // A member at the name's start + skip takes its member header from name[skip..],
  // its import header from name[skip + 60..] and its import name from name[skip + 80..].
  const std::string outer = CodeNameLine(name.substr(0, 500), "long.dll");
  // Skip 100: hint "uv" = 0x7675, type word "wx" = 0x7877 (type 3, name type 5); the
  // field ends inside the name, as the outer one's does.
  const std::string inner = "[???] [???] [7675] " + name.substr(180, 500) + " (long.dll)";
  // Skip 900: hint "op" = 0x706f, type word "qr" = 0x7271 (type 1, name type 4); the
  // field takes the name's last 320 bytes and its zero byte.
  const std::string deep = "[data] [???] [706f] " + name.substr(980) + " (long.dll)";
  const struct {
    const char* label;
    std::vector<Where> members;
    std::vector<std::string> lines;
  } cases[] = {
      {"outer first", {kOuter, kInner}, {outer, inner}},
      {"inner first", {kInner, kOuter}, {inner, outer}},
      {"inner, outer, inner", {kInner, kOuter, kInner}, {inner, outer, inner}},
      {"deep, outer, deep", {kDeep, kOuter, kDeep}, {deep, outer, deep}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ArchiveBuilder archive;
    archive.members.push_back(ImportMember(Import(name, "long.dll")));
    archive.offsets = std::vector<std::uint32_t>(row.members.size(), 0);
    const ArchiveLayout layout = archive.Layout();
    archive.offsets->clear();
    for (Where where : row.members) {
      const std::size_t skip = where == kOuter ? 0 : where == kInner ? 100 : 900;
      archive.offsets->push_back(
          At(where == kOuter ? layout.members[0] : layout.ImportName(0) + skip));
    }
    const LoadOutcome outcome = LoadArchive(archive);
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    EXPECT_EQ(outcome.lines, row.lines);
  }
}

TEST(SuccessiveLoads, ShareNothing) {
  ArchiveBuilder other;
  other.members.push_back(ImportMember(Import(std::string(700, 'L'), "first.dll")));
  other.members.push_back(ImportMember(Import("Tail", "first.dll")));
  const CTempFile good(TwoImports().Build());
  const CTempFile longNames(other.Build());
  const CTempFile broken(TwoImports().Build().substr(0, 300));
  const std::vector<std::string> longLines = {CodeNameLine(std::string(500, 'L'), "first.dll"),
                                              CodeNameLine("Tail", "first.dll")};

  // The same sink and the same reader across loads: each load adds exactly its own lines.
  CCollectingSink sink;
  EXPECT_EQ(CImportLibReader::Load(longNames.Path(), sink).outcome, ReadResult::Complete);
  EXPECT_EQ(sink.lines, longLines);
  sink.lines.clear();

  const LoadResult failed = CImportLibReader::Load(broken.Path(), sink);
  EXPECT_EQ(failed.outcome, ReadResult::Damaged);
  EXPECT_EQ(sink.lines, std::vector<std::string>{kOpen});
  sink.lines.clear();

  EXPECT_EQ(CImportLibReader::Load("", sink).outcome, ReadResult::CannotOpen);
  EXPECT_TRUE(sink.lines.empty());

  const LoadResult second = CImportLibReader::Load(good.Path(), sink);
  EXPECT_EQ(second.outcome, ReadResult::Complete);
  EXPECT_EQ(second.parseErrorNumber, 0);
  EXPECT_EQ(sink.lines, kBoth);
  sink.lines.clear();

  EXPECT_EQ(CImportLibReader::Load(longNames.Path(), sink).outcome, ReadResult::Complete);
  EXPECT_EQ(sink.lines, longLines);
}

TEST(SuccessiveLoads, TheFileIsOnlyRead) {
  const std::string bytes = TwoImports().Build();
  const CTempFile file(bytes);
  EXPECT_EQ(LoadPath(file.Path()).lines, kBoth);
  EXPECT_EQ(LoadPath(file.Path()).lines, kBoth);
  std::FILE* in = std::fopen(file.Path(), "rb");
  ASSERT_NE(in, nullptr);
  std::string after(bytes.size() + 1, '\0');
  after.resize(std::fread(&after[0], 1, after.size(), in));
  std::fclose(in);
  EXPECT_EQ(after, bytes);
}

}  // namespace
