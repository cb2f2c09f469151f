// The export reader against an independent reader of the same DLLs: for
// every DLL that make_dlls.py lists (the crafted ones, and Wine's, all of them
// or a handful), the same machine and the same exports, each with its
// ordinal, name, and address or forwarder (see make_dlls.py, run by ctest
// before this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "pe_exports.h"

#ifndef QUENLARK_AGAINST_DLLS_DIR
#error "QUENLARK_AGAINST_DLLS_DIR names the folder the fixture script writes"
#endif

namespace {

// The fixture writes Linux paths; under Wine the same folders are on drive Z:.
std::string HostPath(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

std::string Hex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xf];
  }
  return hex;
}

// A record as the fixture writes one: "export ORDINAL NAME ADDRESS" or
// "forward ORDINAL NAME TEXT", names and texts in hex.
std::string Line(const ExportRecord& record) {
  char address[16];
  std::snprintf(address, sizeof address, "%x", record.address);
  const std::string ordinalAndName = std::to_string(record.ordinal) + " " + Hex(record.name) + " ";
  if (record.forwarded) return "forward " + ordinalAndName + Hex(record.forwarder);
  return "export " + ordinalAndName + address;
}

class CLineSink : public ExportRecordSink {
 public:
  explicit CLineSink(std::vector<std::string>& lines) : m_lines(lines) {}
  void OnExportRecord(const ExportRecord& record) override { m_lines.push_back(Line(record)); }

 private:
  std::vector<std::string>& m_lines;
};

struct ExpectedDll {
  std::string path;
  unsigned machine = 0;
  std::string oracle;
  std::vector<std::string> lines;
};

std::vector<ExpectedDll> ReadExpected() {
  std::ifstream in(std::string(QUENLARK_AGAINST_DLLS_DIR) + "/exports.txt");
  std::vector<ExpectedDll> dlls;
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "dll ") == 0) {
      std::istringstream fields(line.substr(4));
      ExpectedDll dll;
      fields >> dll.path >> std::hex >> dll.machine >> dll.oracle;
      dlls.push_back(dll);
    } else if (!dlls.empty()) {
      dlls.back().lines.push_back(line);
    }
  }
  return dlls;
}

// Records come in name-table order, then by ordinal; the oracles list by
// ordinal. Compared as sorted lists, so a record too many or too few counts.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(PeOracle, EveryDllAgrees) {
  const std::vector<ExpectedDll> dlls = ReadExpected();
  ASSERT_FALSE(dlls.empty()) << "no DLLs in the fixture's exports.txt";
  // As quenlark-dump reads DLLs: in blocks, never whole (Wine's reach 26 MB).
  CByteStream stream(0);
  for (const ExpectedDll& dll : dlls) {
    SCOPED_TRACE(dll.path + " (as " + dll.oracle + " reads it)");
    ASSERT_TRUE(stream.Open(HostPath(dll.path).c_str()));
    std::vector<std::string> lines;
    CLineSink sink(lines);
    const PeLoadResult result = CPeExportReader::Load(stream, sink);
    stream.Close();
    EXPECT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.image.machine, dll.machine);
    EXPECT_EQ(Sorted(lines), Sorted(dll.lines));
  }
}

}  // namespace
