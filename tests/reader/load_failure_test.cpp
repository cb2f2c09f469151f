// Every way out of a load: the result, its exact message, the lines that
// reached the sink before a failure, and the file closed again and left as it
// was (bytes and modification time).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file_trace.h"
#include "load_helpers.h"

namespace {

// The lines of the two members of TwoImports(), in the order the walk reaches them. A row that
// lists just kOpen therefore fails on the second member.
const std::string kOpen = CodeNameLine("OpenWidget", "widgets.dll");
const std::string kClose = CodeNameLine("CloseWidget", "widgets.dll");

// One row of the table: how to make the file, and what its load must give. The bytes come from a
// function, so an archive is built when its row runs. The lines are those that reached the sink
// before the load ended, and they stay there even when it fails.
struct FailureCase {
  const char* label;
  std::function<std::string()> bytes;
  ReadResult::Outcome failure;
  int parseErrorNumber;
  const char* message;
  std::vector<std::string> lines;
};

// Captures a copy, since the callers pass temporaries that are gone by the time the row runs.
std::function<std::string()> Raw(const std::string& bytes) {
  return [bytes] { return bytes; };
}

// Indexed by parse error number; the empty entry at 0 makes kMessages[1] the text that ends in
// (1). The texts are written out in full so that the test does not build them the way the reader
// might.
const char* const kMessages[] = {
    "",
    "Problem with parsing the lib file (1)",
    "Problem with parsing the lib file (2)",
    "Problem with parsing the lib file (3)",
    "Problem with parsing the lib file (4)",
    "Problem with parsing the lib file (5)",
    "Problem with parsing the lib file (6)",
    "Problem with parsing the lib file (7)",
    "Problem with parsing the lib file (8)",
    "Problem with parsing the lib file (9)",
    "Problem with parsing the lib file (10)",
    "Problem with parsing the lib file (11)",
    "Problem with parsing the lib file (12)",
};
const char kNoMemory[] = "Unable to allocate memory";
const char kCannotOpen[] = "Cannot open the selected lib file";

// The number serves both as the expected value and as the index into kMessages, so it has to lie
// between 0 and 12. Leaving out the lines means that the load fails before a member has been
// listed.
FailureCase Parse(const char* label, std::function<std::string()> bytes, int number,
                  std::vector<std::string> lines = {}) {
  return FailureCase{label,  std::move(bytes),  ReadResult::Damaged,
                     number, kMessages[number], std::move(lines)};
}

// The parse error number stays 0, as this is an outcome of its own. No lines are expected because
// the tables are read before the walk over the members starts.
FailureCase NoMemory(const char* label, std::function<std::string()> bytes) {
  return FailureCase{label, std::move(bytes), ReadResult::NoMemory, 0, kNoMemory, {}};
}

FailureCase Loads(const char* label, std::function<std::string()> bytes,
                  std::vector<std::string> lines) {
  return FailureCase{label, std::move(bytes), ReadResult::Complete, 0, "", std::move(lines)};
}

void ExpectOutcome(const LoadOutcome& got, ReadResult::Outcome failure, int number,
                   const char* message, const std::vector<std::string>& lines) {
  EXPECT_EQ(got.failure, failure);
  EXPECT_EQ(got.parseErrorNumber, number);
  EXPECT_EQ(got.message, message);
  EXPECT_EQ(got.lines, lines);
}

TEST(LoadFailureTable, CannotOpen) {
  CTempFolder folder;
  const std::string missing = std::string(folder.Path()) + "/missing.lib";
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"missing file", missing},
      {"a folder", folder.Path()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
#ifndef _WIN32
    // Counted before the load and compared after it. The folder row needs this most: POSIX lets a
    // folder be opened for reading, so a reader that notices the problem later still has to close
    // it.
    const int descriptors = OpenDescriptors();
#endif
    ExpectOutcome(LoadPath(row.path.c_str()), ReadResult::CannotOpen, 0, kCannotOpen, {});
#ifndef _WIN32
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor stayed open";
#endif
  }
}

TEST(LoadFailureTable, EveryWayOutWithItsMessageTheLinesBeforeItAndTheFileUntouched) {
  const std::string sound = TwoImports().Build();
  // The rows follow the order of the load, and the error number rises with the step that fails:
  // signature (1, 2), first member (3, 4), second header (5), offset table (6, 7), index table (8,
  // 9), members (10 to 12). The Size of -69 is counted from position 68, after 8 bytes of
  // signature and a 60-byte header, and so leads to -1. Offsets take 4 bytes, so 2^30 of them are
  // the first count whose size passes 32 bits; for the 2-byte indices it is 2^31.
  const FailureCase cases[] = {
      Loads("sound library", Changed([](ArchiveBuilder&) {}), {kOpen, kClose}),
      Loads("no members", Changed([](ArchiveBuilder& a) { a.members.clear(); }), {}),
      Loads("the index table ends the file", Changed([](ArchiveBuilder& a) {
              // With no offsets to follow, the load is complete once the three indices are read,
              // even though the file stops there.
              a.padToEven = false;
              a.members.clear();
              a.offsets = std::vector<std::uint32_t>{};
              a.symbolIndices = {1, 2, 3};
            }),
            {}),
      Parse("empty file", Raw(""), 1),
      Parse("7 bytes of signature", Raw("!<arch>"), 1),
      Parse("signature with CR LF", Raw("!<arch>\r\n" + sound.substr(9)), 2),
      Parse("signature in capitals", Raw("!<ARCH>\n" + sound.substr(8)), 2),
      Parse("8 bytes, no archive", Raw(std::string("MZ\x90\0\3\0\0\0", 8)), 2),
      Parse("first header 59 bytes",
            CutAt([](const ArchiveLayout& l) { return l.firstHeader + 59; }), 3),
      Parse("signature only", CutAt([](const ArchiveLayout& l) { return l.firstHeader; }), 3),
      Parse("first Size moves before the file's start",
            Changed([](ArchiveBuilder& a) { a.firstHeader.size = "-69"; }), 4),
      Parse("first Size past the end",
            Changed([](ArchiveBuilder& a) { a.firstHeader.size = "100000"; }), 5),
      Parse("first Size above 2147483647",
            Changed([](ArchiveBuilder& a) { a.firstHeader.size = "9999999999"; }), 5),
      Parse("second header 59 bytes",
            CutAt([](const ArchiveLayout& l) { return l.secondHeader + 59; }), 5),
      Parse("file ends after the first member",
            CutAt([](const ArchiveLayout& l) { return l.secondHeader; }), 5),
      Parse("member count 3 bytes", CutAt([](const ArchiveLayout& l) { return l.memberCount + 3; }),
            6),
      Parse("offset table one byte short",
            CutAt([](const ArchiveLayout& l) { return l.symbolCount - 1; }), 7),
      Parse("the offset table ends the file",
            CutAt([](const ArchiveLayout& l) { return l.symbolCount; }), 8),
      Parse("member count beyond the file",
            Changed([](ArchiveBuilder& a) { a.memberCount = 100000; }), 7),
      Parse("member count 2^30 - 1: the largest table that fits 32 bits",
            Changed([](ArchiveBuilder& a) { a.memberCount = 0x3fffffff; }), 7),
      NoMemory("member count 2^30: offset table of 4 GiB",
               Changed([](ArchiveBuilder& a) { a.memberCount = 0x40000000; })),
      NoMemory("member count 2^32 - 1",
               Changed([](ArchiveBuilder& a) { a.memberCount = 0xffffffff; })),
      Parse("symbol count 3 bytes", CutAt([](const ArchiveLayout& l) { return l.symbolCount + 3; }),
            8),
      Parse("index table one byte short", Changed([](ArchiveBuilder& a) {
              a.symbolIndices = {1, 2, 3};
              a.members.clear();
              a.offsets = std::vector<std::uint32_t>{};
              // Three indices of 2 bytes need 6 bytes, and this leaves 5.
              a.truncateAt = a.Layout().symbolIndices + 5;
            }),
            9),
      Parse("symbol count beyond the file",
            Changed([](ArchiveBuilder& a) { a.symbolCount = 100000; }), 9),
      Parse("symbol count 2^31 - 1: the largest table that fits 32 bits",
            Changed([](ArchiveBuilder& a) { a.symbolCount = 0x7fffffff; }), 9),
      NoMemory("symbol count 2^31: index table of 4 GiB",
               Changed([](ArchiveBuilder& a) { a.symbolCount = 0x80000000; })),
      NoMemory("symbol count 2^32 - 1",
               Changed([](ArchiveBuilder& a) { a.symbolCount = 0xffffffff; })),
      Parse("offset 2^31", SecondOffset([](const ArchiveLayout&) { return 0x80000000u; }), 10,
            {kOpen}),
      Parse("offset 2^32 - 1", SecondOffset([](const ArchiveLayout&) { return 0xffffffffu; }), 10,
            {kOpen}),
      Parse("offset 2^31 - 1 is a position, past the end",
            SecondOffset([](const ArchiveLayout&) { return 0x7fffffffu; }), 11, {kOpen}),
      Parse("offset past the end", SecondOffset([](const ArchiveLayout& l) {
              return static_cast<std::uint32_t>(l.size + 2);
            }),
            11, {kOpen}),
      Parse("offset at the end",
            SecondOffset([](const ArchiveLayout& l) { return static_cast<std::uint32_t>(l.size); }),
            11, {kOpen}),
      Parse("member header 59 bytes",
            CutAt([](const ArchiveLayout& l) { return l.members[1] + 59; }), 11, {kOpen}),
      Parse("import header 19 bytes",
            CutAt([](const ArchiveLayout& l) { return l.MemberData(1) + 19; }), 12, {kOpen}),
      Parse("offset leaving 79 bytes", SecondOffset([](const ArchiveLayout& l) {
              // A member header of 60 bytes and an import header of 20 need 80 bytes. With 79 left
              // the first can be read and the second is one byte short, hence 12 and not 11.
              return static_cast<std::uint32_t>(l.size - 79);
            }),
            12, {kOpen}),
      Parse("first of two members fails", Changed([](ArchiveBuilder& a) {
              // The bad offset comes first and the good one second. No line is expected, because
              // the walk stops at the first failure and does not try the next member.
              const ArchiveLayout layout = a.Layout();
              a.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.size),
                                                     static_cast<std::uint32_t>(layout.members[0])};
            }),
            11),
      Parse("object member of 19 bytes", Changed([](ArchiveBuilder& a) {
              a.padToEven = false;  // no pad byte after it to make a 20th
              // The reader asks for 20 bytes of import header whatever the member turns out to be,
              // so an object of 19 bytes at the end of the file fails too, after both imports have
              // been listed.
              a.members.push_back(ObjectMember(std::string(19, 'x')));
            }),
            12, {kOpen, kClose}),
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.label);
    // Kept for the comparison after the load, which shows that the file was left as it was.
    const std::string bytes = row.bytes();
    CTempFile file(bytes);
    // An old time makes a write visible: on a file created a moment ago, a new time might equal
    // the old one. ASSERT, because without it the check of the time below would prove little.
    ASSERT_TRUE(SetOldTimes(file.Path()));
    const std::int64_t modified = ModificationTime(file.Path());
#ifndef _WIN32
    const int descriptors = OpenDescriptors();
    // A count of zero or less would mean that the counting itself does not work, and two such
    // counts would compare equal below and hide an open file.
    ASSERT_GT(descriptors, 0);
#endif
    ExpectOutcome(LoadPath(file.Path()), row.failure, row.parseErrorNumber, row.message, row.lines);
#ifdef _WIN32
    EXPECT_TRUE(WindowsFileIsFree(file.Path())) << "the file is still held open";
#else
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor stayed open";
#endif
    EXPECT_EQ(FileBytes(file.Path()), bytes);
    EXPECT_EQ(ModificationTime(file.Path()), modified);
  }
}

// Leaves the parse error number at its default, for outcomes whose message does not depend on it.
LoadResult ResultOf(ReadResult::Outcome outcome) {
  LoadResult result;
  result.outcome = outcome;
  return result;
}

TEST(LoadFailureTable, MessageOfEveryResult) {
  EXPECT_STREQ(LoadResultMessage(LoadResult{}), "");
  EXPECT_STREQ(LoadResultMessage(ResultOf(ReadResult::CannotOpen)), kCannotOpen);
  EXPECT_STREQ(LoadResultMessage(ResultOf(ReadResult::NoMemory)), kNoMemory);
  // Starts at 1 because entry 0 is the empty text, checked above through a default LoadResult.
  // Asking for the message directly ties the twelve numbers to their texts without building a file
  // for them.
  for (int number = 1; number <= 12; ++number) {
    SCOPED_TRACE(number);
    EXPECT_STREQ(LoadResultMessage(ParseErrorResult(number)), kMessages[number]);
  }
}

}  // namespace
