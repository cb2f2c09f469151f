// bench_pe_imports [--whole] [--floor] [-j N] FILE...: lists every import and delay
// import of each PE image, one display line per record after a "File: PATH"
// line, as the import reader hands them over; a damaged image's words after
// its records. Reads each file in blocks unless --whole (files up to 1 MiB
// read whole when opened, the stream's default). With -j N, N threads take
// the files in turn, each with its own stream, as quenlark-dump's jobs do; the
// listing is written in the order of the files all the same. For
// pe_imports_bench.py, against llvm-readobj-19 --coff-imports over the same
// files. With --floor it only opens each file, reads its DOS header through
// the stream (the stream's first fill) and closes it: the least that reading
// the files through the project's stream costs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

bool Touch(CByteStream& stream, const char* path, std::string& out) {
  if (!stream.Open(path)) return false;
  unsigned char dos[64];
  out.append(stream.Read(dos, sizeof dos) == sizeof dos ? "" : "short\n");
  stream.Close();
  return true;
}

// One file's listing into `out`; false when it is not read whole.
bool List(CByteStream& stream, const char* path, std::string& out) {
  out.append("File: ").append(path) += '\n';
  if (!stream.Open(path)) {
    out.append("error: cannot be read\n");
    return false;
  }
  CLineSink sink(out);
  const PeImportResult result = CPeImportReader::Load(stream, sink);
  stream.Close();
  if (result.Ok()) return true;
  out.append("error: ").append(result.error) += '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  bool floor = false;
  unsigned jobs = 1;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--whole") == 0)
      whole = true;
    else if (std::strcmp(argv[first], "--floor") == 0)
      floor = true;
    else if (std::strcmp(argv[first], "-j") == 0 && first + 1 < argc)
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++first])));
    else
      break;
  }
  const std::size_t count = static_cast<std::size_t>(argc - first);
  std::vector<std::string> listings(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    CByteStream stream(whole ? CByteStream::kWholeFileLimit : 0);
    for (std::size_t i; (i = next++) < count;)
      if (!(floor ? Touch : List)(stream, argv[first + static_cast<int>(i)], listings[i]))
        failed = true;
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  for (const std::string& listing : listings)
    std::fwrite(listing.data(), 1, listing.size(), stdout);
  return failed ? 1 : 0;
}
