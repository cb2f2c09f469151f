// Paths as the system names files, and as quenlark-dump shows them.
//
// On Windows a path is taken from the wide command line and opened by its wide
// name, so a character the ANSI code page cannot spell never turns into the name
// of another file (the ANSI command line maps such characters to look-alikes).
// It is shown in the ANSI code page, with '?' for what that cannot spell.
// Elsewhere a path is its bytes, opened and shown as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace native {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// A C stream that closes itself.
using CFile = std::unique_ptr<std::FILE, CloseFile>;

// The program's arguments after its name: on Windows from the wide command line,
// as UTF-8; an argument that is no valid UTF-16 comes out as text that no file
// can be opened by (see PathOf).
std::vector<std::string> Arguments(int argc, char** argv);

// The file an argument names. False when it cannot name one (see Arguments).
bool PathOf(const std::string& argument, std::filesystem::path& path);

// How a command-line argument is shown.
std::string ShownArgument(const std::string& argument);

// How a name inside a folder is shown (one path component).
std::string ShownName(const std::filesystem::path& name);

// The path as JSON and TSV give it: on Windows the wide name as UTF-8 (never
// cut to the ANSI code page), elsewhere its bytes.
std::string TextOfArgument(const std::string& argument);
std::string TextOfName(const std::filesystem::path& name);

// The separator quenlark-dump puts between a folder and what is in it.
char Separator();

// The path of `name` in `folder` as quenlark-dump shows it: no second
// separator after one the folder ends with.
inline std::string ShownIn(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == Separator() || folder.back() == '/') return folder + name;
  return folder + Separator() + name;
}

// Opens a file for reading as raw bytes. On failure, null and the system's
// reason ("No such file or directory", ...). A folder may open; see FolderReason.
CFile OpenForReading(const std::filesystem::path& path, std::string& reason);

// Opens a new or emptied file for writing as raw bytes. A symbolic link in its
// place is not followed (an error), so the file goes where it is named.
CFile OpenForWriting(const std::filesystem::path& path, std::string& reason);

// The system's words for "this is a folder", where opening one did not fail.
std::string FolderReason();

// What a folder holds, as its listing says (no look at each file where the
// system gives the kind with the name).
struct FolderEntry {
  enum Kind { Folder, File, Other };
  std::filesystem::path name;  // one path component
  Kind kind;                   // a symbolic link to a folder is Other: not entered
};

// False, with the system's reason, when the folder cannot be listed.
bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::string& reason);

// Whether the path names a folder (following links).
bool IsFolder(const std::filesystem::path& path);

// The size of an open regular file; nothing for a pipe, a FIFO, a terminal,
// or a stream whose kind the system does not tell.
std::optional<std::int64_t> RegularFileSize(std::FILE* file);

// A regular file's size and time of last change, as one look at it gives
// them; nothing for anything else, or a path that cannot be looked at.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t changed = 0;  // in the system's own units

  bool operator==(const FileStamp& other) const {
    return size == other.size && changed == other.changed;
  }
};
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// What the system knows a file by, whatever path names it: two paths of one
// file (another spelling, a link, another case) give the same identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;

  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : file < other.file;
  }
};
// Nothing for a path that cannot be looked at (following links).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// The same for the file standard input reads, where it reads one.
std::optional<FileIdentity> IdentityOfStandardInput();

// Whether standard input is a regular file, which can be read more than once.
bool StandardInputIsFile();

// The file standard input reads, opened again with a position of its own, so
// that two readings of "-" on two threads do not move each other's place.
// Null where standard input is no regular file or cannot be opened again.
CFile ReopenStandardInput();

// Standard input and output pass bytes unchanged (no CR LF on Windows), and
// standard output is not buffered by the C runtime: quenlark-dump hands it
// blocks of 64 KiB, which a second buffer would only copy.
void PrepareStandardStreams();

// Each thread's heap grows in steps of 1 MiB, not of what one file needs:
// every growth takes the process's memory map for itself, which stops every
// other thread's first touch of a page, and with many threads on small files
// that wait cost more than the reading. Where the C library has no such
// setting, nothing changes.
void PrepareMemory();

}  // namespace native
