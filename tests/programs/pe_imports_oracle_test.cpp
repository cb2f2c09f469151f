// The import reader against an independent reader of the same files: for
// every file that make_programs.py lists (the fixture built with LLVM 19, and
// Wine's PE files, all of them or a handful), the same machine and the same
// imports and delay imports in the same order, each with its DLL, its name or
// none, and its hint or ordinal (see make_programs.py, run by ctest before
// this program). Then the fixture's imports as its sources declare them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "fixture_table.h"
#include "import_line.h"
#include "pe_imports.h"

#ifndef QUENLARK_PROGRAMS_DIR
#error "QUENLARK_PROGRAMS_DIR names the folder the fixture script writes"
#endif

namespace {

// A record as the fixture writes one: "import DLL NAME NUMBER", in hex but
// the number.
class COracleSink : public ImportRecordSink {
 public:
  explicit COracleSink(std::vector<std::string>& lines) : m_lines(lines) {}
  void OnImportRecord(const ImportRecord& record) override {
    m_lines.push_back(
        std::string(record.table == PeImportTable::DelayImport ? "delay " : "import ") +
        TableHex(record.dll) + " " + TableHex(record.symbol) + " " +
        std::to_string(record.ordinalOrHint));
  }

 private:
  std::vector<std::string>& m_lines;
};

class CLineSink : public ImportRecordSink {
 public:
  explicit CLineSink(std::vector<std::string>& lines) : m_lines(lines) {}
  void OnImportRecord(const ImportRecord& record) override {
    std::string line;
    FormatImportLine(record, line);
    m_lines.push_back(line);
  }

 private:
  std::vector<std::string>& m_lines;
};

TEST(PeImportsOracle, EveryFileAgrees) {
  // "file PATH MACHINE", then the file's records.
  const std::vector<TableEntry> files =
      ReadTable(std::string(QUENLARK_PROGRAMS_DIR) + "/imports.txt", "file");
  ASSERT_FALSE(files.empty()) << "no files in the fixture's imports.txt";
  // As quenlark-dump reads DLLs: in blocks, never whole.
  CByteStream stream(0);
  for (const TableEntry& file : files) {
    ASSERT_EQ(file.fields.size(), 1u) << file.path;
    SCOPED_TRACE(file.path);
    ASSERT_TRUE(stream.Open(HostPath(file.path).c_str()));
    std::vector<std::string> lines;
    COracleSink sink(lines);
    const PeImportResult result = CPeImportReader::Load(stream, sink);
    stream.Close();
    EXPECT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.image.machine, std::stoul(file.fields[0], nullptr, 16));
    EXPECT_EQ(lines, file.lines);
  }
}

// The fixture's imports as its .def files and hello.c declare them: by name
// with the .def's ordinal as the hint, by ordinal for the NONAME exports,
// gadgets.dll's in the delay-import table (lld-link gives a delay import's
// hint as 0); lld-link orders a DLL's names alphabetically, the ordinals after.
TEST(PeImportsOracle, FixtureByLlvm) {
  const std::vector<std::string> expected = {
      "[import] [name] [2] CloseWidget (widgets.dll)",
      "[import] [name] [1] OpenWidget (widgets.dll)",
      "[import] [ordinal] [7]  (widgets.dll)",
      "[delay] [ordinal] [9]  (gadgets.dll)",
      "[delay] [name] [0] MakeGadget (gadgets.dll)",
  };
  struct Program {
    const char* folder;
    std::uint16_t machine;
    bool pe32Plus;
  };
  const Program programs[] = {
      {"x86-64", 0x8664, true}, {"i386", 0x14c, false}, {"arm64", 0xaa64, true}};
  CByteStream stream;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.folder);
    const std::string path =
        std::string(QUENLARK_PROGRAMS_DIR) + "/fixtures/" + program.folder + "/hello.exe";
    ASSERT_TRUE(stream.Open(HostPath(path).c_str()));
    std::vector<std::string> lines;
    CLineSink sink(lines);
    const PeImportResult result = CPeImportReader::Load(stream, sink);
    stream.Close();
    EXPECT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.image.machine, program.machine);
    EXPECT_EQ(result.image.pe32Plus, program.pe32Plus);
    EXPECT_EQ(result.image.dllCount, 1u);
    EXPECT_EQ(result.image.delayDllCount, 1u);
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
