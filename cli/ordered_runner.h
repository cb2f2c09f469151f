// Runs one job per input on a number of threads and writes what the jobs give
// in input order: each file's output whole and together, then its messages, as
// if the files had been read one after another.
#pragma once

#include <cstdio>
#include <functional>

#include "dump_inputs.h"
#include "dump_output.h"

using FileJob = std::function<FileOutcome(const DumpInput& input, CBlockOutput& out)>;

struct RunSummary {
  bool anyFailed = false;
  bool writeFailed = false;  // standard output could not take the bytes; the run stopped
};

// With one thread the walk and the jobs run on the calling thread. With more,
// the calling thread walks the folders while the others start reading, then
// reads too; a job works ahead of the file being written only while the output
// it holds stays under a bound, so memory stays small however large the files.
RunSummary RunInOrder(CInputWalker& inputs, unsigned threads, const FileJob& job, std::FILE* out,
                      std::FILE* messages);
