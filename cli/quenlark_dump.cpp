// quenlark-dump LIBFILE: prints the lines the dialog would show for LIBFILE, in
// member-table order, one per line, their bytes unchanged.
#include <cstdio>
#include <cstring>
#include <string>

#include "import_lib_reader.h"
#include "import_line.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char kUsage[] = "usage: quenlark-dump LIBFILE\n";
const char kHelp[] =
    "usage: quenlark-dump LIBFILE\n"
    "\n"
    "Lists what a Windows import library declares: one line per archive member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. On a damaged library the lines read before the damage\n"
    "are printed and the reason is the last line on standard error.\n"
    "\n"
    "Exit status: 0 listed, 1 the library could not be read, 2 usage error.\n";

// Collects lines and hands stdout a large block at a time: one stdio call per
// line cost more than the decoding of its member.
class CStdoutSink : public ImportLineSink {
 public:
  CStdoutSink() { m_pending.reserve(kBlockSize + kMaxLineChars + 1); }

  void OnImportLine(const std::string& line) override {
    m_pending += line;
    m_pending += '\n';
    if (m_pending.size() >= kBlockSize) Flush();
  }

  void Flush() {
    std::fwrite(m_pending.data(), 1, m_pending.size(), stdout);
    m_pending.clear();
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::string m_pending;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in "\n" on every platform, and names pass through byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // One path; anything that looks like an option other than help is a mistake.
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CStdoutSink sink;
  const LoadResult result = CImportLibReader::Load(argv[1], sink);
  sink.Flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("quenlark-dump: cannot write to standard output\n", stderr);
    return 1;
  }
  if (!result.Ok()) {
    std::fprintf(stderr, "%s\n", LoadResultMessage(result));
    return 1;
  }
  return 0;
}
