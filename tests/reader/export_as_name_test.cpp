// The name an export-as import (name type 4) exports is the third name of its
// data: both readers take it only where it ends within the SizeOfData bytes
// the import header gives the names, and never from the bytes after them (the
// next member's header). Without it the record has no import name, and says
// why; the display line stays the dialog's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "gnu_archive.h"
#include "gnu_archive_builder.h"
#include "import_lib_reader.h"
#include "import_line.h"

namespace {

const std::string kNoExportAsName =
    "no export-as name: the names its import header counts end before a third one";

// What a test reads of the first record, copied: the views dangle after the call.
struct FirstRecord {
  bool seen = false;
  std::string line;
  std::string exportName;
  std::optional<std::string> importName;
  std::string problem;
  bool namesWhole = false;
};

class CFirstRecordSink : public ImportRecordSink {
 public:
  explicit CFirstRecordSink(FirstRecord& first) : m_first(first) {}
  void OnImportRecord(const ImportRecord& record) override {
    if (m_first.seen) return;
    m_first.seen = true;
    FormatImportLine(record, m_first.line);
    m_first.exportName = record.exportName;
    std::string_view importName;
    if (ImportNameOf(record, importName)) m_first.importName = std::string(importName);
    m_first.problem = record.problem;
    m_first.namesWhole = record.namesWhole;
  }

 private:
  FirstRecord& m_first;
};

// An export-as import of symbol "x" from "b.dll", its data `names` and its
// SizeOfData `sizeOfData`.
ShortImport ExportAs(const std::string& names, std::uint32_t sizeOfData) {
  ShortImport import;
  import.nameType = 4;
  import.importName = names;  // written as given
  import.importNameEnds = false;
  import.dllName.clear();
  import.dllNameEnds = false;
  import.sizeOfData = sizeOfData;
  return import;
}

// The member, then another one whose header the walk must not read as a name.
std::string MicrosoftLibrary(const ShortImport& import) {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(import));
  ShortImport next;
  next.dllName = "x.dll";
  archive.members.push_back(ImportMember(next));
  archive.members.back().header.name = "x.dll/";
  return archive.Build();
}

std::string GnuLibrary(const ShortImport& import) {
  GnuArchiveBuilder archive;
  archive.members.push_back({"b.dll", std::nullopt, import.Bytes(), {}, {}});
  ShortImport next;
  next.dllName = "x.dll";
  archive.members.push_back({"x.dll", std::nullopt, next.Bytes(), {}, {}});
  archive.mapEntries = std::vector<GnuMapEntry>{{"__imp_x", 0, {}}, {"__imp_OpenWidget", 1, {}}};
  return archive.Build();
}

FirstRecord ReadFirst(const std::string& bytes, bool gnu, NameReading names) {
  CTempFile file(bytes);
  CByteStream stream;
  FirstRecord first;
  if (!stream.Open(file.Path())) {
    ADD_FAILURE() << "cannot open the temporary file";
    return first;
  }
  CFirstRecordSink sink(first);
  if (gnu) {
    GnuReadOptions options;
    options.names = names;
    const GnuLoadResult result = CGnuArchiveReader::Load(stream, sink, options);
    EXPECT_TRUE(result.Ok()) << result.error;
  } else {
    EXPECT_TRUE(CImportLibReader::Load(stream, sink, names).Ok());
  }
  return first;
}

TEST(ExportAsName, OnlyWithinTheNamesTheHeaderCounts) {
  const std::string long600(600, 'e');
  const std::string line = "[code] [???] [0] x (b.dll)";
  const struct {
    const char* label;
    std::string names;  // the member's data after its import header
    std::uint32_t sizeOfData;
    std::optional<std::string> exportName;  // none: missing
    bool whole;
  } cases[] = {
      {"a third name within SizeOfData", std::string("x\0b.dll\0ex\0", 11), 11, "ex", true},
      {"SizeOfData ends after the DLL name", std::string("x\0b.dll\0", 8), 8, std::nullopt, false},
      {"the third name runs past SizeOfData", std::string("x\0b.dll\0exported\0", 17), 12,
       std::nullopt, false},
      {"SizeOfData ends inside the DLL name", std::string("x\0b.dll\0", 8), 4, std::nullopt, false},
      {"an empty third name", std::string("x\0b.dll\0\0", 9), 9, "", true},
      {"a 600-byte third name within SizeOfData", std::string("x\0b.dll\0", 8) + long600 + '\0',
       609, long600, true},
      {"a 600-byte third name that SizeOfData cuts", std::string("x\0b.dll\0", 8) + long600 + '\0',
       308, std::nullopt, false},
  };
  for (const auto& row : cases) {
    for (const bool gnu : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (gnu ? ", GNU archive" : ", Microsoft library"));
      const ShortImport import = ExportAs(row.names, row.sizeOfData);
      const std::string bytes = gnu ? GnuLibrary(import) : MicrosoftLibrary(import);
      const FirstRecord first = ReadFirst(bytes, gnu, NameReading::Whole);
      ASSERT_TRUE(first.seen);
      EXPECT_EQ(first.line, line);
      EXPECT_EQ(first.importName, row.exportName);
      EXPECT_EQ(first.exportName, row.exportName.value_or(""));
      EXPECT_EQ(first.problem, row.exportName ? "" : kNoExportAsName);
      EXPECT_EQ(first.namesWhole, row.whole);
    }
  }
}

TEST(ExportAsName, AsTheLineShowsNames) {
  // Read for the display, a name is cut at 500 bytes; one that does not end
  // within SizeOfData is missing all the same.
  const std::string long600(600, 'e');
  const std::string within = std::string("x\0b.dll\0", 8) + long600 + '\0';
  for (const bool gnu : {false, true}) {
    SCOPED_TRACE(gnu ? "GNU archive" : "Microsoft library");
    ShortImport import = ExportAs(within, 609);
    FirstRecord first =
        ReadFirst(gnu ? GnuLibrary(import) : MicrosoftLibrary(import), gnu, NameReading::Display);
    EXPECT_EQ(first.exportName, long600.substr(0, 500));
    EXPECT_EQ(first.problem, "");
    import.sizeOfData = 308;
    first =
        ReadFirst(gnu ? GnuLibrary(import) : MicrosoftLibrary(import), gnu, NameReading::Display);
    EXPECT_EQ(first.importName, std::nullopt);
    EXPECT_EQ(first.problem, kNoExportAsName);
    // A fuzz finding: a symbol past the 500 bytes a line shows and past
    // SizeOfData, whose 500 bytes and the DLL name add up to SizeOfData. The
    // export-as name is missing: the names are not whole all the same.
    const ShortImport past =
        ExportAs(std::string(1081, 's') + '\0' + "_IMG_Quit" + '\0' + "e.dll" + '\0', 512);
    first = ReadFirst(gnu ? GnuLibrary(past) : MicrosoftLibrary(past), gnu, NameReading::Display);
    EXPECT_EQ(first.problem, kNoExportAsName);
    EXPECT_FALSE(first.namesWhole);
  }
}

}  // namespace
