// The files one run lists, in the order it lists them: each PATH as given, and
// for a folder given with -r every regular file below it whose name ends in
// ".lib" or ".a" (any case), and with --programs also those of a PE image's
// names (.exe .dll .sys .ocx .drv .cpl .efi), in byte-wise order of the paths
// as shown. The folders are walked as the files are asked for, so reading can
// start before the walk ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

// How standard input is named in output lines and messages, as grep names it.
constexpr char kStandardInputName[] = "(standard input)";
// What is said of a -r PATH folder below which no file matched.
constexpr char kNoLibraryFiles[] = "no .lib or .a files";
// The same where PE images were looked for too (--programs).
constexpr char kNoLibraryOrProgramFiles[] =
    "no .lib, .a, .exe, .dll, .sys, .ocx, .drv, .cpl or .efi files";
// What is said to a folder named without -r, after the system's reason.
constexpr char kAddRecursive[] = "add -r to read the libraries below it";

struct DumpInput {
  std::string shown;           // as output lines and messages name it
  std::string text;            // as JSON and TSV name it (see native::TextOfArgument)
  std::filesystem::path path;  // as it is opened
  bool standardInput = false;  // "-"
  bool unnamable = false;      // an argument no file can be opened by
  std::string folderError;     // a folder below a -r PATH that could not be listed
  bool noLibFiles = false;     // a -r PATH folder below which no file matched
  bool programs = false;       // with noLibFiles: PE images were looked for too
  bool outOfMemory = false;    // a folder below a -r PATH too large to list (folderError says so)
};

// Whether the input is a folder named without -r (so that its reason can say
// what to add); it looks only where opening the input failed.
bool IsFolderWithoutRecursive(const DumpInput& input);

class CInputWalker {
 public:
  // `programs`: below the folders, PE images by their names too (--programs).
  CInputWalker(std::vector<std::string> arguments, bool recursive, bool programs = false);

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
  // The same; false with the system's reason.
  bool List(const std::filesystem::path& folder, const std::string& shown, const std::string& text,
            std::string& reason);

  std::vector<std::string> m_arguments;
  std::size_t m_nextArgument = 0;
  bool m_recursive;
  bool m_programs;
  std::vector<Level> m_levels;
  DumpInput m_folderArgument;  // the -r PATH being walked
  bool m_anyFound = false;     // a file, or a folder that could not be listed, below it
};
