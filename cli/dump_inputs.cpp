#include "dump_inputs.h"

#include <algorithm>
#include <system_error>

#include "native_path.h"

namespace fs = std::filesystem;

namespace {

bool EndsInLib(const fs::path& name) {
  const auto& text = name.native();
  if (text.size() < 4) return false;
  const char lib[] = ".lib";
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = text[text.size() - 4 + i];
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

// Adds what a folder holds below it. Folders reached through a symbolic link
// are not entered (a link can lead back up, or anywhere); a link to a regular
// file is that file.
void AddFolder(const fs::path& folder, const std::string& shown, std::vector<DumpInput>& out) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    DumpInput failed;
    failed.shown = shown;
    failed.path = folder;
    failed.folderError = error.message();
    out.push_back(std::move(failed));
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    const std::string entryShown = Joined(shown, native::ShownName(entry.path().filename()));
    std::error_code kindError;
    if (entry.is_directory(kindError)) {
      if (!native::IsRedirectedFolder(entry)) AddFolder(entry.path(), entryShown, out);
    } else if (entry.is_regular_file(kindError) && EndsInLib(entry.path().filename())) {
      DumpInput input;
      input.shown = entryShown;
      input.path = entry.path();
      out.push_back(std::move(input));
    }
  }
  if (error) {
    DumpInput failed;
    failed.shown = shown;
    failed.path = folder;
    failed.folderError = error.message();
    out.push_back(std::move(failed));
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
    std::error_code error;
    if (!recursive || input.unnamable || !fs::is_directory(input.path, error)) {
      inputs.push_back(std::move(input));
      continue;
    }
    std::vector<DumpInput> below;
    AddFolder(input.path, input.shown, below);
    std::stable_sort(below.begin(), below.end(), [](const DumpInput& a, const DumpInput& b) {
      return a.shown < b.shown;  // std::string compares bytes as unsigned char
    });
    for (DumpInput& found : below) inputs.push_back(std::move(found));
  }
  return inputs;
}
