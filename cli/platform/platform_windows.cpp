// Paths on Windows: taken from the wide command line and opened by their wide
// names, shown in the ANSI code page.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/platform.h"

namespace native {

namespace {

// Marks an argument that is no valid UTF-16 (a lone surrogate): UTF-8 never
// holds this byte, so PathOf refuses the argument instead of opening a
// look-alike.
constexpr char kNotUnicode = '\xff';

// Converts in two calls, the first for the length and the second for the bytes. The size is passed
// explicitly, so no terminating null is counted. An empty result means either empty text or a
// failed conversion; a caller that must know which compares with `size`.
std::string FromWide(UINT codePage, DWORD flags, const wchar_t* text, int size,
                     const char* defaultChar) {
  // The system call treats a size of 0 as an error, so empty text is answered before it.
  if (size == 0) return std::string();
  const int bytes =
      WideCharToMultiByte(codePage, flags, text, size, nullptr, 0, defaultChar, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, flags, text, size, &out[0], bytes, defaultChar, nullptr);
  return out;
}

// Strict: invalid UTF-8 gives false, which is how the kNotUnicode byte makes PathOf refuse an
// argument. Empty text is valid and gives an empty wide string.
bool ToWide(const std::string& utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int chars =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (chars <= 0) return false;
  wide.resize(static_cast<std::size_t>(chars));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &wide[0], chars);
  return true;
}

// Text in the ANSI code page, without "best fit": a character the code page
// cannot spell is written '?', never as a look-alike. UTF-8 as the ANSI code
// page spells everything and takes neither the flag nor a default character.
std::string Ansi(const std::wstring& wide) {
  const bool utf8 = GetACP() == CP_UTF8;
  return FromWide(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                  static_cast<int>(wide.size()), utf8 ? nullptr : "?");
}

}  // namespace

// The parameters are ignored, since argv is in the ANSI code page. If the command line cannot be
// split, the list is empty.
std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) {
    const int size = static_cast<int>(std::wcslen(wide[i]));
    std::string utf8 = FromWide(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], size, nullptr);
    // A lone surrogate makes the strict conversion return nothing though `size` is above 0; an
    // argument that is really empty has size 0 and stays as it is. The second, lenient conversion
    // puts a replacement character for the surrogate, so the text can still be shown, and the
    // marker byte is added at its end.
    if (utf8.empty() && size > 0) utf8 = FromWide(CP_UTF8, 0, wide[i], size, nullptr) + kNotUnicode;
    arguments.push_back(std::move(utf8));
  }
  // The array and its strings are one block, freed by this single call.
  LocalFree(wide);
  return arguments;
}

bool PathOf(const std::string& argument, std::filesystem::path& path) {
  std::wstring wide;
  // `path` is left untouched when the argument is refused.
  if (!ToWide(argument, wide)) return false;
  path = std::filesystem::path(wide);
  return true;
}

std::string ShownArgument(const std::string& argument) {
  std::string text = argument;
  // The marker is for PathOf alone and is taken off before the text is shown. The conversion after
  // it is lenient, as showing an argument should not fail on it.
  if (!text.empty() && text.back() == kNotUnicode) text.pop_back();
  const int size = static_cast<int>(text.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
  if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], chars);
  return Ansi(wide);
}

std::string ShownName(const std::filesystem::path& name) {
  return Ansi(name.native());
}

std::string TextOfArgument(const std::string& argument) {
  if (!argument.empty() && argument.back() == kNotUnicode)
    return argument.substr(0, argument.size() - 1);
  return argument;
}

std::string TextOfName(const std::filesystem::path& name) {
  // No strict flag here: a file name with a lone surrogate still gets a text, with a replacement
  // character in it.
  const std::wstring& wide = name.native();
  return FromWide(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr);
}

char Separator() {
  return '\\';
}

CFile OpenForReading(const std::filesystem::path& path, std::string& reason) {
  // The C runtime reports a folder as "Permission denied", so it is looked for first to give the
  // fitting reason.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = std::strerror(EISDIR);
    return CFile();
  }
  CFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) reason = std::strerror(errno);
  return file;
}

// A symbolic link (any reparse point) in the file's place is not followed.
CFile OpenForWriting(const std::filesystem::path& path, std::string& reason) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out first; otherwise a file that
  // does not exist yet would pass for a link and could not be created.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    reason = "a link, which is not followed";
    return CFile();
  }
  CFile file(_wfopen(path.c_str(), L"wb"));
  if (!file) reason = std::strerror(errno);
  return file;
}

bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::string& reason) {
  entries.clear();
  std::wstring pattern = folder.native();
  // The search needs a pattern, not a folder: "C:\x" becomes "C:\x\*", while "C:\" gets no second
  // separator. An empty folder gives "*", the current one.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  // The basic level leaves out the short 8.3 names, which are not used here, and the large fetch
  // asks for more entries per call.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    reason = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = found.dwFileAttributes;
    FolderEntry entry{std::filesystem::path(name), FolderEntry::File};
    // A folder that is a reparse point, such as a junction or a link to a folder, is Other, so a
    // walk does not enter it and cannot loop through it. A link to a file has no directory
    // attribute and stays File.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      entry.kind =
          attributes & FILE_ATTRIBUTE_REPARSE_POINT ? FolderEntry::Other : FolderEntry::Folder;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
      entry.kind = FolderEntry::Other;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &found));
  // The error is saved before FindClose, which may change it.
  const DWORD error = GetLastError();
  FindClose(find);
  // Running out of entries is the normal end. After any other error the entries found so far stay
  // in the list, though the result is false.
  if (error != ERROR_NO_MORE_FILES) {
    reason = std::system_category().message(static_cast<int>(error));
    return false;
  }
  return true;
}

bool IsFolder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The 64-bit form: the 32-bit runtime's plain stat holds sizes up to 2 GiB.
std::optional<std::int64_t> RegularFileSize(std::FILE* file) {
  struct _stat64 info;
  // The mode's type bits are compared as a whole, so a pipe or a console gives nothing.
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
    return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  FileStamp stamp;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  stamp.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // The time is in the system's units of 100 ns, where the POSIX side counts 1 ns; stamps are for
  // comparing on one system.
  stamp.changed =
      static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

namespace {

// The file index is unique within a volume only, so the volume's serial number goes with it. The
// handle stays the caller's to close.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  FileIdentity identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return identity;
}

}  // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so folders get an identity as
// well. Links are followed, since no flag asks for the link itself.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // No access asked for: a file open elsewhere, even for writing, is looked at.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> IdentityOfStandardInput() {
  if (!StandardInputIsFile()) return std::nullopt;
  // The handle belongs to the process and is not closed here.
  return IdentityOfHandle(GetStdHandle(STD_INPUT_HANDLE));
}

bool StandardInputIsFile() {
  return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_DISK;
}

CFile ReopenStandardInput() {
  if (!StandardInputIsFile()) return CFile();
  // This makes a new file object that starts at the beginning of the file; a duplicated handle
  // would share its position with standard input.
  const HANDLE handle = ReOpenFile(GetStdHandle(STD_INPUT_HANDLE), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (handle == INVALID_HANDLE_VALUE) return CFile();
  // Ownership moves from the handle to the descriptor and then to the stream. A step that fails
  // leaves the one before it to be closed here, and closing the descriptor closes the handle too.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return CFile();
  }
  CFile file(_fdopen(fd, "rb"));
  if (!file) _close(fd);
  return file;
}

void PrepareStandardStreams() {
  // In text mode the runtime would turn LF into CR LF on output, and on input drop the CR and take
  // a Ctrl-Z byte for the end of the file. All this must run before the first read or write.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The C runtime's heap is the system's, which has no such setting.
void PrepareMemory() {}

std::string FolderReason() {
  return std::strerror(EISDIR);
}

}  // namespace native
