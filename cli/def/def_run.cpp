#include "def/def_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "byte_stream.h"
#include "def/def_image.h"
#include "def/def_import.h"
#include "def/def_names.h"
#include "def/def_objects.h"
#include "def/def_text.h"
#include "def/def_tools.h"
#include "exports/image_exports.h"
#include "inputs/read_input.h"
#include "modes/mode_run.h"
#include "output/escape.h"
#include "output/messages.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteBlock = 64 * 1024;

// Messages follow the paths printed before them, also on one terminal.
void Message(const std::string& text) {
  WriteMessages(MessageLine(text));
}

// Writes one file; on failure removes what was written and gives the reason.
bool WriteDefFile(const fs::path& path, const DefFile& file, const DefFileName& name,
                  const std::string& library, const std::vector<DefImport>& imports,
                  std::string& reason, bool fromImage = false) {
  errno = 0;
  native::CFile out = native::OpenForWriting(path, reason);
  if (!out) return false;
  std::string text = DefFileHeading(file, name.def, name.library, library, fromImage);
  DefEntry entry;
  std::string why;
  bool ok = true;
  for (const DefMember& member : file.members) {
    const DefImport& import = imports[member.import];
    if (EntryFor(file, import, entry, why)) text += EntryLine(import, entry);
    if (text.size() >= kWriteBlock) {
      ok = ok && std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
      text.clear();
    }
  }
  ok = ok && std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  ok = std::fflush(out.get()) == 0 && ok;
  if (!ok) reason = std::strerror(errno ? errno : EIO);
  if (std::fclose(out.release()) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno ? errno : EIO);
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return ok;
}

// --def as a mode of the skeleton, one library after another on this thread:
// its paths and messages are written as they come, so that a member's message
// follows the path of the file it is missing from, also on one terminal.
class CDefMode final : public CInputMode {
 public:
  CDefMode(const fs::path& folder, const std::string& folderShown, const CInputFiles& inputs)
      : m_folder(folder), m_folderShown(folderShown), m_names(folder, inputs) {}

  const char* NotDone() const override { return "not written"; }
  JobOutcome OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput&) override {
    JobOutcome outcome;
    outcome.failed = !ReadAndWrite(input, stream);
    return outcome;
  }
  int Status(bool anyFailed) const override { return anyFailed ? 1 : 0; }
  std::uint64_t ObjectsSkipped() const { return m_objects; }

 private:
  // False when the library could not be read whole, or a member or a file
  // was not written.
  bool ReadAndWrite(const DumpInput& input, CByteStream& stream);
  bool WriteFiles(const DumpInput& input, CDefCollector& collector);
  // A PE image's file, from its export table.
  bool ReadAndWriteImage(const DumpInput& input, CByteStream& stream);
  bool WriteImageFile(const DumpInput& input, ImageDef& def);
  // Writes one planned file and prints its path; false with its reason said.
  bool WriteOne(const DumpInput& input, const DefFile& file, const std::vector<DefImport>& imports,
                bool fromImage);

  fs::path m_folder;
  std::string m_folderShown;
  CDefFileNames m_names;  // for the whole run: no library's file replaces another's
  std::uint64_t m_objects = 0;
};

// The mode's output goes straight to standard output: nothing is held.
class CNoOutput final : public CBlockOutput {
 protected:
  void OnBlock(std::string&) override {}
};

bool CDefMode::ReadAndWrite(const DumpInput& input, CByteStream& stream) {
  if (LooksLikePeImage(input)) return ReadAndWriteImage(input, stream);
  // The walk reads Microsoft-format libraries through `stream`: the object
  // members are looked at there.
  CDescriptorObjects descriptors(stream);
  CDefCollector collector(&descriptors);
  const InputResult read = ReadInput(input, stream, collector);
  // A library read in part gives no files: they would rebuild less than it
  // declares, and nothing in them would say so.
  if (const auto& cut = collector.CutShort()) {
    Message(input.shown + ": " + MemberPlace(cut->index, cut->offset) + ": " + cut->problem +
            "; not written");
    return false;
  }
  // Said beside the dialog's answer (no members, no files), which it leaves as it is.
  if (!read.headerFault.empty()) Message(input.shown + ": " + read.headerFault);
  // An import whose DLL is not known gets no line: it is named instead.
  for (const std::string& problem : read.problems)
    Message(input.shown + ": " + problem + "; not written");
  if (read.Ok()) return WriteFiles(input, collector) && read.problems.empty();
  if (read.outcome == ReadResult::CannotOpen)
    Message(input.shown + ": " + ReasonWords(input, read));
  else if (!read.message)  // a GNU archive's damage: the words say where and what
    Message(input.shown + ": " + read.error + "; no .def file written for it");
  else
    Message(input.shown + ": " + read.error + " (" + read.message +
            "); no .def file written for it");
  return false;
}

bool CDefMode::WriteFiles(const DumpInput& input, CDefCollector& collector) {
  bool ok = true;
  m_objects += collector.ObjectCount();
  const std::vector<DefImport>& imports = collector.Imports();
  for (DefFile& file : collector.Files()) {
    PlanDefFile(file, imports);
    if (file.writable > 0) ok = WriteOne(input, file, imports, false) && ok;
    if (file.writable == file.members.size()) continue;
    DefEntry entry;
    std::string reason;
    for (const DefMember& member : file.members) {
      const DefImport& import = imports[member.import];
      if (EntryFor(file, import, entry, reason)) continue;
      std::string line;
      AppendTsvField(line, DisplayLine(file, import));
      Message(input.shown + ": member " + std::to_string(member.index) + " not written (" + reason +
              "): " + line);
      ok = false;
    }
  }
  return ok;
}

bool CDefMode::WriteOne(const DumpInput& input, const DefFile& file,
                        const std::vector<DefImport>& imports, bool fromImage) {
  const DefFileName name = m_names.Claim(file.dll, file.machine, input.path);
  const std::string shown = native::ShownIn(m_folderShown, name.def);
  std::string reason;
  if (!WriteDefFile(m_folder / name.def, file, name, input.shown, imports, reason, fromImage)) {
    Message(shown + ": " + reason);
    return false;
  }
  std::fputs((shown + "\n").c_str(), stdout);
  return true;
}

bool CDefMode::ReadAndWriteImage(const DumpInput& input, CByteStream& stream) {
  CImageExports exports;
  const PeLoadResult read = ReadImageExports(input, stream, exports);
  // A table read in part would build a library that lacks exports, and
  // nothing in it would say so.
  if (!read.Ok()) {
    Message(input.shown + ": " + read.error + "; no .def file written for it");
    return false;
  }
  exports.Sort();
  if (exports.Exports().empty()) {
    Message(input.shown + ": it exports nothing; no .def file written for it");
    return true;
  }
  ImageDef def = ImageDefOf(exports.Exports(), read.image.dllName, read.image.machine);
  return WriteImageFile(input, def);
}

bool CDefMode::WriteImageFile(const DumpInput& input, ImageDef& def) {
  bool ok = def.skipped.empty();
  for (const std::string& skipped : def.skipped)
    Message(input.shown + ": " + skipped + "; not written");
  DefFile& file = def.file;
  PlanDefFile(file, def.imports);
  if (file.writable > 0) ok = WriteOne(input, file, def.imports, true) && ok;
  DefEntry entry;
  std::string reason;
  for (const DefMember& member : file.members) {
    const DefImport& import = def.imports[member.import];
    if (EntryFor(file, import, entry, reason)) continue;
    // One reason for the whole file (its machine, its DLL name) is said once.
    if (file.writable == 0) {
      Message(input.shown + ": " + reason + "; no .def file written for it");
      return false;
    }
    std::string line;
    AppendTsvField(line, import.symbol);
    Message(input.shown + ": export " + line + " not written (" + reason + ")");
    ok = false;
  }
  return ok;
}

}  // namespace

int WriteDefFiles(CInputWalker& inputs, const std::string& folderArgument, bool importsOnly) {
  const std::string folderShown = native::ShownArgument(folderArgument);
  fs::path folder;
  if (!native::PathOf(folderArgument, folder)) {
    Message(folderShown + ": the name is not valid Unicode text");
    return 1;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    Message(folderShown + ": " + error.message());
    return 1;
  }

  // Walked ahead, so that no file named for an early library is a later input.
  std::optional<CInputFiles> inputFiles;
  try {
    inputFiles.emplace(inputs);
  } catch (const std::bad_alloc&) {
    Message(std::string(kNotEnoughMemory) + " to know the run's inputs; no .def file written");
    return 1;
  }
  CDefMode mode(folder, folderShown, *inputFiles);
  CByteStream stream;  // its buffer serves library after library
  CNoOutput out;
  bool ok = true;
  for (DumpInput input; inputs.Next(input);) {
    const JobOutcome outcome = RunInput(mode, input, stream, out);
    WriteMessages(outcome.messages);  // the skeleton's words for the input, if any
    ok = !outcome.failed && ok;
  }
  const std::uint64_t objects = mode.ObjectsSkipped();
  if (objects > 0 && !importsOnly) {
    Message(std::to_string(objects) + (objects == 1 ? " object member skipped (not an import)"
                                                    : " object members skipped (not imports)"));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Message(kCannotWriteOutput);
    return kNotWritten;
  }
  return mode.Status(!ok);
}
