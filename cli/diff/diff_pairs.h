// The libraries two folders hold, paired by their paths below the folders.
// Paths are compared as Windows compares file names, in any case; where one
// folder holds two paths that differ only in case, exact paths are paired.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "inputs/input_walker.h"

struct LibraryPair {
  // The path below the folders: the new library's, else the old one's; as
  // shown, and as text (see DumpInput).
  std::string relative;
  std::string relativeText;
  bool hasOld = false;
  bool hasNew = false;
  DumpInput oldInput;
  DumpInput newInput;
  std::string note;  // for standard error: the paths differ only in case
};

struct TreePairs {
  std::vector<LibraryPair> pairs;  // in order of their paths, compared as paired
  std::string failures;            // folders that could not be listed, for standard error
  std::string notes;               // folders below which no file matched, for standard error
};

// Walks both folders whole.
TreePairs PairTrees(const std::string& oldArgument, const std::string& newArgument);

// A path as the pairing compares it: letters in upper case, where Windows' case
// table has them for Latin, Greek and Cyrillic letters; the folder separators one.
std::u32string PairingKey(const std::filesystem::path& relative);
