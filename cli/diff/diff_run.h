// quenlark-dump --diff OLD NEW, and --diff -r OLDDIR NEWDIR: what changed
// between two versions of an import library, or of a folder of them.
#pragma once

#include <string>

#include "diff/diff_output.h"

struct DiffOptions {
  DiffFormat format;
  bool recursive = false;
  unsigned threads = 1;
};

// The exit statuses, as abidiff gives them: bits that a script can test.
constexpr int kDiffSame = 0;
constexpr int kDiffError = 1;
constexpr int kDiffUsage = 2;
constexpr int kDiffChanged = 4;
constexpr int kDiffIncompatible = 8;

// What is wrong with the two paths for a comparison (a folder without -r, a
// folder and a file, standard input twice), or nothing. A path that names
// nothing is no usage error: it is a file that cannot be read.
std::string DiffUsageProblem(const std::string& oldArgument, const std::string& newArgument,
                             bool recursive);

// Compares and writes the changes to standard output, the messages and,
// where a pair was compared, the summary line to standard error. Returns 1
// when a library or folder could not be read (or the output not written),
// else 12 when a change is incompatible, 4 when there are changes, 0 when
// there are none.
int DiffInputs(const std::string& oldArgument, const std::string& newArgument,
               const DiffOptions& options);
