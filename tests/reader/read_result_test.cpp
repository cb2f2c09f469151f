// One result for a damaged file whatever its format: the Microsoft-format
// walk, the GNU archive reader and the export reader each say how the read
// ended, where and what, in the same fields. The Microsoft walk words its own
// results: its place is the member it stopped at, counted alike on the
// dialog's line path and on the record path.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "gnu_archive.h"
#include "import_lib_reader.h"
#include "load_helpers.h"
#include "pe_exports.h"

namespace {

enum class Format { Microsoft, Gnu, Pe };

class CNoRecords : public ImportRecordSink {
 public:
  void OnImportRecord(const ImportRecord&) override {}
};

class CNoExports : public ExportRecordSink {
 public:
  void OnExportRecord(const ExportRecord&) override {}
};

// The file read by the reader of `format`, as the shape all of them share.
ReadResult ReadAs(Format format, const std::string& bytes) {
  CTempFile file(bytes);
  CByteStream stream;
  if (!stream.Open(file.Path())) {
    ADD_FAILURE() << "cannot open the temporary file";
    return ReadResult();
  }
  CNoRecords records;
  CNoExports exports;
  switch (format) {
    case Format::Microsoft:
      return CImportLibReader::Load(stream, records);
    case Format::Gnu:
      return CGnuArchiveReader::Load(stream, records);
    case Format::Pe:
      return CPeExportReader::Load(stream, exports);
  }
  return ReadResult();
}

std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// A DOS header pointing at a PE signature right after it, and ten bytes of
// the 20-byte COFF file header.
std::string PeCutInFileHeader() {
  std::string bytes = "MZ" + std::string(58, '\0') + Le32(64);
  return bytes + std::string("PE\0\0", 4) + std::string(10, '\0');
}

// An archive of one member whose header ends in "XX" where "`\n" belongs.
std::string GnuHeaderWithoutItsEnd() {
  return std::string("!<arch>\n") + "x.o/            " + "0           " + "0     " + "0     " +
         "644     " + "4         " + "XX" + "abcd";
}

TEST(ReadResult, EveryFormatSaysTheOutcomeWhereAndWhatAlike) {
  const struct {
    const char* label;
    Format format;
    std::function<std::string()> bytes;
    ReadResult::Outcome outcome;
    const char* place;
    const char* error;
  } cases[] = {
      {"Microsoft, sound", Format::Microsoft, [] { return TwoImports().Build(); },
       ReadResult::Complete, "", ""},
      {"Microsoft, a member's header cut short", Format::Microsoft,
       CutAt([](const ArchiveLayout& l) { return l.members[1] + 59; }), ReadResult::Damaged,
       "member 1 of the member table", "member 1 of the member table: its header is cut short"},
      {"Microsoft, no archive", Format::Microsoft, [] { return std::string(200, 'x'); },
       ReadResult::Damaged, "", "not an archive (no \"!<arch>\" signature)"},
      {"GNU, no archive", Format::Gnu, [] { return std::string(200, 'x'); }, ReadResult::Damaged,
       "the file", "the file: not an archive (no \"!<arch>\" signature) (at byte 0)"},
      {"GNU, a member header without its end", Format::Gnu, GnuHeaderWithoutItsEnd,
       ReadResult::Damaged, "member 0 at byte 8",
       "member 0 at byte 8: its header does not end in \"`\\n\" (at byte 66)"},
      {"PE, no image", Format::Pe, [] { return std::string(200, 'x'); }, ReadResult::NotOfFormat,
       "", "not a PE image: no \"MZ\" signature at its start"},
      {"PE, cut inside the COFF file header", Format::Pe, PeCutInFileHeader, ReadResult::Damaged,
       "the COFF file header",
       "the COFF file header: it is cut short by the end of the file (at byte 68)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    const ReadResult result = ReadAs(row.format, row.bytes());
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.Ok(), row.outcome == ReadResult::Complete);
    EXPECT_EQ(result.place, row.place);
    EXPECT_EQ(result.error, row.error);
  }
}

// The walk's words for each way it ends, the member it stopped at counted
// from 0: the same on the dialog's path (lines, from a path) and on the
// record path (a stream), whole names or the display's.
TEST(ReadResult, TheMicrosoftWalkWordsItsOwnEnd) {
  const char* const kNoMemory =
      "a member or symbol table of 4 GiB or more, or more than the memory available";
  const struct {
    const char* label;
    std::function<std::string()> bytes;
    ReadResult::Outcome outcome;
    int parseErrorNumber;
    const char* place;
    const char* error;
  } cases[] = {
      {"empty", [] { return std::string(); }, ReadResult::Damaged, 1, "",
       "shorter than the 8-byte archive signature"},
      {"the file ends after the first member",
       CutAt([](const ArchiveLayout& l) { return l.secondHeader; }), ReadResult::Damaged, 5, "",
       "the first member's size takes it to or past the end of the file"},
      {"the second header cut inside",
       CutAt([](const ArchiveLayout& l) { return l.secondHeader + 59; }), ReadResult::Damaged, 5,
       "", "the second linker member's header is cut short"},
      {"the symbol count cut short",
       CutAt([](const ArchiveLayout& l) { return l.symbolCount + 3; }), ReadResult::Damaged, 8, "",
       "the symbol count is cut short"},
      {"an offset table of 4 GiB", Changed([](ArchiveBuilder& a) { a.memberCount = 0x40000000; }),
       ReadResult::NoMemory, 0, "", kNoMemory},
      {"the first of two members past the end", Changed([](ArchiveBuilder& a) {
         const ArchiveLayout layout = a.Layout();
         a.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.size),
                                                static_cast<std::uint32_t>(layout.members[0])};
       }),
       ReadResult::Damaged, 11, "member 0 of the member table",
       "member 0 of the member table: its header is cut short"},
      {"the second offset 2^31", SecondOffset([](const ArchiveLayout&) { return 0x80000000u; }),
       ReadResult::Damaged, 10, "member 1 of the member table",
       "member 1 of the member table: its offset is 2^31 or more"},
      {"the second import header 19 bytes",
       CutAt([](const ArchiveLayout& l) { return l.MemberData(1) + 19; }), ReadResult::Damaged, 12,
       "member 1 of the member table",
       "member 1 of the member table: its 20-byte import header is cut short"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    const std::string bytes = row.bytes();
    CTempFile file(bytes);
    CCollectingSink lines;
    const LoadResult onLines = CImportLibReader::Load(file.Path(), lines);
    for (const NameReading names : {NameReading::Whole, NameReading::Display}) {
      CByteStream stream;
      ASSERT_TRUE(stream.Open(file.Path()));
      CNoRecords records;
      const LoadResult onRecords = CImportLibReader::Load(stream, records, names);
      for (const LoadResult* result : {&onLines, &onRecords}) {
        EXPECT_EQ(result->outcome, row.outcome);
        EXPECT_EQ(result->parseErrorNumber, row.parseErrorNumber);
        EXPECT_EQ(result->place, row.place);
        EXPECT_EQ(result->error, row.error);
      }
    }
  }
}

TEST(ReadResult, AFileThatCannotBeOpened) {
  CCollectingSink lines;
  const LoadResult result = CImportLibReader::Load("", lines);
  EXPECT_EQ(result.outcome, ReadResult::CannotOpen);
  EXPECT_EQ(result.place, "");
  EXPECT_EQ(result.error, "cannot be opened");
  EXPECT_STREQ(LoadResultMessage(result), "Cannot open the selected lib file");
}

// What a record says of its names, kept past the call that hands it over.
struct Said {
  std::string symbol;
  std::string dll;
  bool exportNameMissing = false;
  bool namesWhole = false;
  bool cutShort = false;
  std::string problem;
};

class CSayingSink : public ImportRecordSink {
 public:
  void OnImportRecord(const ImportRecord& record) override {
    said.push_back(Said{std::string(record.symbol), std::string(record.dll),
                        record.exportNameMissing, record.namesWhole, record.cutShort,
                        std::string(record.problem)});
  }
  std::vector<Said> said;
};

// The walk fills one record member after member: a member after one without
// its export-as name and one the file's end cuts short says neither. The
// member table lists the sound member last, after the one the file ends in.
TEST(ReadResult, ARecordSaysOnlyItsOwnMembersFaults) {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("OpenWidget")));
  ShortImport noExportName = Import("#Foo");
  noExportName.nameType = coff::kNameExportAs;  // and no third name
  archive.members.push_back(ImportMember(noExportName));
  archive.members.push_back(ImportMember(Import("CloseWidget")));
  const ArchiveLayout layout = archive.Layout();
  archive.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.members[1]),
                                               static_cast<std::uint32_t>(layout.members[2]),
                                               static_cast<std::uint32_t>(layout.members[0])};
  // Inside "widgets.dll" of CloseWidget.
  archive.truncateAt = layout.ImportName(2) + std::string("CloseWidget").size() + 1 + 3;
  CTempFile file(archive.Build());
  for (const NameReading names : {NameReading::Whole, NameReading::Display}) {
    SCOPED_TRACE(names == NameReading::Whole ? "whole names" : "the display's");
    CByteStream stream;
    ASSERT_TRUE(stream.Open(file.Path()));
    CSayingSink sink;
    EXPECT_TRUE(CImportLibReader::Load(stream, sink, names).Ok());
    ASSERT_EQ(sink.said.size(), 3u);
    EXPECT_TRUE(sink.said[0].exportNameMissing);
    EXPECT_EQ(sink.said[0].problem, kNoExportAsName);
    EXPECT_FALSE(sink.said[0].cutShort);
    EXPECT_EQ(sink.said[1].symbol, "CloseWidget");
    EXPECT_EQ(sink.said[1].dll, "wid");
    EXPECT_FALSE(sink.said[1].exportNameMissing);
    EXPECT_TRUE(sink.said[1].cutShort);
    EXPECT_EQ(sink.said[1].problem, "cut short by the end of the file");
    EXPECT_EQ(sink.said[2].symbol, "OpenWidget");
    EXPECT_EQ(sink.said[2].dll, "widgets.dll");
    EXPECT_FALSE(sink.said[2].exportNameMissing);
    EXPECT_FALSE(sink.said[2].cutShort);
    EXPECT_TRUE(sink.said[2].namesWhole);
    EXPECT_EQ(sink.said[2].problem, "");
  }
}

}  // namespace
