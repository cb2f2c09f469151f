// bench_read_floor FILE...: opens, sizes, reads whole and closes each file, and
// nothing else: the least any lister that reads the files can cost, for the
// SDK-tree benchmark to put next to quenlark-dump (Linux).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char> buffer;
  unsigned long long total = 0;
  for (int i = 1; i < argc; ++i) {
    const int file = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      std::perror(argv[i]);
      return 1;
    }
    struct stat info;
    if (fstat(file, &info) == 0 && static_cast<std::size_t>(info.st_size) > buffer.size())
      buffer.resize(static_cast<std::size_t>(info.st_size));
    for (ssize_t got; (got = read(file, buffer.data(), buffer.size())) > 0;) {
      total += static_cast<unsigned long long>(got);
      if (static_cast<std::size_t>(got) < buffer.size()) break;
    }
    close(file);
  }
  std::printf("%llu bytes\n", total);
  return 0;
}
