// The files one run lists, in the order it lists them: each PATH as given, and
// for a folder given with -r every regular file below it whose name ends in
// ".lib" (any case), in byte-wise order of the paths as shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct DumpInput {
  std::string shown;           // as output lines and messages name it
  std::filesystem::path path;  // as it is opened
  bool standardInput = false;  // "-"
  bool unnamable = false;      // an argument no file can be opened by
  std::string folderError;     // a folder below a -r PATH that could not be listed
};

std::vector<DumpInput> CollectInputs(const std::vector<std::string>& arguments, bool recursive);
