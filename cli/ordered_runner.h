// Runs one job per file on a number of threads and writes what the jobs give in
// file order: each file's output whole and together, then its messages, as if
// the files had been read one after another.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

#include "dump_output.h"

using FileJob = std::function<FileOutcome(std::size_t file, CBlockOutput& out)>;

struct RunSummary {
  bool anyFailed = false;
  bool writeFailed = false;  // standard output could not take the bytes; the run stopped
};

// With one thread the jobs run on the calling thread. With more, a job works
// ahead of the writer only while the output it holds stays under a bound, so
// memory stays small however large the files are.
RunSummary RunInOrder(std::size_t files, unsigned threads, const FileJob& job, std::FILE* out,
                      std::FILE* messages);
