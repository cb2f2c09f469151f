// Members the end of the file cuts short: the dialog's walk lists them from
// the bytes there are and ends well; their records say so, the rest do not.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "import_lib_reader.h"
#include "import_line.h"

namespace {

// A copy of what one record reported, kept so that the test can check it after Load has returned.
struct Listed {
  std::string line;
  bool cutShort = false;
  std::string problem;
};

// Load calls this once for each record it reports, and the records are kept in that order, so
// index 0 is the sound member and index 1 the damaged one.
class CListedSink : public ImportRecordSink {
 public:
  void OnImportRecord(const ImportRecord& record) override {
    Listed listed;
    FormatImportLine(record, listed.line);
    // Copied apart from the text, because a cut does not have to show in the line: a member can
    // have whole names and still be cut short.
    listed.cutShort = record.cutShort;
    listed.problem = record.problem;
    members.push_back(listed);
  }
  std::vector<Listed> members;
};

// The names take their lengths plus one zero byte each: GetVersion and widgets.dll make 11 + 12 =
// 23 bytes after the 20-byte import header, 43 in all.
ShortImport Import(const std::string& name, const std::string& dll = "widgets.dll") {
  ShortImport import;
  import.importName = name;
  import.dllName = dll;
  return import;
}

// OpenWidget, then `last`, with `change` made to the archive.
std::string Library(const ArchiveMember& last,
                    void (*change)(ArchiveBuilder&, const ArchiveLayout&)) {
  // The sound first member shows that damage to the last one leaves its neighbour's record alone.
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("OpenWidget")));
  archive.members.push_back(last);
  // The layout is computed before the change runs, so its positions are those of the undamaged
  // archive. The change is a plain function pointer, so a lambda passed here cannot capture
  // anything.
  change(archive, archive.Layout());
  return archive.Build();
}

// The end of the last member's data, pad byte not included.
std::size_t LastDataEnd(const ArchiveBuilder& archive, const ArchiveLayout& layout) {
  // Index 1 is the last member because Library always adds exactly two. Cutting the file here
  // drops at most the pad byte.
  return layout.MemberData(1) + archive.members[1].data.size();
}

// The third name travels inside dllName behind a zero byte. That zero is appended as a char, since
// a literal converted to a string would end at its first zero. The names come to 5 + 12 + 4 = 21
// bytes.
ShortImport ExportAsImport() {
  ShortImport import = Import("#Foo");
  import.nameType = coff::kNameExportAs;
  import.dllName = std::string("widgets.dll") + '\0' + "Foo";
  return import;
}

ArchiveMember ExportAs() {
  return ImportMember(ExportAsImport());
}

// "#Foo\0widgets.dll\0" and `exportBytes` of "Foo\0" as its SizeOfData, the
// member's Size and the file all ending before that zero byte.
std::string ExportAsWithoutZero(std::uint32_t exportBytes) {
  // Each sizeof counts the literal's zero byte, so this is 5 + 12 + exportBytes: 20 for all of Foo
  // without its zero, 18 for its first letter only.
  ShortImport import = ExportAsImport();
  import.sizeOfData = sizeof "#Foo" + sizeof "widgets.dll" + exportBytes;
  return Library(ImportMember(import), [](ArchiveBuilder& a, const ArchiveLayout& l) {
    // The data is 20 + 21 = 41 bytes, so Size becomes 40 and the file ends at that same byte.
    // Neither the member nor, with at most 3 export bytes, its names reach past the end of the
    // file, so nothing counts as cut short.
    a.members[1].header.size = std::to_string(a.members[1].data.size() - 1);
    a.truncateAt = LastDataEnd(a, l) - 1;
  });
}

TEST(CutShortMember, OnlyWhereTheFileEndsInsideIt) {
  const std::string d600(600, 'd');
  const struct {
    const char* label;
    std::string bytes;
    // Null where the line is not compared.
    const char* lastLine;  // the dialog's line for the last member
    bool cutShort;
    std::string_view problem = "";  // where it is not cut short
  } rows[] = {
      {"a sound library",
       Library(ImportMember(Import("GetVersion")), [](ArchiveBuilder&, const ArchiveLayout&) {}),
       "[code] [name] [0] GetVersion (widgets.dll)", false},
      {"cut inside the DLL name",
       Library(
           ImportMember(Import("GetVersion")),
           [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = LastDataEnd(a, l) - 4; }),
       "[code] [name] [0] GetVersion (widgets.)", true},
      {"cut after the symbol's zero byte",
       Library(ImportMember(Import("GetVersion")),
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 // The sizeof includes the zero byte, so the file ends exactly where the DLL name
                 // would start and that name reads as empty.
                 a.truncateAt = l.ImportName(1) + sizeof "GetVersion";
               }),
       "[code] [name] [0] GetVersion ()", true},
      // 43 bytes of data: a pad byte follows them.
      {"only the pad byte lost",
       Library(ImportMember(Import("GetVersion")),
               [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = LastDataEnd(a, l); }),
       "[code] [name] [0] GetVersion (widgets.dll)", false},
      {"its Size past the end of the file, its names whole",
       Library(ImportMember(Import("GetVersion")),
               [](ArchiveBuilder& a, const ArchiveLayout&) { a.members[1].header.size = "99999"; }),
       "[code] [name] [0] GetVersion (widgets.dll)", true},
      {"its SizeOfData past the end of the file, its names whole",
       Library(ImportMember([] {
                 // The names really take 23 bytes, so only the count in the import header reaches
                 // past the end.
                 ShortImport import = Import("GetVersion");
                 import.sizeOfData = 400;
                 return import;
               }()),
               [](ArchiveBuilder&, const ArchiveLayout&) {}),
       "[code] [name] [0] GetVersion (widgets.dll)", true},
      {"its sizes small, the file cut inside its DLL name",
       Library(ImportMember([] {
                 ShortImport import = Import("GetVersion");
                 import.sizeOfData = 0;
                 return import;
               }()),
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 // A Size of 20 covers the import header alone, and SizeOfData is 0, so neither
                 // size reaches the cut. Only a name that runs into the end of the file can reveal
                 // it.
                 a.members[1].header.size = "20";
                 a.truncateAt = LastDataEnd(a, l) - 4;
               }),
       "[code] [name] [0] GetVersion (widgets.)", true},
      {"its sizes small, the file cut right after the symbol's zero byte",
       Library(ImportMember([] {
                 ShortImport import = Import("GetVersion");
                 import.sizeOfData = 0;
                 return import;
               }()),
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 a.members[1].header.size = "20";
                 a.truncateAt = l.ImportName(1) + sizeof "GetVersion";
               }),
       "[code] [name] [0] GetVersion ()", true},
      {"an export-as import cut before its export name",
       Library(ExportAs(), [](ArchiveBuilder& a,
                              const ArchiveLayout& l) { a.truncateAt = LastDataEnd(a, l) - 4; }),
       "[code] [???] [0] #Foo (widgets.dll)", true},
      // An export-as name counts within its names' size: there it is whole or
      // missing, never cut short by the end of the file.
      {"an export-as name without its zero byte, where its names and the file end",
       ExportAsWithoutZero(3), "[code] [???] [0] #Foo (widgets.dll)", false, kNoExportAsName},
      {"an export-as name its names' size cuts, the file ending inside its rest",
       ExportAsWithoutZero(1), "[code] [???] [0] #Foo (widgets.dll)", false, kNoExportAsName},
      {"a 600-byte DLL name cut past the 500 bytes a line shows",
       Library(ImportMember(Import("GetVersion", d600)),
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 // This leaves 601 - 50 = 551 bytes of the DLL name, so a reading that keeps only
                 // 500 must still notice the missing end.
                 a.truncateAt = LastDataEnd(a, l) - 50;
               }),
       nullptr, true},
      {"an object member cut inside",
       Library(ObjectMember(std::string("\x64\x86\x01\0", 4) + std::string(200, 'x')),
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 // The member has 4 + 200 bytes of data, of which 104 remain.
                 a.truncateAt = LastDataEnd(a, l) - 100;
               }),
       nullptr, true},
  };
  for (const auto& row : rows) {
    // Whether a member is cut short must not depend on how much of its names is kept, so both
    // readings share one expectation.
    for (NameReading reading : {NameReading::Whole, NameReading::Display}) {
      SCOPED_TRACE(std::string(row.label) +
                   (reading == NameReading::Whole ? ", whole names" : ", names as lines show"));
      CTempFile file(row.bytes);
      CByteStream stream;
      ASSERT_TRUE(stream.Open(file.Path()));
      CListedSink sink;
      // A cut member is reported in its own record; the load as a whole still succeeds.
      ASSERT_TRUE(CImportLibReader::Load(stream, sink, reading).Ok());
      // Fatal, because the checks below index both members. It also shows that the damaged member
      // is still listed.
      ASSERT_EQ(sink.members.size(), 2u);
      EXPECT_FALSE(sink.members[0].cutShort);
      EXPECT_EQ(sink.members[0].problem, "");
      if (row.lastLine) {
        EXPECT_EQ(sink.members[1].line, row.lastLine);
      }
      EXPECT_EQ(sink.members[1].cutShort, row.cutShort);
      // The row's own problem text counts only where the member is not cut short; otherwise the
      // fixed message is expected.
      EXPECT_EQ(sink.members[1].problem,
                row.cutShort ? "cut short by the end of the file" : row.problem);
    }
  }
}

}  // namespace
