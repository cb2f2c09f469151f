// bench_pe_imports [--whole] FILE...: lists every import and delay import of
// each PE image, one display line per record after a "File: PATH" line, as
// the import reader hands them over; a damaged image's words after its
// records. Reads each file in blocks unless --whole (files up to 1 MiB read
// whole when opened, the stream's default). For pe_imports_bench.py, against
// llvm-readobj-19 --coff-imports over the same files.
#include <cstdio>
#include <cstring>
#include <string>

#include "byte_stream.h"
#include "import_line.h"
#include "pe_imports.h"

namespace {

class CLineSink : public ImportRecordSink {
 public:
  explicit CLineSink(std::string& out) : m_out(out) {}
  void OnImportRecord(const ImportRecord& record) override {
    AppendImportLine(record, m_out);
    m_out += '\n';
  }

 private:
  std::string& m_out;
};

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool whole = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
  if (whole) ++first;
  CByteStream stream(whole ? CByteStream::kWholeFileLimit : 0);
  std::string out;
  int status = 0;
  for (int i = first; i < argc; ++i) {
    out.append("File: ").append(argv[i]) += '\n';
    if (!stream.Open(argv[i])) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      status = 1;
      continue;
    }
    CLineSink sink(out);
    const PeImportResult result = CPeImportReader::Load(stream, sink);
    stream.Close();
    if (!result.Ok()) {
      out.append("error: ").append(result.error) += '\n';
      status = 1;
    }
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}
