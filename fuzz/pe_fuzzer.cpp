// libFuzzer target for the export reader: every input is written to a file
// and read with CPeExportReader::Load twice, from a stream that holds the file
// whole and from one that reads it a block at a time, and what comes out is
// checked: the same records and outcome both ways; ordinals within the
// directory's range; the names first, then ordinals without a name in rising
// order; no more text than the file holds; an outcome whose words say what
// and where. Any breach aborts the run, so libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "pe_exports.h"
#include "read_both_ways.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pe_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

struct Kept {
  std::uint32_t ordinal;
  std::uint32_t address;
  std::string name;
  bool forwarded;
  std::string forwarder;

  bool operator==(const Kept& other) const {
    return ordinal == other.ordinal && address == other.address && name == other.name &&
           forwarded == other.forwarded && forwarder == other.forwarder;
  }
};

class CKeepingSink : public ExportRecordSink {
 public:
  __attribute__((no_sanitize("coverage"))) void OnExportRecord(
      const ExportRecord& record) override {
    m_records.push_back({record.ordinal, record.address, std::string(record.name), record.forwarded,
                         std::string(record.forwarder)});
  }
  std::vector<Kept> m_records;
};

PeLoadResult Read(CByteStream& stream, std::vector<Kept>& records) {
  CKeepingSink sink;
  const PeLoadResult result = CPeExportReader::Load(stream, sink);
  records = std::move(sink.m_records);
  return result;
}

__attribute__((no_sanitize("coverage"))) void Check(const PeLoadResult& result,
                                                    const std::vector<Kept>& records,
                                                    std::size_t size) {
  if (result.Ok() != result.error.empty()) Fail("an outcome and its words disagree", result.error);
  if (result.error.rfind(result.place, 0) != 0)
    Fail("words that do not begin with their place", result.place + " / " + result.error);
  if (result.outcome == PeLoadResult::Damaged &&
      result.error.find(" (at byte ") == std::string::npos)
    Fail("damage that does not say where", result.error);
  if (result.outcome == ReadResult::NotOfFormat && result.error.rfind("not a PE image: ", 0) != 0)
    Fail("not PE, in other words", result.error);
  if (!records.empty() && !result.image.hasExports) Fail("records with no directory", "");
  const PeImage& image = result.image;
  std::uint64_t text = image.dllName.size() + 1;
  // One record per entry of the name table first (a name may be empty), then
  // the ordinals no name is bound to, in rising order.
  std::vector<std::uint32_t> namedOrdinals;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Kept& record = records[i];
    const std::uint64_t index = std::uint64_t{record.ordinal} - image.ordinalBase;
    if (record.ordinal < image.ordinalBase || index >= image.addressCount)
      Fail("an ordinal outside the directory's range", std::to_string(record.ordinal));
    if (!record.forwarded && !record.forwarder.empty())
      Fail("a forwarder's text without the mark", record.forwarder);
    if (i < image.nameCount) {
      namedOrdinals.push_back(record.ordinal);
    } else {
      if (!record.name.empty()) Fail("a name after the name table's", record.name);
      if (record.address == 0) Fail("a gap handed over", std::to_string(record.ordinal));
      if (i > image.nameCount && record.ordinal <= records[i - 1].ordinal)
        Fail("ordinals without a name out of order", std::to_string(record.ordinal));
      for (const std::uint32_t named : namedOrdinals)
        if (named == record.ordinal) Fail("an ordinal with a name given again", record.name);
    }
    text += record.name.size() + 1 + (record.forwarded ? record.forwarder.size() + 1 : 0);
  }
  if (records.size() > std::uint64_t{image.nameCount} + image.addressCount)
    Fail("more records than the tables hold", std::to_string(records.size()));
  if (text > size + 1) Fail("more text than the file holds", std::to_string(text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("pe-fuzz", ".dll"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (!CFuzzInputFile::Write(input, size, size))
    Fail("cannot write the input file", CFuzzInputFile::Path());
  std::vector<Kept> records;
  Check(ReadInputBothWays<PeLoadResult>(Read, records, Fail), records, size);
  return 0;
}
