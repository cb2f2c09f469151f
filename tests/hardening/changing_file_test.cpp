// A library that another program shrinks or grows while it is read: the lines
// read so far are those of the file, the load ends with a parse error where the
// file now ends (or reads on as usual when it only grew), and nothing hangs or
// reads memory it should not (the asan build runs this too).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_lib_reader.h"
#include "load_helpers.h"

namespace {

constexpr std::size_t kMembers = 4000;

std::string NameOf(std::size_t i) {
  char number[32];
  std::snprintf(number, sizeof number, "Fn%05zu_", i);
  return number + std::string(300, 'x');
}

// Larger than the stream reads whole, so most of it is read after the change.
ArchiveBuilder Library() {
  ArchiveBuilder archive;
  for (std::size_t i = 0; i < kMembers; ++i) {
    ShortImport import;
    import.importName = NameOf(i);
    archive.members.push_back(ImportMember(import));
  }
  return archive;
}

// Calls `change` once, on the first line, then collects as usual.
class CChangingSink : public ImportLineSink {
 public:
  explicit CChangingSink(std::function<void()> change) : m_change(std::move(change)) {}
  void OnImportLine(const std::string& line) override {
    if (lines.empty()) m_change();
    lines.push_back(line);
  }

  std::vector<std::string> lines;

 private:
  std::function<void()> m_change;
};

struct ChangeRow {
  const char* label;
  // The file's new size as a share of its old one; above 1 it grew.
  double newShare;
  bool endsInParseError;
};

TEST(ChangingFile, LinesUpToWhereTheFileNowEnds) {
  const std::string bytes = Library().Build();
  ASSERT_GT(bytes.size(), kStreamReadsWholeUpTo);
  const ChangeRow rows[] = {
      {"shrinks to nothing", 0.0, true},
      {"shrinks to half", 0.5, true},
      {"grows by half", 1.5, false},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.label);
    CTempFile file(bytes);
    const std::string path = file.Path();
    CChangingSink sink([&] {
      if (row.newShare > 1) {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(static_cast<std::size_t>(bytes.size() * (row.newShare - 1)), 'z');
      } else {
        std::filesystem::resize_file(path,
                                     static_cast<std::uintmax_t>(bytes.size() * row.newShare));
      }
    });
    const LoadResult result = CImportLibReader::Load(path.c_str(), sink);

    if (row.endsInParseError) {
      EXPECT_EQ(result.outcome, ReadResult::Damaged);
      EXPECT_TRUE(result.parseErrorNumber == 11 || result.parseErrorNumber == 12)
          << result.parseErrorNumber;
      EXPECT_LT(sink.lines.size(), kMembers);
    } else {
      EXPECT_EQ(result.outcome, ReadResult::Complete);
      EXPECT_EQ(sink.lines.size(), kMembers);
    }
    // Every line but the last whole: the last may be of a member the new end cuts.
    for (std::size_t i = 0; i + 1 < sink.lines.size(); ++i) {
      ASSERT_EQ(sink.lines[i], CodeNameLine(NameOf(i), "widgets.dll")) << "member " << i;
    }
  }
}

}  // namespace
