/*
 * Turns each input library into .def files in one folder, one file per DLL and machine that has at
 * least one writable member. WriteDefFiles prepares the folder, then feeds the inputs one by one
 * to a single CDefRun, whose name table spans the run. Each library is loaded completely into a
 * collector before anything is written, then each group is planned, named and written. Paths of
 * finished files go to standard output and everything else to standard error. A failure lowers the
 * exit code to 1 but does not stop the libraries after it.
 */
#include "def_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "byte_stream.h"
#include "def_plan.h"
#include "dump_output.h"
#include "import_lib_reader.h"
#include "load_failure_reason.h"
#include "native_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A threshold, not a cap: the text is written out once it reaches this size, so a block can exceed
// it by part of an entry.
constexpr std::size_t kWriteBlock = 64 * 1024;

// Messages follow the paths printed before them, also on one terminal.
void Message(const std::string& text) {
  std::fflush(stdout);
  std::fputs(("quenlark-dump: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Opens a new or emptied file. A symbolic link (on Windows any reparse point)
// in its place is not followed: the file goes in the folder, nowhere else.
std::FILE* OpenForWriting(const fs::path& path, std::string& reason) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a file that does not
  // exist yet would pass for a link.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    reason = "a link, which is not followed";
    return nullptr;
  }
  std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
  std::FILE* file = nullptr;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file = fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) close(fd);
  }
#endif
  if (!file) reason = std::strerror(errno);
  return file;
}

// Writes one file; on failure removes what was written and gives the reason.
bool WriteDefFile(const fs::path& path, const DefFile& file, const std::string& stem,
                  const std::vector<DefImport>& imports, std::string& reason) {
  errno = 0;
  std::FILE* out = OpenForWriting(path, reason);
  if (!out) return false;
  std::string text = DefFileHeading(file, stem);
  std::string entry;
  std::string why;
  bool ok = true;
  for (const DefMember& member : file.members) {
    // A member without a line is passed over silently here; WriteFiles asks DefEntry again to
    // report it.
    if (DefEntry(file, imports[member.import], entry, why)) text += entry;
    if (text.size() >= kWriteBlock) {
      // After one failed write no more are tried, but the text is still cleared, so memory stays
      // bounded.
      ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
      text.clear();
    }
  }
  ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = std::fflush(out) == 0 && ok;
  // The C standard does not oblige fwrite to set errno, so EIO stands in for zero and the message
  // never reads as success.
  if (!ok) reason = std::strerror(errno ? errno : EIO);
  // Closing can fail too; its reason counts only if no earlier one was recorded.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno ? errno : EIO);
  }
  // Removal comes after fclose because Windows normally refuses to delete an open file.
  if (!ok) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return ok;
}

class CDefRun {
 public:
  CDefRun(const fs::path& folder, const std::string& folderShown)
      : m_folder(folder), m_folderShown(folderShown) {}

  // False when the library could not be read whole, or a member or a file
  // was not written.
  bool Library(const DumpInput& input);

 private:
  bool WriteFiles(const DumpInput& input, CDefCollector& collector);
  std::string Shown(const std::string& fileName) const;

  fs::path m_folder;
  std::string m_folderShown;
  CDefFileNames m_names;  // for the whole run: no library's file replaces another's
};

std::string CDefRun::Shown(const std::string& fileName) const {
  const char separator = native::Separator();
  // Avoids a doubled separator: "out" and "out/" both give "out/a.def" where the separator is '/',
  // and an empty folder gives just "a.def".
  if (m_folderShown.empty() || m_folderShown.back() == separator || m_folderShown.back() == '/')
    return m_folderShown + fileName;
  return m_folderShown + separator + fileName;
}

bool CDefRun::Library(const DumpInput& input) {
  if (!input.folderError.empty()) {
    Message(input.shown + ": " + input.folderError);
    return false;
  }
  if (input.unnamable) {
    Message(input.shown + ": the name is no valid Unicode text");
    return false;
  }
  std::string reason;
  std::FILE* file = input.standardInput ? stdin : native::OpenForReading(input.path, reason);
  if (!file) {
    Message(input.shown + ": " + reason);
    return false;
  }
  CByteStream stream;
  CDefCollector collector;
  LoadResult result;
  if (!stream.Attach(file)) {
    result.failure = stream.OutOfMemory() ? LoadNoMemory : LoadCannotOpen;
  } else {
    result = CImportLibReader::Load(stream, collector);
  }
  // A library read in part gives no files: they would rebuild less than it
  // declares, and nothing in them would say so.
  if (result.failure == LoadCannotOpen) {
    Message(input.shown + ": " + native::FolderReason());  // it opened, but as a folder
  } else if (!result.Ok()) {
    Message(input.shown + ": " + LoadFailureReason(stream, result, collector.ListedCount()) + " (" +
            LoadResultMessage(result) + "); no .def file written for it");
  }
  // Standard input is borrowed, so it stays open.
  if (file != stdin) std::fclose(file);
  if (!result.Ok()) return false;
  return WriteFiles(input, collector);
}

bool CDefRun::WriteFiles(const DumpInput& input, CDefCollector& collector) {
  bool ok = true;
  const std::uint32_t objects = collector.ObjectCount();
  // Skipped objects are reported but do not make the result false.
  if (objects > 0) {
    Message(input.shown + ": " + std::to_string(objects) +
            (objects == 1 ? " object member skipped" : " object members skipped"));
  }
  const std::vector<DefImport>& imports = collector.Imports();
  for (DefFile& file : collector.Files()) {
    // Must come first: it sets the command and the writable count that the steps below rely on.
    PlanDefFile(file, imports);
    if (file.writable > 0) {
      const std::string stem = m_names.Claim(file.dll, file.machine);
      const std::string shown = Shown(stem + ".def");
      std::string reason;
      if (WriteDefFile(m_folder / (stem + ".def"), file, stem, imports, reason)) {
        std::fputs((shown + "\n").c_str(), stdout);
      } else {
        Message(shown + ": " + reason);
        ok = false;
      }
    }
    // With 3 members and 2 writable, the file is written with two entries, and the loop below
    // names the third and makes the result false.
    if (file.writable == file.members.size()) continue;
    std::string entry;
    std::string reason;
    for (const DefMember& member : file.members) {
      const DefImport& import = imports[member.import];
      if (DefEntry(file, import, entry, reason)) continue;
      std::string line;
      AppendTsvField(line, DisplayLine(file, import));
      Message(input.shown + ": member " + std::to_string(member.index) + " not written (" + reason +
              "): " + line);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int WriteDefFiles(CInputWalker& inputs, const std::string& folderArgument) {
  const std::string folderShown = native::ShownArgument(folderArgument);
  fs::path folder;
  if (!native::PathOf(folderArgument, folder)) {
    Message(folderShown + ": the name is no valid Unicode text");
    return 1;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  // The last test keeps an error from is_directory itself from being replaced by "not a
  // directory".
  if (!error && !fs::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    Message(folderShown + ": " + error.message());
    return 1;
  }

  CDefRun run(folder, folderShown);
  // Library() stands left of && in the loop, so it runs for each input even after a failure.
  bool ok = true;
  DumpInput input;
  while (inputs.Next(input)) ok = run.Library(input) && ok;
  // ferror also catches an earlier failed write that this flush would not report.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Message("cannot write to standard output");
    return 1;
  }
  return ok ? 0 : 1;
}
