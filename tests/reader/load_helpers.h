// Loading an archive in a test: the result, its message and every line the
// sink received, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_lib_reader.h"

// Files up to this size the reader's stream reads whole when it opens them; a
// fixture meant for its block-by-block reading must be larger.
constexpr std::size_t kStreamReadsWholeUpTo = 1024 * 1024;

class CCollectingSink : public ImportLineSink {
 public:
  void OnImportLine(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
};

struct LoadOutcome {
  ReadResult::Outcome failure = ReadResult::Complete;
  int parseErrorNumber = 0;
  std::string message;
  std::vector<std::string> lines;
};

inline LoadOutcome LoadPath(const char* path) {
  CCollectingSink sink;
  const LoadResult result = CImportLibReader::Load(path, sink);
  return LoadOutcome{result.outcome, result.parseErrorNumber, LoadResultMessage(result),
                     sink.lines};
}

inline LoadOutcome LoadBytes(const std::string& bytes) {
  CTempFile file(bytes);
  return LoadPath(file.Path());
}

inline LoadOutcome LoadArchive(const ArchiveBuilder& archive) {
  return LoadBytes(archive.Build());
}

// The line the default ShortImport gives, with another name pair.
inline std::string CodeNameLine(const std::string& name, const std::string& dll) {
  return "[code] [name] [0] " + name + " (" + dll + ")";
}

inline ShortImport Import(const std::string& name, const std::string& dll = "widgets.dll") {
  ShortImport import;
  import.importName = name;
  import.dllName = dll;
  return import;
}

// A sound library of two imports:
//   [code] [name] [0] OpenWidget (widgets.dll)
//   [code] [name] [0] CloseWidget (widgets.dll)
inline ArchiveBuilder TwoImports() {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("OpenWidget")));
  archive.members.push_back(ImportMember(Import("CloseWidget")));
  return archive;
}

// TwoImports() with one change made to it.
inline std::function<std::string()> Changed(std::function<void(ArchiveBuilder&)> change) {
  return [change] {
    ArchiveBuilder archive = TwoImports();
    change(archive);
    return archive.Build();
  };
}

// TwoImports() cut at a position of its layout.
inline std::function<std::string()> CutAt(std::function<std::size_t(const ArchiveLayout&)> part) {
  return Changed([part](ArchiveBuilder& archive) { archive.truncateAt = part(archive.Layout()); });
}

// The member offsets of TwoImports(), with the second replaced by `offset`.
inline std::function<std::string()> SecondOffset(
    std::function<std::uint32_t(const ArchiveLayout&)> at) {
  return Changed([at](ArchiveBuilder& archive) {
    const ArchiveLayout layout = archive.Layout();
    archive.offsets =
        std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.members[0]), at(layout)};
  });
}
