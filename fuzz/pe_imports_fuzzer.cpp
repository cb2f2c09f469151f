// libFuzzer target for the import reader: every input is written to a file
// and read with CPeImportReader::Load twice, from a stream that holds the file
// whole and from one that reads it a block at a time, and what comes out is
// checked: the same records and outcome both ways; each record a PE import by
// name or by ordinal (no name then) of the image's machine, counted from 0,
// the import table's before the delay-import table's, its lookup entry inside
// the file; the counts of DLLs and records as the records show them; no more
// records and text than the file's bytes allow; an outcome whose words say
// what and where. Any breach aborts the run, so libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "coff_format.h"
#include "pe_imports.h"
#include "read_both_ways.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pe_imports_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

struct Kept {
  ImportRecord fields;  // its views cleared
  std::string symbol;
  std::string dll;

  bool operator==(const Kept& other) const {
    const ImportRecord& a = fields;
    const ImportRecord& b = other.fields;
    return symbol == other.symbol && dll == other.dll && a.index == b.index &&
           a.offset == b.offset && a.kind == b.kind && a.machine == b.machine && a.type == b.type &&
           a.nameType == b.nameType && a.ordinalOrHint == b.ordinalOrHint && a.format == b.format &&
           a.table == b.table && a.timeDateStamp == b.timeDateStamp;
  }
};

class CKeepingSink : public ImportRecordSink {
 public:
  __attribute__((no_sanitize("coverage"))) void OnImportRecord(
      const ImportRecord& record) override {
    Kept kept{record, std::string(record.symbol), std::string(record.dll)};
    kept.fields.symbol = kept.fields.dll = std::string_view();
    m_records.push_back(std::move(kept));
  }
  std::vector<Kept> m_records;
};

PeImportResult Read(CByteStream& stream, std::vector<Kept>& records) {
  CKeepingSink sink;
  const PeImportResult result = CPeImportReader::Load(stream, sink);
  records = std::move(sink.m_records);
  return result;
}

__attribute__((no_sanitize("coverage"))) void CheckOutcome(const PeImportResult& result) {
  if (result.Ok() != result.error.empty()) Fail("an outcome and its words disagree", result.error);
  if (result.outcome == PeImportResult::Damaged &&
      result.error.find(" (at byte ") == std::string::npos)
    Fail("damage that does not say where", result.error);
  if (result.outcome == PeImportResult::NotOfFormat &&
      result.error.rfind("not a PE image: ", 0) != 0)
    Fail("not PE, in other words", result.error);
}

__attribute__((no_sanitize("coverage"))) void Check(const PeImportResult& result,
                                                    const std::vector<Kept>& records,
                                                    std::size_t size) {
  CheckOutcome(result);
  const PeImportImage& image = result.image;
  const std::size_t entrySize = image.pe32Plus ? 8 : 4;
  std::uint64_t text = 0;
  bool delay = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ImportRecord& record = records[i].fields;
    const std::string& name = records[i].symbol;
    if (record.format != LibraryFormat::Pe || record.kind != MemberKind::Import ||
        record.type != coff::kImportCode)
      Fail("not a PE image's import", std::to_string(i));
    if (record.nameType != coff::kName && record.nameType != coff::kNameOrdinal)
      Fail("a name type of neither kind", std::to_string(record.nameType));
    if (record.nameType == coff::kNameOrdinal && !name.empty())
      Fail("an ordinal with a name", name);
    if (record.machine != image.machine) Fail("another machine", std::to_string(record.machine));
    if (record.index != i) Fail("records not counted from 0", std::to_string(record.index));
    if (record.offset + entrySize > size) Fail("a lookup entry past the file", std::to_string(i));
    const bool isDelay = record.table == PeImportTable::DelayImport;
    if (delay && !isDelay) Fail("an import after the delay imports", std::to_string(i));
    if (isDelay && !image.hasDelayImports) Fail("a delay import with no directory", "");
    if (!isDelay && !image.hasImports) Fail("an import with no directory", "");
    delay = isDelay;
    if (record.nameType == coff::kName) text += name.size() + 1;
    if (i == 0 || records[i - 1].dll != records[i].dll) text += records[i].dll.size() + 1;
  }
  if (image.importCount != records.size())
    Fail("a count of records other than the records'", std::to_string(image.importCount));
  // Every record takes an entry of the lookup tables, all of which the file's
  // bytes bound; the texts likewise.
  if (records.size() * entrySize > size) Fail("more records than the file holds entries", "");
  if (text > size) Fail("more text than the file holds", std::to_string(text));
  if (result.Ok() && image.importCount > 0 && image.dllCount + image.delayDllCount == 0)
    Fail("records of no DLL", "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("pe-imports-fuzz", ".exe"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (!CFuzzInputFile::Write(input, size, size))
    Fail("cannot write the input file", CFuzzInputFile::Path());
  std::vector<Kept> records;
  Check(ReadInputBothWays<PeImportResult>(Read, records, Fail), records, size);
  return 0;
}
