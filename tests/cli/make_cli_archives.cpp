// make_cli_archives FOLDER: writes the libraries quenlark-dump's tests run it on,
// each NAME.lib with NAME.stdout, the exact bytes quenlark-dump must print for it.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_cli_archives: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

ShortImport Import(const std::string& name, std::uint16_t hint) {
  ShortImport import;
  import.importName = name;
  import.ordinalOrHint = hint;
  return import;
}

ArchiveBuilder TwoImports() {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("OpenWidget", 0x1a)));
  ShortImport data = Import("widget_count", 0x2b);
  data.type = 1;
  archive.members.push_back(ImportMember(data));
  return archive;
}

const char kTwoLines[] =
    "[code] [name] [1a] OpenWidget (widgets.dll)\n"
    "[data] [name] [2b] widget_count (widgets.dll)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_cli_archives FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  bool ok = true;
  const auto write = [&](const std::string& name, const std::string& lib,
                         const std::string& stdoutBytes) {
    ok = WriteFile(folder + name + ".lib", lib) && ok;
    ok = WriteFile(folder + name + ".stdout", stdoutBytes) && ok;
  };

  write("two", TwoImports().Build(), kTwoLines);
  // The same library named twice: every line after the path as given.
  ok = WriteFile(folder + "two-twice.stdout",
                 "two.lib:[code] [name] [1a] OpenWidget (widgets.dll)\n"
                 "two.lib:[data] [name] [2b] widget_count (widgets.dll)\n"
                 "two.lib:[code] [name] [1a] OpenWidget (widgets.dll)\n"
                 "two.lib:[data] [name] [2b] widget_count (widgets.dll)\n") &&
       ok;

  // Every byte value but zero, CR and LF among them: passed through unchanged.
  std::string bytes;
  for (int value = 1; value <= 0xff; ++value) bytes += static_cast<char>(value);
  ArchiveBuilder raw;
  raw.members.push_back(ImportMember(Import(bytes, 0)));
  write("bytes", raw.Build(), "[code] [name] [0] " + bytes + " (widgets.dll)\n");

  ArchiveBuilder empty;
  write("empty", empty.Build(), "");

  // The second member's header is cut short: the first line stays printed.
  ArchiveBuilder broken = TwoImports();
  broken.truncateAt = broken.Layout().members[1] + 30;
  write("broken", broken.Build(), "[code] [name] [1a] OpenWidget (widgets.dll)\n");

  // More output than one write block, whole or cut short by a failure.
  ArchiveBuilder many = TwoImports();
  many.offsets = std::vector<std::uint32_t>(3000, 0);
  const std::uint32_t first = static_cast<std::uint32_t>(many.Layout().members[0]);
  for (std::uint32_t& offset : *many.offsets) offset = first;
  std::string manyLines;
  for (int i = 0; i < 3000; ++i) manyLines += "[code] [name] [1a] OpenWidget (widgets.dll)\n";
  write("many", many.Build(), manyLines);
  many.offsets->back() = 0x7fffffff;
  write("many-broken", many.Build(), manyLines.substr(0, manyLines.size() / 3000 * 2999));

  ArchiveBuilder huge = TwoImports();
  huge.memberCount = 0x40000000;
  write("nomemory", huge.Build(), "");

  write("notalib", "This is no library at all.\n", "");
  return ok ? 0 : 1;
}
