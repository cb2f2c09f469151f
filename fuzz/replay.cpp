// Loads every file named in a list (one path a line) and prints, for each, its
// lines and its outcome. Built for Linux and for 32-bit Windows, it shows that
// both builds of the reader read a whole fuzz corpus alike, with one process
// (one Wine start) for all of it.
//   quenlark-replay LISTFILE
#include <cstdio>
#include <fstream>
#include <string>

#include "import_lib_reader.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

class CPrintingSink : public ImportLineSink {
 public:
  void OnImportLine(const std::string& line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quenlark-replay LISTFILE\n", stderr);
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ifstream list(argv[1]);
  std::string path;
  CPrintingSink sink;
  while (std::getline(list, path)) {
    if (!path.empty() && path.back() == '\r') path.pop_back();
    std::printf("== %s\n", path.substr(path.find_last_of("/\\") + 1).c_str());
    const LoadResult result = CImportLibReader::Load(path.c_str(), sink);
    std::printf("-> %d %d %s\n", result.outcome, result.parseErrorNumber,
                LoadResultMessage(result));
  }
  return 0;
}
