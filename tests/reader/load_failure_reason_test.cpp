// The plain words for a failed load: where the walk stopped for want of the
// second linker member's header, whether the file ended inside or right after
// the first member (an archive cut short, of either kind: GNU ar writes no
// second linker member) or inside that header.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive_builder.h"
#include "gnu_archive_builder.h"
#include "import_lib_reader.h"
#include "load_failure_reason.h"
#include "load_helpers.h"

namespace {

TEST(LoadFailureReason, TheFileEndingInOrAfterTheFirstMember) {
  const std::string toEnd = "the first member's size takes it to or past the end of the file";
  const std::string secondCut = "the second linker member's header is cut short";
  ArchiveBuilder microsoft;
  microsoft.members.push_back(ImportMember(ShortImport{}));
  const ArchiveLayout layout = microsoft.Layout();
  GnuArchiveBuilder gnu = GnuImportLibrary("widgets.dll", {NamedImport("Open", "Open", 1)});
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"cut inside the first linker member",
       [&] {
         ArchiveBuilder a = microsoft;
         a.truncateAt = layout.firstHeader + 60 + 2;
         return a.Build();
       }(),
       toEnd},
      {"ending right after the first linker member",
       [&] {
         ArchiveBuilder a = microsoft;
         a.truncateAt = layout.secondHeader;
         return a.Build();
       }(),
       toEnd},
      {"cut inside the second linker member's header",
       [&] {
         ArchiveBuilder a = microsoft;
         a.truncateAt = layout.secondHeader + 10;
         return a.Build();
       }(),
       secondCut},
      {"a GNU archive cut inside its symbol map",
       [&] {
         GnuArchiveBuilder a = gnu;
         a.truncateAt = 8 + 60 + 30;
         return a.Build();
       }(),
       toEnd},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    CTempFile file(row.bytes);
    CCollectingSink sink;
    const LoadResult result = CImportLibReader::Load(file.Path(), sink);
    EXPECT_EQ(result.outcome, ReadResult::Damaged);
    EXPECT_EQ(result.parseErrorNumber, 5);  // the dialog's message stays the same
    EXPECT_EQ(LoadFailureReason(result, ArchiveKind::Microsoft, 0), row.reason);
  }
}

}  // namespace
