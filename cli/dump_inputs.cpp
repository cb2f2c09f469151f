/*
 * Turns the command line's arguments into the flat list of inputs that DumpFile takes one at a
 * time. CollectInputs goes through the arguments in order; a folder under -r is handed to
 * AddFolder, which calls itself for each folder below and appends to one shared vector. Trouble
 * with a path becomes an entry carrying a flag or a reason, so the rest is still collected.
 */
#include "dump_inputs.h"

#include <algorithm>

#include "native_path.h"

namespace fs = std::filesystem;

namespace {

bool EndsInLib(const fs::path& name) {
  const auto& text = name.native();
  if (text.size() < 4) return false;
  const char lib[] = ".lib";
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = text[text.size() - 4 + i];
    // Only letters have an upper-case form here: without the first test, the character 0x0e ('.'
    // less 0x20) would pass for the dot.
    const bool upper = lib[i] >= 'a' && c == lib[i] - ('a' - 'A');
    if (c != lib[i] && !upper) return false;
  }
  return true;
}

std::string Joined(const std::string& folder, const std::string& name) {
  const char separator = native::Separator();
  if (folder.empty() || folder.back() == separator || folder.back() == '/') return folder + name;
  return folder + separator + name;
}

void AddFailedFolder(const fs::path& folder, const std::string& shown, const std::string& reason,
                     std::vector<DumpInput>& out) {
  DumpInput failed;
  failed.shown = shown;
  failed.path = folder;
  failed.folderError = reason;
  out.push_back(std::move(failed));
}

// Adds what a folder holds below it. Folders reached through a symbolic link
// are not entered (a link can lead back up, or anywhere); a link to a regular
// file is that file.
void AddFolder(const fs::path& folder, const std::string& shown, std::vector<DumpInput>& out) {
  std::vector<native::FolderEntry> entries;
  std::string reason;
  // A folder that fails to list leaves one entry in the result, and the folders beside it are
  // still visited by the caller's loop.
  if (!native::ListFolder(folder, entries, reason)) {
    AddFailedFolder(folder, shown, reason, out);
    return;
  }
  for (const native::FolderEntry& entry : entries) {
    if (entry.kind == native::FolderEntry::Folder) {
      AddFolder(folder / entry.name, Joined(shown, native::ShownName(entry.name)), out);
    } else if (entry.kind == native::FolderEntry::File && EndsInLib(entry.name)) {
      DumpInput input;
      input.shown = Joined(shown, native::ShownName(entry.name));
      input.path = folder / entry.name;
      out.push_back(std::move(input));
    }
  }
}

}  // namespace

std::vector<DumpInput> CollectInputs(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<DumpInput> inputs;
  for (const std::string& argument : arguments) {
    DumpInput input;
    input.shown = native::ShownArgument(argument);
    if (argument == "-") {
      input.standardInput = true;
      inputs.push_back(std::move(input));
      continue;
    }
    input.unnamable = !native::PathOf(argument, input.path);
    // What is named outright is kept whatever its ending; the ".lib" test applies only to files
    // found below a folder.
    if (!recursive || input.unnamable || !native::IsFolder(input.path)) {
      inputs.push_back(std::move(input));
      continue;
    }
    std::vector<DumpInput> below;
    AddFolder(input.path, input.shown, below);
    // Each folder's finds are sorted apart from the rest, so the order of the arguments stands.
    // Failed folders sort among the files.
    std::stable_sort(below.begin(), below.end(), [](const DumpInput& a, const DumpInput& b) {
      return a.shown < b.shown;  // std::string compares bytes as unsigned char
    });
    for (DumpInput& found : below) inputs.push_back(std::move(found));
  }
  return inputs;
}
