// The files one run lists, in the order it lists them: each PATH as given, and
// for a folder given with -r every regular file below it whose name ends in
// ".lib" or ".a" (any case), in byte-wise order of the paths as shown. The folders are
// walked as the files are asked for, so reading can start before the walk ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"

// How standard input is named in output lines and messages, as grep names it.
constexpr char kStandardInputName[] = "(standard input)";

struct DumpInput {
  std::string shown;           // as output lines and messages name it
  std::string text;            // as JSON and TSV name it (see native::TextOfArgument)
  std::filesystem::path path;  // as it is opened
  bool standardInput = false;  // "-"
  bool unnamable = false;      // an argument no file can be opened by
  std::string folderError;     // a folder below a -r PATH that could not be listed
  bool noLibFiles = false;     // a -r PATH folder below which no file matched
};

class CInputWalker {
 public:
  CInputWalker(std::vector<std::string> arguments, bool recursive);

  // The next input, or false after the last.
  bool Next(DumpInput& input);

 private:
  // A folder being walked: what it holds that is walked or listed, sorted.
  struct Level {
    std::filesystem::path folder;
    std::string shown;
    std::string text;
    std::vector<native::FolderEntry> entries;
    std::vector<std::string> shownNames;
    std::vector<std::string> textNames;
    std::vector<std::size_t> order;
    std::size_t next = 0;
  };

  // Lists a folder onto the stack; false (and `failed` set) when it cannot be listed.
  bool Enter(const std::filesystem::path& folder, const std::string& shown, const std::string& text,
             DumpInput& failed);

  std::vector<std::string> m_arguments;
  std::size_t m_nextArgument = 0;
  bool m_recursive;
  std::vector<Level> m_levels;
  DumpInput m_folderArgument;  // the -r PATH being walked
  bool m_anyFound = false;     // a file, or a folder that could not be listed, below it
};
