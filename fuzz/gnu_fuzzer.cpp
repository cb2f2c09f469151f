// libFuzzer target for the GNU archive reader: every input is written to a
// file and read with CGnuArchiveReader::Load, and what comes out is checked:
// records in archive order inside the file, each an import of a GNU archive
// whose line has the dialog's shape, a problem only where the DLL is left
// empty or the export-as name is missing, and an outcome whose words say where. Any breach aborts
// the run, so libFuzzer keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_stream.h"
#include "gnu_archive.h"
#include "import_line.h"
#include "input_file.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "gnu_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

class CCheckingSink : public ImportRecordSink {
 public:
  explicit CCheckingSink(std::size_t fileSize) : m_fileSize(fileSize) {}

  __attribute__((no_sanitize("coverage"))) void OnImportRecord(
      const ImportRecord& record) override {
    FormatImportLine(record, m_line);
    if (m_line.size() > kMaxLineChars) Fail("line too long", m_line);
    if (m_line.find('\0') != std::string::npos) Fail("zero byte in a line", m_line);
    if (record.format != LibraryFormat::Gnu) Fail("not a GNU record", m_line);
    if (record.kind != MemberKind::Import) Fail("an object listed", m_line);
    if (record.offset + coff::kMemberHeaderSize > m_fileSize)
      Fail("a record outside the file", m_line);
    if (m_count > 0 && (record.offset <= m_lastOffset || record.index <= m_lastIndex))
      Fail("records out of archive order", m_line);
    if (!record.problem.empty() && !record.dll.empty() && !record.exportNameMissing)
      Fail("a problem with a DLL", m_line);
    if (record.exportNameMissing && record.problem.empty())
      Fail("a missing name unexplained", m_line);
    if (record.symbol.size() > kMaxWholeNameChars || record.dll.size() > kMaxWholeNameChars ||
        record.exportName.size() > kMaxWholeNameChars) {
      Fail("a name past 64 KiB", m_line);
    }
    m_lastOffset = record.offset;
    m_lastIndex = record.index;
    ++m_count;
    if (!record.problem.empty()) ++m_problems;
  }

  std::uint32_t Problems() const { return m_problems; }

 private:
  std::size_t m_fileSize;
  std::string m_line;
  std::uint64_t m_lastOffset = 0;
  std::uint32_t m_lastIndex = 0;
  std::uint32_t m_count = 0;
  std::uint32_t m_problems = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("gnu-fuzz", ".a"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (!CFuzzInputFile::Write(input, size, size))
    Fail("cannot write the input file", CFuzzInputFile::Path());
  CByteStream stream;
  if (!stream.Open(CFuzzInputFile::Path().c_str()))
    Fail("cannot open the input file", CFuzzInputFile::Path());
  CCheckingSink sink(size);
  const GnuLoadResult result = CGnuArchiveReader::Load(stream, sink);
  if (result.problems != sink.Problems())
    Fail("problems miscounted",
         std::to_string(result.problems) + " vs " + std::to_string(sink.Problems()));
  if (result.Ok() != result.error.empty()) Fail("an outcome and its words disagree", result.error);
  if (result.error.rfind(result.place, 0) != 0)
    Fail("words that do not begin with their place", result.place + " / " + result.error);
  if (result.outcome == GnuLoadResult::Damaged &&
      result.error.find("at byte ") == std::string::npos)
    Fail("an error that does not say where", result.error);
  return 0;
}
