// Paths on POSIX systems: a path is its bytes, opened and shown as they are.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace native {

// An argc of 0 gives an empty list rather than a range that starts past its end; an argc of 3
// gives two arguments.
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Any bytes can be tried as a path here, so this does not fail; callers still need the check for
// Windows.
bool PathOf(const std::string& argument, std::filesystem::path& path) {
  path = std::filesystem::path(argument);
  return true;
}

std::string ShownArgument(const std::string& argument) {
  return argument;
}

std::string ShownName(const std::filesystem::path& name) {
  return name.native();
}

std::string TextOfArgument(const std::string& argument) {
  return argument;
}

std::string TextOfName(const std::filesystem::path& name) {
  return name.native();
}

char Separator() {
  return '/';
}

CFile OpenForReading(const std::filesystem::path& path, std::string& reason) {
  // A folder opens here; the stream that reads it says it is one.
  CFile file(std::fopen(path.c_str(), "rb"));
  // `reason` is written on failure alone; after a success it holds whatever the caller had in it.
  if (!file) reason = std::strerror(errno);
  return file;
}

CFile OpenForWriting(const std::filesystem::path& path, std::string& reason) {
  CFile file;
  // O_NOFOLLOW refuses a link in the last component of the path; links among the folders before it
  // are still followed. The mode 0666 is narrowed by the process's umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file.reset(fdopen(fd, "wb"));
    // The stream owns the descriptor once fdopen succeeds; until then it must be closed by hand.
    if (!file) close(fd);
  }
  if (!file) reason = std::strerror(errno);
  return file;
}

namespace {

// Given lstat's answer, a symbolic link is neither a folder nor a regular file and comes out as
// Other.
FolderEntry::Kind KindOfStatus(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FolderEntry::Folder;
  return S_ISREG(info.st_mode) ? FolderEntry::File : FolderEntry::Other;
}

// One name from a folder listing, with the kind the listing gives (d_type).
void AddListed(const std::filesystem::path& folder, const char* name, unsigned char type,
               std::vector<FolderEntry>& entries) {
  // These name the folder itself and its parent; a caller that descends into folders would go
  // round without end.
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  // The kind starts as Other, so an entry whose look fails below, such as a broken link, is still
  // listed.
  FolderEntry entry{std::filesystem::path(name), FolderEntry::Other};
  struct stat info;
  switch (type) {
    case DT_DIR:
      entry.kind = FolderEntry::Folder;
      break;
    case DT_REG:
      entry.kind = FolderEntry::File;
      break;
    case DT_LNK:  // a link to a file is that file; to a folder, not entered
      if (stat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        entry.kind = FolderEntry::File;
      break;
    case DT_UNKNOWN:  // some file systems do not say: look
      if (lstat((folder / name).c_str(), &info) == 0) {
        entry.kind = KindOfStatus(info);
        // The link test must come before stat, which overwrites `info` with the link's target.
        if (S_ISLNK(info.st_mode) && stat((folder / name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
          entry.kind = FolderEntry::File;
      }
      break;
    default:
      break;
  }
  entries.push_back(std::move(entry));
}

struct CloseFolder {
  void operator()(DIR* listing) const { closedir(listing); }
};

}  // namespace

bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::string& reason) {
  // A folder that cannot be opened leaves the list empty, but an error midway returns false with
  // the names read so far still in it.
  entries.clear();
  std::unique_ptr<DIR, CloseFolder> listing(opendir(folder.c_str()));
  if (!listing) {
    reason = std::strerror(errno);
    return false;
  }
  errno = 0;
  while (const dirent* found = readdir(listing.get())) {
    AddListed(folder, found->d_name, found->d_type, entries);
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared before each call because a stat in AddListed may have set it, for example on a
    // broken link.
    errno = 0;
  }
  if (errno != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool IsFolder(const std::filesystem::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::int64_t> RegularFileSize(std::FILE* file) {
  struct stat info;
  // A pipe or terminal has no size that tells how much can be read, hence the test for a regular
  // file.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds become one count of nanoseconds: 2 s and 5 ns give 2000000005.
  stamp.changed =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return stamp;
}

namespace {

// An inode number is unique within one device only, so the device is part of the identity.
FileIdentity IdentityIn(const struct stat& info) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat info;
  // Folders get an identity too; there is no test for a regular file here, unlike for standard
  // input below.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityIn(info);
}

std::optional<FileIdentity> IdentityOfStandardInput() {
  struct stat info;
  if (fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityIn(info);
}

bool StandardInputIsFile() {
  struct stat info;
  return fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}

CFile ReopenStandardInput() {
  struct stat given;
  if (fstat(STDIN_FILENO, &given) != 0 || !S_ISREG(given.st_mode)) return CFile();
  // Linux opens the file itself here, not a duplicate sharing the position.
  const int fd = open("/proc/self/fd/0", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CFile();
  struct stat opened;
  // Device and inode must match those of standard input, so a system where this path leads
  // elsewhere yields null, not another file's contents.
  if (fstat(fd, &opened) != 0 || opened.st_dev != given.st_dev || opened.st_ino != given.st_ino) {
    close(fd);
    return CFile();
  }
  CFile file(fdopen(fd, "rb"));
  if (!file) close(fd);
  return file;
}

void PrepareStandardStreams() {
  // setvbuf must come before any other operation on the stream, so this has to run before the
  // first output.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void PrepareMemory() {
#ifdef __GLIBC__
  mallopt(M_TOP_PAD, 1 << 20);
#endif
}

std::string FolderReason() {
  return std::strerror(EISDIR);
}

}  // namespace native
