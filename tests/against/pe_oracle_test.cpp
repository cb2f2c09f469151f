// The export reader against an independent reader of the same DLLs: for
// every DLL that make_dlls.py lists (the crafted ones, and Wine's, all of them
// or a handful), the same machine and the same exports, each with its
// ordinal, name, and address or forwarder (see make_dlls.py, run by ctest
// before this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "fixture_table.h"
#include "pe_exports.h"

#ifndef QUENLARK_AGAINST_DLLS_DIR
#error "QUENLARK_AGAINST_DLLS_DIR names the folder the fixture script writes"
#endif

namespace {

// A record as the fixture writes one: "export ORDINAL NAME ADDRESS" or
// "forward ORDINAL NAME TEXT", names and texts in hex.
std::string Line(const ExportRecord& record) {
  char address[16];
  std::snprintf(address, sizeof address, "%x", record.address);
  const std::string ordinalAndName =
      std::to_string(record.ordinal) + " " + TableHex(record.name) + " ";
  if (record.forwarded) return "forward " + ordinalAndName + TableHex(record.forwarder);
  return "export " + ordinalAndName + address;
}

class CLineSink : public ExportRecordSink {
 public:
  explicit CLineSink(std::vector<std::string>& lines) : m_lines(lines) {}
  void OnExportRecord(const ExportRecord& record) override { m_lines.push_back(Line(record)); }

 private:
  std::vector<std::string>& m_lines;
};

// Records come in name-table order, then by ordinal; the oracles list by
// ordinal. Compared as sorted lists, so a record too many or too few counts.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(PeOracle, EveryDllAgrees) {
  // "dll PATH MACHINE ORACLE", then the DLL's records.
  const std::vector<TableEntry> dlls =
      ReadTable(std::string(QUENLARK_AGAINST_DLLS_DIR) + "/exports.txt", "dll");
  ASSERT_FALSE(dlls.empty()) << "no DLLs in the fixture's exports.txt";
  // As quenlark-dump reads DLLs: in blocks, never whole (Wine's reach 26 MB).
  CByteStream stream(0);
  for (const TableEntry& dll : dlls) {
    ASSERT_EQ(dll.fields.size(), 2u) << dll.path;
    SCOPED_TRACE(dll.path + " (as " + dll.fields[1] + " reads it)");
    ASSERT_TRUE(stream.Open(HostPath(dll.path).c_str()));
    std::vector<std::string> lines;
    CLineSink sink(lines);
    const PeLoadResult result = CPeExportReader::Load(stream, sink);
    stream.Close();
    EXPECT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.image.machine, std::stoul(dll.fields[0], nullptr, 16));
    EXPECT_EQ(Sorted(lines), Sorted(dll.lines));
  }
}

}  // namespace
