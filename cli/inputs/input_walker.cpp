#include "inputs/input_walker.h"

#include <algorithm>
#include <new>

#include "output/messages.h"

namespace fs = std::filesystem;

namespace {

bool EndsIn(const fs::path& name, const char* suffix) {
  const auto& text = name.native();
  const std::size_t length = std::char_traits<char>::length(suffix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = text[text.size() - length + i];
    // A capital is accepted only for a letter of the suffix, so the dot must match exactly:
    // "X.LIB" and "x.Lib" both pass for ".lib".
    const bool upper = suffix[i] >= 'a' && c == suffix[i] - ('a' - 'A');
    if (c != suffix[i] && !upper) return false;
  }
  return true;
}

// Microsoft-format libraries end in ".lib"; those GNU ar writes in ".a"
// (".dll.a" among them).
bool EndsInLib(const fs::path& name) {
  return EndsIn(name, ".lib") || EndsIn(name, ".a");
}

// The names PE images go by: programs, DLLs, drivers, controls, control
// panel items, EFI applications.
bool EndsInProgram(const fs::path& name) {
  for (const char* suffix : {".exe", ".dll", ".sys", ".ocx", ".drv", ".cpl", ".efi"})
    if (EndsIn(name, suffix)) return true;
  return false;
}

}  // namespace

bool IsFolderWithoutRecursive(const DumpInput& input) {
  return !input.standardInput && !input.unnamable && input.folderError.empty() &&
         native::IsFolder(input.path);
}

CInputWalker::CInputWalker(std::vector<std::string> arguments, bool recursive, bool programs)
    : m_arguments(std::move(arguments)), m_recursive(recursive), m_programs(programs) {}

bool CInputWalker::Enter(const fs::path& folder, const std::string& shown, const std::string& text,
                         DumpInput& failed) {
  std::string reason;
  bool outOfMemory = false;
  try {
    if (List(folder, shown, text, reason)) return true;
  } catch (const std::bad_alloc&) {
    // A folder of more names than memory holds is one input that failed.
    reason = kNotEnoughMemory;
    outOfMemory = true;
  }
  failed = DumpInput();
  failed.shown = shown;
  failed.text = text;
  failed.path = folder;
  failed.folderError = reason;
  failed.outOfMemory = outOfMemory;
  return false;
}

// The entries that matter (folders, and files ending in .lib or .a, or in a
// PE image's names with --programs) are sorted
// by their shown name, a folder's with the separator after it: the order in
// which the whole shown paths sort byte-wise, as names hold no separator.
bool CInputWalker::List(const fs::path& folder, const std::string& shown, const std::string& text,
                        std::string& reason) {
  Level level;
  std::vector<native::FolderEntry> entries;
  if (!native::ListFolder(folder, entries, reason)) return false;
  level.folder = folder;
  level.shown = shown;
  level.text = text;
  for (native::FolderEntry& entry : entries) {
    const bool folderEntry = entry.kind == native::FolderEntry::Folder;
    const bool named = EndsInLib(entry.name) || (m_programs && EndsInProgram(entry.name));
    if (!folderEntry && !(entry.kind == native::FolderEntry::File && named)) continue;
    level.shownNames.push_back(native::ShownName(entry.name));
    level.textNames.push_back(native::TextOfName(entry.name));
    level.entries.push_back(std::move(entry));
  }
  std::vector<std::string> keys = level.shownNames;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (level.entries[i].kind == native::FolderEntry::Folder) keys[i] += native::Separator();
  level.order.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) level.order[i] = i;
  // std::string compares bytes as unsigned char.
  std::stable_sort(level.order.begin(), level.order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  m_levels.push_back(std::move(level));
  return true;
}

bool CInputWalker::Next(DumpInput& input) {
  for (;;) {
    if (!m_levels.empty()) {
      Level& level = m_levels.back();
      if (level.next == level.order.size()) {
        m_levels.pop_back();
        if (m_levels.empty() && !m_anyFound) {
          input = m_folderArgument;
          input.noLibFiles = true;
          input.programs = m_programs;
          return true;
        }
        continue;
      }
      const std::size_t at = level.order[level.next++];
      const native::FolderEntry& entry = level.entries[at];
      const fs::path path = level.folder / entry.name;
      const std::string shown = native::ShownIn(level.shown, level.shownNames[at]);
      const std::string text = native::ShownIn(level.text, level.textNames[at]);
      if (entry.kind == native::FolderEntry::Folder) {
        if (Enter(path, shown, text, input)) continue;
        m_anyFound = true;
        return true;
      }
      m_anyFound = true;
      input = DumpInput();
      input.shown = shown;
      input.text = text;
      input.path = path;
      return true;
    }
    if (m_nextArgument == m_arguments.size()) return false;
    const std::string& argument = m_arguments[m_nextArgument++];
    input = DumpInput();
    input.shown = native::ShownArgument(argument);
    input.text = native::TextOfArgument(argument);
    if (argument == "-") {
      input.shown = input.text = kStandardInputName;
      input.standardInput = true;
      return true;
    }
    input.unnamable = !native::PathOf(argument, input.path);
    if (!m_recursive || input.unnamable || !native::IsFolder(input.path)) return true;
    const fs::path folder = input.path;
    m_folderArgument = input;
    m_anyFound = false;
    if (!Enter(folder, m_folderArgument.shown, m_folderArgument.text, input)) return true;
  }
}
