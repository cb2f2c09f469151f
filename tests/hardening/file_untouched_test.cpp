// The reader leaves no trace: on every way out of a load the file is closed again,
// and the file itself is never changed (its bytes and its modification time stay,
// it is opened for reading only, and a read-only file loads).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_lib_reader.h"
#include "load_helpers.h"

#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>
#endif

namespace {

class CCountingSink : public ImportLineSink {
 public:
  void OnImportLine(const std::string& line) override {
    lines.push_back(line);
    if (onLine) onLine();
  }
  std::vector<std::string> lines;
  std::function<void()> onLine;
};

std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixed modification time long past, so that any write would show.
constexpr std::int64_t kOldTime = 1000000000;  // 2001-09-09

void SetOldTimes(const char* path) {
#ifdef _WIN32
  _utimbuf times{static_cast<time_t>(kOldTime), static_cast<time_t>(kOldTime)};
  ASSERT_EQ(_utime(path, &times), 0);
#else
  utimbuf times{static_cast<time_t>(kOldTime), static_cast<time_t>(kOldTime)};
  ASSERT_EQ(utime(path, &times), 0);
#endif
}

// Modification time with the finest resolution the system keeps.
std::int64_t ModificationTime(const char* path) {
#ifdef _WIN32
  struct _stat64 info;
  if (_stat64(path, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
#else
  struct stat info;
  if (stat(path, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

#ifndef _WIN32
// The process's open descriptors, as /proc lists them.
int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the one opendir holds
}

// The access mode of every descriptor open on `path` ("r", "w", "rw").
std::vector<std::string> ModesOfDescriptorsOn(const std::string& path) {
  std::vector<std::string> modes;
  char target[4096];
  for (int fd = 0; fd < 1024; ++fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
    const int flags = fcntl(fd, F_GETFL);
    const int mode = flags & O_ACCMODE;
    modes.push_back(mode == O_RDONLY ? "r" : mode == O_WRONLY ? "w" : "rw");
  }
  return modes;
}
#endif

// True when nothing holds the file open: on Windows an open C stream forbids
// deleting the file, so a file that can be renamed away and back is closed.
// Elsewhere the descriptor count says it (see OpenDescriptors).
#ifdef _WIN32
bool WindowsFileIsFree(const std::string& path) {
  const std::string moved = path + ".moved";
  if (std::rename(path.c_str(), moved.c_str()) != 0) return false;
  return std::rename(moved.c_str(), path.c_str()) == 0;
}
#endif

struct Row {
  const char* label;
  std::function<std::string()> bytes;
  LoadFailure failure;
  int parseErrorNumber;
  std::size_t lines;
};

// One row for every way out of a load that has a file to read.
std::vector<Row> EveryWayOut() {
  return {
      {"sound library", Changed([](ArchiveBuilder&) {}), LoadOk, 0, 2},
      {"no members", Changed([](ArchiveBuilder& a) { a.members.clear(); }), LoadOk, 0, 0},
      {"(1) empty file", [] { return std::string(); }, LoadParseError, 1, 0},
      {"(2) no signature", [] { return std::string("MZ\x90\0\3\0\0\0", 8); }, LoadParseError, 2, 0},
      {"(3) first header cut", CutAt([](const ArchiveLayout& l) { return l.firstHeader + 59; }),
       LoadParseError, 3, 0},
      {"(4) Size before the start", Changed([](ArchiveBuilder& a) { a.firstHeader.size = "-69"; }),
       LoadParseError, 4, 0},
      {"(5) Size 9999999999", Changed([](ArchiveBuilder& a) { a.firstHeader.size = "9999999999"; }),
       LoadParseError, 5, 0},
      {"(6) member count cut", CutAt([](const ArchiveLayout& l) { return l.memberCount + 3; }),
       LoadParseError, 6, 0},
      {"no memory: member count 2^32 - 1",
       Changed([](ArchiveBuilder& a) { a.memberCount = 0xffffffffu; }), LoadNoMemory, 0, 0},
      {"(7) member count 2^30 - 1", Changed([](ArchiveBuilder& a) { a.memberCount = 0x3fffffffu; }),
       LoadParseError, 7, 0},
      {"(8) symbol count cut", CutAt([](const ArchiveLayout& l) { return l.symbolCount + 3; }),
       LoadParseError, 8, 0},
      {"no memory: symbol count 2^32 - 1",
       Changed([](ArchiveBuilder& a) { a.symbolCount = 0xffffffffu; }), LoadNoMemory, 0, 0},
      {"(9) symbol count 2^31 - 1", Changed([](ArchiveBuilder& a) { a.symbolCount = 0x7fffffffu; }),
       LoadParseError, 9, 0},
      {"(10) offset 2^32 - 1", SecondOffset([](const ArchiveLayout&) { return 0xffffffffu; }),
       LoadParseError, 10, 1},
      {"(11) offset 2^31 - 1", SecondOffset([](const ArchiveLayout&) { return 0x7fffffffu; }),
       LoadParseError, 11, 1},
      {"(12) import header cut", CutAt([](const ArchiveLayout& l) { return l.MemberData(1) + 19; }),
       LoadParseError, 12, 1},
  };
}

TEST(FileUntouched, EveryWayOutClosesTheFileAndLeavesItAsItWas) {
  for (const Row& row : EveryWayOut()) {
    SCOPED_TRACE(row.label);
    const std::string bytes = row.bytes();
    CTempFile file(bytes);
    SetOldTimes(file.Path());
    const std::int64_t modified = ModificationTime(file.Path());
#ifndef _WIN32
    const int descriptors = OpenDescriptors();
    ASSERT_GT(descriptors, 0);
#endif

    CCountingSink sink;
    const LoadResult result = CImportLibReader::Load(file.Path(), sink);

    EXPECT_EQ(result.failure, row.failure);
    EXPECT_EQ(result.parseErrorNumber, row.parseErrorNumber);
    EXPECT_EQ(sink.lines.size(), row.lines);
#ifdef _WIN32
    EXPECT_TRUE(WindowsFileIsFree(file.Path())) << "the file is still held open";
#else
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor stayed open";
#endif
    EXPECT_EQ(FileBytes(file.Path()), bytes);
    EXPECT_EQ(ModificationTime(file.Path()), modified);
  }
}

#ifndef _WIN32
TEST(FileUntouched, FailuresToOpenLeaveNoDescriptor) {
  CTempFolder folder;
  const std::string missing = std::string(folder.Path()) + "/missing.lib";
  const struct {
    const char* label;
    std::string path;
  } rows[] = {{"empty path", ""}, {"missing file", missing}, {"a folder", folder.Path()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const int descriptors = OpenDescriptors();
    CCountingSink sink;
    EXPECT_EQ(CImportLibReader::Load(row.path.c_str(), sink).failure, LoadCannotOpen);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}
#endif

// On Windows the rename check above proves nothing if the system lets an open
// file be renamed; this control shows that it does not.
#ifdef _WIN32
TEST(FileUntouched, AnOpenFileCannotBeRenamedHere) {
  CTempFile file(TwoImports().Build());
  std::FILE* held = std::fopen(file.Path(), "rb");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(WindowsFileIsFree(file.Path()));
  std::fclose(held);
  EXPECT_TRUE(WindowsFileIsFree(file.Path()));
}
#endif

TEST(FileUntouched, AReadOnlyFileLoads) {
  CTempFile file(TwoImports().Build());
#ifdef _WIN32
  ASSERT_EQ(_chmod(file.Path(), _S_IREAD), 0);
#else
  ASSERT_EQ(chmod(file.Path(), 0444), 0);
#endif
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    CCountingSink sink;
    EXPECT_TRUE(CImportLibReader::Load(file.Path(), sink).Ok());
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"[code] [name] [0] OpenWidget (widgets.dll)",
                                        "[code] [name] [0] CloseWidget (widgets.dll)"}));
  }
#ifdef _WIN32
  _chmod(file.Path(), _S_IREAD | _S_IWRITE);  // so that the fixture can remove it
#endif
}

#ifndef _WIN32
// Permissions do not stop the superuser from writing, so the mode the reader
// opened the file with is read from the open descriptor itself, mid-load.
TEST(FileUntouched, TheFileIsOpenForReadingOnlyWhileItLoads) {
  CTempFile file(TwoImports().Build());
  char resolved[4096];
  ASSERT_NE(realpath(file.Path(), resolved), nullptr);
  CCountingSink sink;
  std::vector<std::vector<std::string>> seen;
  sink.onLine = [&] { seen.push_back(ModesOfDescriptorsOn(resolved)); };
  EXPECT_TRUE(CImportLibReader::Load(file.Path(), sink).Ok());
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& modes : seen) EXPECT_EQ(modes, std::vector<std::string>{"r"});
  EXPECT_TRUE(ModesOfDescriptorsOn(resolved).empty());
}
#endif

}  // namespace
