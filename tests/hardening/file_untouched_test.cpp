// The reader only reads: it holds the file open for reading alone, and a file
// nobody may write loads. (That every way out of a load closes the file and
// leaves its bytes and time as they were is checked row by row in the reader's
// failure table.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "file_trace.h"
#include "import_lib_reader.h"
#include "load_helpers.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

const std::vector<std::string> kLines = {"[code] [name] [0] OpenWidget (widgets.dll)",
                                         "[code] [name] [0] CloseWidget (widgets.dll)"};

#ifdef _WIN32
// The failure table's rename check proves nothing if the system lets an open
// file be renamed; this control shows that it does not.
TEST(FileUntouched, AnOpenFileCannotBeRenamedHere) {
  CTempFile file(TwoImports().Build());
  std::FILE* held = std::fopen(file.Path(), "rb");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(WindowsFileIsFree(file.Path()));
  std::fclose(held);
  EXPECT_TRUE(WindowsFileIsFree(file.Path()));
}

// A file that cannot be opened for writing loads: a reader that asks for write
// access anywhere, even briefly, fails here. Under Wine the superuser may write
// a read-only file, so the file is also held open by us with only reading
// shared, which no one can get past.
TEST(FileUntouched, AnUnwritableFileLoads) {
  CTempFile file(TwoImports().Build());
  ASSERT_EQ(_chmod(file.Path(), _S_IREAD), 0);
  const HANDLE held = CreateFileA(file.Path(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::FILE* writer = std::fopen(file.Path(), "r+b");
  EXPECT_EQ(writer, nullptr) << "the file can still be opened for writing";
  if (writer) std::fclose(writer);
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    CCollectingSink sink;
    EXPECT_TRUE(CImportLibReader::Load(file.Path(), sink).Ok());
    EXPECT_EQ(sink.lines, kLines);
  }
  CloseHandle(held);
  _chmod(file.Path(), _S_IREAD | _S_IWRITE);  // so that the fixture can remove it
}
#else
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

// Permissions do not stop the superuser from writing, so the mode the reader
// opened the file with is read from the open descriptor itself, mid-load.
TEST(FileUntouched, TheFileIsOpenForReadingOnlyWhileItLoads) {
  CTempFile file(TwoImports().Build());
  char resolved[4096];
  ASSERT_NE(realpath(file.Path(), resolved), nullptr);
  class CModeWatchingSink : public ImportLineSink {
   public:
    explicit CModeWatchingSink(const char* path) : m_path(path) {}
    void OnImportLine(const std::string&) override { seen.push_back(ModesOfDescriptorsOn(m_path)); }
    std::vector<std::vector<std::string> > seen;

   private:
    std::string m_path;
  } sink(resolved);
  EXPECT_TRUE(CImportLibReader::Load(file.Path(), sink).Ok());
  const auto& seen = sink.seen;
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& modes : seen) EXPECT_EQ(modes, std::vector<std::string>{"r"});
  EXPECT_TRUE(ModesOfDescriptorsOn(resolved).empty());
}

constexpr int kSkipped = 77;

// In a child process: makes `path` unwritable, proves it, and loads it twice.
// Permissions do not stop the superuser, so for it `folder` becomes a read-only
// mount in a mount namespace of the child's own (nobody else sees it). Writes
// what went wrong to `report`; returns the child's exit status.
int LoadUnwritableFile(const std::string& folder, const std::string& path, int report) {
  const auto say = [report](const std::string& text) {
    if (write(report, text.data(), text.size()) < 0) return;
  };
  if (geteuid() != 0) {
    if (chmod(path.c_str(), 0444) != 0) {
      say(std::string("chmod: ") + std::strerror(errno));
      return 1;
    }
  } else if (unshare(CLONE_NEWNS) != 0 ||
             // The file system type is ignored by these calls; "none" rather
             // than null keeps memcheck from flagging it.
             mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(folder.c_str(), folder.c_str(), "none", MS_BIND, nullptr) != 0 ||
             mount("none", folder.c_str(), "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                 0) {
    say(std::string("the superuser can write any file, and no read-only mount can be made "
                    "here (mount namespaces refused): ") +
        std::strerror(errno));
    return kSkipped;
  }
  const int writer = open(path.c_str(), O_WRONLY);
  if (writer >= 0) {
    say("the file can still be opened for writing");
    return 1;
  }
  for (int load = 1; load <= 2; ++load) {
    CCollectingSink sink;
    const LoadResult result = CImportLibReader::Load(path.c_str(), sink);
    if (!result.Ok() || sink.lines != kLines) {
      say("load " + std::to_string(load) + ": \"" + LoadResultMessage(result) + "\", " +
          std::to_string(sink.lines.size()) + " lines");
      return 1;
    }
  }
  return 0;
}

// A file that cannot be opened for writing loads: a reader that asks for write
// access anywhere, even briefly, fails here.
TEST(FileUntouched, AnUnwritableFileLoads) {
  CTempFolder folder;
  const std::string path = std::string(folder.Path()) + "/read-only.lib";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = TwoImports().Build();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(report[0]);
    _exit(LoadUnwritableFile(folder.Path(), path, report[1]));
  }
  close(report[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << message;
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}
#endif

}  // namespace
