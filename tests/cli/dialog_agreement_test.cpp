// quenlark-dump gives the dialog's answer for every Microsoft-format library,
// damaged ones too: its lines, its message and its status. The rows are the
// damage that once sent a library to the GNU reader: a second member renamed
// as GNU ar names its members, with each failure of the dialog's walk, and the
// first Size written " \t+12".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "gnu_archive_builder.h"
#include "import_lib_reader.h"
#include "list/listing.h"
#include "load_helpers.h"
#include "runner/ordered_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kShown[] = "lib.lib";

class CStringOutput : public CBlockOutput {
 public:
  std::string text;

 protected:
  void OnBlock(std::string& block) override { text += block; }
};

// What a user sees: standard output, standard error, failed or not.
struct Answer {
  std::string out;
  std::string messages;
  bool failed = false;
};

// The dialog's answer: its lines, and where it fails its message.
Answer Dialog(const char* path, LoadResult& result, std::size_t& lines) {
  CCollectingSink sink;
  result = CImportLibReader::Load(path, sink);
  Answer answer;
  for (const std::string& line : sink.lines) answer.out += line + "\n";
  answer.failed = !result.Ok();
  if (answer.failed) answer.messages = std::string(LoadResultMessage(result)) + "\n";
  lines = sink.lines.size();
  return answer;
}

Answer Dump(const std::string& path) {
  DumpInput input;
  input.shown = kShown;
  input.text = kShown;
  input.path = path;
  CByteStream stream;
  CStringOutput out;
  ListFormat format;
  format.dialogMessages = true;  // one library, text lines: the dialog's answer is promised
  const JobOutcome outcome = ListInput(input, format, stream, out);
  out.PassOn();
  return Answer{out.text, outcome.messages, outcome.failed};
}

// The dump's messages are its reason, then the dialog's message.
void ExpectDialogsAnswer(const Answer& dump, const Answer& dialog) {
  EXPECT_EQ(dump.out, dialog.out);
  EXPECT_EQ(dump.failed, dialog.failed);
  if (!dialog.failed) {
    EXPECT_EQ(dump.messages, "");
    return;
  }
  const std::string prefix = std::string("quenlark-dump: ") + kShown + ": ";
  EXPECT_EQ(dump.messages.substr(0, prefix.size()), prefix) << dump.messages;
  const std::string ending = "\n" + dialog.messages;
  ASSERT_GE(dump.messages.size(), ending.size()) << dump.messages;
  EXPECT_EQ(dump.messages.substr(dump.messages.size() - ending.size()), ending) << dump.messages;
}

#ifndef _WIN32
// The dump's answer for the bytes read from a FIFO, which cannot seek.
Answer DumpThroughFifo(const std::string& bytes) {
  CTempFolder folder;
  const std::string fifo = std::string(folder.Path()) + "/lib.lib";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader may stop before the end (a static library is read no further
  // than its symbol map): the writer is then told so, not killed.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n =
          write(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  const Answer answer = Dump(fifo);
  writer.join();
  return answer;
}
#endif

// TwoImports() with its second member renamed as GNU ar names a member, and
// one more change.
std::function<std::string()> Renamed(
    const char* name, std::function<void(ArchiveBuilder&, const ArchiveLayout&)> change =
                          [](ArchiveBuilder&, const ArchiveLayout&) {}) {
  return [name, change] {
    ArchiveBuilder archive = TwoImports();
    archive.secondHeader.name = name;
    change(archive, archive.Layout());
    return archive.Build();
  };
}

// A library of `count` imports, large enough to be read in blocks.
ArchiveBuilder ManyImports(int count) {
  ArchiveBuilder archive;
  for (int i = 0; i < count; ++i)
    archive.members.push_back(
        ImportMember(Import("Import" + std::to_string(i) + std::string(40, 'x'))));
  return archive;
}

// A GNU import library past 64 KiB whose symbol map's Size was moved onto the
// member after its long names: no longer what ar writes.
std::string GnuWithMovedMapSize() {
  GnuArchiveBuilder archive = GnuImportLibrary(
      "widgets.dll", {NamedImport("OpenWidget", "OpenWidget", 1)}, "widgets_long_stem");
  GnuMember big;
  big.name = "big.o";
  big.data = std::string(100 * 1024, '\0');
  archive.members.push_back(big);
  std::string bytes = archive.Build();
  const auto next = [&bytes](std::size_t at) {
    const std::size_t size = std::stoul(bytes.substr(at + 48, 10));
    return at + 60 + size + size % 2;
  };
  const std::size_t afterLongNames = next(next(8));
  std::string field = std::to_string(afterLongNames - 68);
  field.resize(10, ' ');
  return bytes.replace(8 + 48, 10, field);
}

TEST(DialogAgreement, DamagedMicrosoftLibrariesGetTheDialogsAnswer) {
  const struct {
    const char* label;
    std::function<std::string()> bytes;
    ReadResult::Outcome failure;
    int number;
    std::size_t lines;
  } rows[] = {
      {"first Size \" \\t+12\", read as 12", Changed([](ArchiveBuilder& a) {
         a.firstHeader.size = " \t+12";
         a.firstData = std::string(12, '\0');
       }),
       ReadResult::Complete, 0, 2},
      {"second member named \"//\"", Renamed("//"), ReadResult::Complete, 0, 2},
      {"second member named as an object", Renamed("x.o/"), ReadResult::Complete, 0, 2},
      {"first header cut short", CutAt([](const ArchiveLayout& l) { return l.firstHeader + 30; }),
       ReadResult::Damaged, 3, 0},
      {"first Size moves before the file's start",
       Renamed("x.o/", [](ArchiveBuilder& a, auto&) { a.firstHeader.size = "-999"; }),
       ReadResult::Damaged, 4, 0},
      {"first Size past the end",
       Renamed("x.o/", [](ArchiveBuilder& a, auto&) { a.firstHeader.size = "100000"; }),
       ReadResult::Damaged, 5, 0},
      {"first Size of zero bytes",
       Changed([](ArchiveBuilder& a) { a.firstHeader.size = std::string(2, '\0'); }),
       ReadResult::Damaged, 7, 0},
      {"second header cut short",
       Renamed("x.o/", [](ArchiveBuilder& a,
                          const ArchiveLayout& l) { a.truncateAt = l.secondHeader + 30; }),
       ReadResult::Damaged, 5, 0},
      {"member count cut short",
       Renamed("x.o/",
               [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = l.memberCount + 2; }),
       ReadResult::Damaged, 6, 0},
      {"member table cut short",
       Renamed("x.o/",
               [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = l.offsets + 6; }),
       ReadResult::Damaged, 7, 0},
      {"member table cut short, second named \"//\"",
       Renamed("//",
               [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = l.offsets + 6; }),
       ReadResult::Damaged, 7, 0},
      // Once printed nothing at all: a first linker member of no symbols is a
      // static library's symbol map to the GNU reader.
      {"symbol count cut short",
       Renamed("x.o/",
               [](ArchiveBuilder& a, const ArchiveLayout& l) { a.truncateAt = l.symbolCount + 2; }),
       ReadResult::Damaged, 8, 0},
      {"symbol index table past the end",
       Renamed("x.o/", [](ArchiveBuilder& a, auto&) { a.symbolCount = 1000; }), ReadResult::Damaged,
       9, 0},
      {"second offset 2^31",
       Renamed("//",
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 a.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(l.members[0]),
                                                        0x80000000u};
               }),
       ReadResult::Damaged, 10, 1},
      {"second offset past the end",
       Renamed("x.o/",
               [](ArchiveBuilder& a, const ArchiveLayout& l) {
                 a.offsets =
                     std::vector<std::uint32_t>{static_cast<std::uint32_t>(l.members[0]), 999999};
               }),
       ReadResult::Damaged, 11, 1},
      {"second member's import header cut short",
       Renamed("x.o/", [](ArchiveBuilder& a,
                          const ArchiveLayout& l) { a.truncateAt = l.MemberData(1) + 10; }),
       ReadResult::Damaged, 12, 1},
      // A fuzz finding: a GNU archive's start to its first member, then none.
      {"first member a short import named as ar names one, second header broken",
       Renamed("x.o/",
               [](ArchiveBuilder& a, auto&) {
                 ShortImport import = Import("OpenWidget");
                 a.firstHeader.name = "widgets.dll/";
                 a.firstData = import.Bytes();
                 a.secondHeader.endHeader = "\xdf\xdf";
                 a.memberCount = 0x40000000;
               }),
       ReadResult::NoMemory, 0, 0},
      {"member table of 4 GiB",
       Renamed("x.o/", [](ArchiveBuilder& a, auto&) { a.memberCount = 0x40000000; }),
       ReadResult::NoMemory, 0, 0},
      // Past 64 KiB: the kind is told by reads of the file before a stream reads it.
      {"1,500 imports, second member named \"//\"",
       [] {
         ArchiveBuilder archive = ManyImports(1500);
         archive.secondHeader.name = "//";
         return archive.Build();
       },
       ReadResult::Complete, 0, 1500},
      {"1,500 imports, symbol index table past the end",
       [] {
         ArchiveBuilder archive = ManyImports(1500);
         archive.secondHeader.name = "x.o/";
         archive.symbolCount = 0x10000000;  // 512 MiB of indices
         return archive.Build();
       },
       ReadResult::Damaged, 9, 0},
      {"GNU library past 64 KiB, its map's Size moved", GnuWithMovedMapSize, ReadResult::Damaged, 7,
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string bytes = row.bytes();
    CTempFile file(bytes);
    LoadResult result;
    std::size_t lines = 0;
    const Answer dialog = Dialog(file.Path(), result, lines);
    // The row reaches the way out it is named for.
    EXPECT_EQ(result.outcome, row.failure);
    EXPECT_EQ(result.parseErrorNumber, row.number);
    EXPECT_EQ(lines, row.lines);
    ExpectDialogsAnswer(Dump(file.Path()), dialog);
#ifndef _WIN32
    ExpectDialogsAnswer(DumpThroughFifo(bytes), dialog);
#endif
  }
}

// The one file that is both: the signature alone is a truncated library to
// the dialog's walk, and byte for byte the empty archive GNU ar writes
// (mingw-w64's libdelayimp.a), listed as an archive of no members.
TEST(DialogAgreement, TheSignatureAloneIsTheEmptyArchiveArWrites) {
  CTempFile file("!<arch>\n");
  LoadResult result;
  std::size_t lines = 0;
  Dialog(file.Path(), result, lines);
  EXPECT_EQ(result.parseErrorNumber, 3);
  const Answer dump = Dump(file.Path());
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.messages, "");
  EXPECT_FALSE(dump.failed);
}

// A reason may quote a damaged field's bytes, zero bytes among them: standard
// error gets them all, and the message after them.
TEST(DialogAgreement, MessagesAreWrittenWhole) {
  static const char kReason[] = "quenlark-dump: lib.lib: its size field \"\0\0\" is odd\n";
  const std::string messages =
      std::string(kReason, sizeof kReason - 1) + "Problem with parsing the lib file (7)\n";
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    int jobs = 0;
    const JobSource source = [&](Job& job) {
      if (jobs++ == 2) return false;
      job = [&](CBlockOutput&) {
        JobOutcome outcome;
        outcome.failed = true;
        outcome.messages = messages;
        return outcome;
      };
      return true;
    };
    EXPECT_TRUE(RunInOrder(source, threads, out, err).anyFailed);
    std::rewind(err);
    std::string written(4 * messages.size(), '\0');
    written.resize(std::fread(&written[0], 1, written.size(), err));
    EXPECT_EQ(written, messages + messages);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
