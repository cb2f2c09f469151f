// Runs one job per input on a number of threads and writes what the jobs give
// in input order: each job's output whole and together, then its messages, as
// if the jobs had run one after another.
#pragma once

#include <cstdio>
#include <functional>

#include "runner/block_output.h"

// One input's work: writes its output to `out` (the last block may stay pending).
using Job = std::function<JobOutcome(CBlockOutput& out)>;
// Gives the next job, or false after the last.
using JobSource = std::function<bool(Job& job)>;

struct RunSummary {
  bool anyFailed = false;
  bool writeFailed = false;  // standard output could not take the bytes; the run stopped
};

// With one thread the source and the jobs run on the calling thread. With
// more, the calling thread drains the source while the others start working,
// then works too; a job works ahead of the one being written only while the
// output it holds stays under a bound, so memory stays small however large the
// outputs.
RunSummary RunInOrder(const JobSource& jobs, unsigned threads, std::FILE* out, std::FILE* messages);
