#include "diff_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "byte_stream.h"
#include "diff_model.h"
#include "diff_output.h"
#include "diff_pairs.h"
#include "diff_sieve.h"
#include "import_store.h"
#include "ordered_runner.h"
#include "platform.h"
#include "read_input.h"

namespace fs = std::filesystem;

namespace {

enum class PathKind { Nothing, File, Folder, StandardInput };

PathKind KindOf(const std::string& argument) {
  if (argument == "-") return PathKind::StandardInput;
  fs::path path;
  if (!native::PathOf(argument, path)) return PathKind::Nothing;
  if (native::IsFolder(path)) return PathKind::Folder;
  std::error_code error;
  return fs::exists(path, error) ? PathKind::File : PathKind::Nothing;
}

// The input an argument is when it is no folder, as a listing takes it.
DumpInput InputFor(const std::string& argument) {
  CInputWalker walker({argument}, false);
  DumpInput input;
  walker.Next(input);
  return input;
}

std::string FailureMessage(const DumpInput& input, const InputResult& read) {
  std::string message = "quenlark-dump: " + input.shown + ": " + read.reason;
  if (read.result.failure != LoadCannotOpen && read.message) {
    message += " (";
    message += read.message;
    message += ")";
  }
  return message + "; not compared\n";
}

// Libraries from this size on are sifted (see CSieve): read twice, but kept
// in part. Below it, keeping them whole costs less than a second reading.
constexpr std::uintmax_t kSiftFrom = 1024 * 1024;

// Both are files that a second reading finds as the first did, and one is
// large; `oldSize` is the old one's size.
bool WorthSifting(const LibraryPair& pair, std::uintmax_t& oldSize) {
  std::uintmax_t largest = 0;
  for (const DumpInput* input : {&pair.oldInput, &pair.newInput}) {
    if (input->standardInput || input->unnamable) return false;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(input->path, error);  // regular files only
    if (error) return false;
    if (input == &pair.oldInput) oldSize = size;
    largest = std::max(largest, size);
  }
  return largest >= kSiftFrom;
}

// Whether a library was read whole, its every import with its DLL; else a
// message for each thing that keeps it from being compared. An import whose
// DLL could not be told would show as moved to no DLL: a guess, not a change.
bool ReadWhole(const DumpInput& input, const InputResult& read, std::string& messages) {
  if (!read.Ok()) messages += FailureMessage(input, read);
  for (const std::string& problem : read.problems)
    messages += "quenlark-dump: " + input.shown + ": " + problem + "; not compared\n";
  return read.Ok() && read.problems.empty();
}

// Reads both libraries whole into `oldSide` and `newSide`, or through a sieve
// into what may have changed; adds a message per library that failed.
bool ReadPair(const LibraryPair& pair, CImportStore& oldSide, CImportStore& newSide,
              std::string& messages) {
  thread_local CByteStream stream;  // its buffer serves file after file
  std::uintmax_t oldSize = 0;
  if (!WorthSifting(pair, oldSize)) {
    const InputResult oldRead = ReadInput(pair.oldInput, stream, oldSide);
    const InputResult newRead = ReadInput(pair.newInput, stream, newSide);
    const bool oldWhole = ReadWhole(pair.oldInput, oldRead, messages);
    return ReadWhole(pair.newInput, newRead, messages) && oldWhole;
  }
  CSieve sieve(oldSize);
  const InputResult oldRead = ReadInput(pair.oldInput, stream, sieve.OldFirst());
  const InputResult newRead = ReadInput(pair.newInput, stream, sieve.NewFirst(newSide));
  const bool oldWhole = ReadWhole(pair.oldInput, oldRead, messages);
  if (!ReadWhole(pair.newInput, newRead, messages) || !oldWhole) return false;
  InputResult again = ReadInput(pair.oldInput, stream, sieve.OldSecond(oldSide));
  if (again.Ok() && sieve.Consistent()) return true;
  if (again.Ok()) again.reason = "it changed while it was read";
  messages += FailureMessage(pair.oldInput, again);
  return false;
}

// One pair's job: both libraries read whole before anything is compared, as
// a diff of what could be read of a damaged one would not be trusted.
JobOutcome DiffPair(const LibraryPair& pair, const DiffOptions& options, CBlockOutput& out,
                    DiffTally& tally) {
  JobOutcome outcome;
  outcome.messages = pair.note;
  CDiffWriter writer(options.form, options.recursive ? &pair.relative : nullptr, out, tally,
                     options.demangle);
  if (!pair.hasOld || !pair.hasNew) {
    writer.Library(pair.hasOld ? ChangeKind::Removed : ChangeKind::Added);
    return outcome;
  }
  CImportStore oldSide;
  CImportStore newSide;
  if (!ReadPair(pair, oldSide, newSide, outcome.messages)) {
    outcome.failed = true;
    return outcome;
  }
  writer.Changes(CompareImports(oldSide, newSide), pair.oldInput, pair.newInput);
  return outcome;
}

// A -r side that is no folder: nothing to walk, and why.
bool CheckFolder(const std::string& argument, std::string& failures) {
  fs::path path;
  const std::string shown = native::ShownArgument(argument);
  if (!native::PathOf(argument, path)) {
    failures += "quenlark-dump: " + shown + ": the name is not valid Unicode text\n";
    return false;
  }
  if (native::IsFolder(path)) return true;
  std::string reason;
  if (native::OpenForReading(path, reason)) reason = "not a folder";
  failures += "quenlark-dump: " + shown + ": " + reason + "\n";
  return false;
}

void WriteMessages(const std::string& text) {
  if (text.empty()) return;
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string DiffUsageProblem(const std::string& oldArgument, const std::string& newArgument,
                             bool recursive) {
  if (oldArgument == "-" && newArgument == "-")
    return "--diff: standard input can be OLD or NEW, not both";
  const PathKind oldKind = KindOf(oldArgument);
  const PathKind newKind = KindOf(newArgument);
  const std::string oldShown = native::ShownArgument(oldArgument);
  const std::string newShown = native::ShownArgument(newArgument);
  if (!recursive) {
    if (oldKind == PathKind::Folder) return "--diff: " + oldShown + " is a folder: add -r";
    if (newKind == PathKind::Folder) return "--diff: " + newShown + " is a folder: add -r";
    return std::string();
  }
  const auto isFile = [](PathKind kind) {
    return kind == PathKind::File || kind == PathKind::StandardInput;
  };
  if (isFile(oldKind)) return "--diff -r: " + oldShown + " is no folder";
  if (isFile(newKind)) return "--diff -r: " + newShown + " is no folder";
  return std::string();
}

int DiffInputs(const std::string& oldArgument, const std::string& newArgument,
               const DiffOptions& options) {
  DiffTally tally;
  std::vector<LibraryPair> pairs;
  bool anyFailed = false;
  if (options.recursive) {
    std::string failures;
    const bool oldFolder = CheckFolder(oldArgument, failures);
    const bool newFolder = CheckFolder(newArgument, failures);
    if (oldFolder && newFolder) {
      TreePairs tree = PairTrees(oldArgument, newArgument);
      failures += tree.failures;
      pairs = std::move(tree.pairs);
    }
    anyFailed = !failures.empty();
    WriteMessages(failures);
  } else {
    LibraryPair pair;
    pair.hasOld = pair.hasNew = true;
    pair.oldInput = InputFor(oldArgument);
    pair.newInput = InputFor(newArgument);
    pairs.push_back(std::move(pair));
  }

  if (options.form == OutputForm::Tsv) std::fputs(DiffTsvHeader(options.demangle).c_str(), stdout);
  std::size_t next = 0;
  const JobSource jobs = [&](Job& job) {
    if (next == pairs.size()) return false;
    const LibraryPair* pair = &pairs[next++];
    job = [pair, &options, &tally](CBlockOutput& out) {
      return DiffPair(*pair, options, out, tally);
    };
    return true;
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(options.threads, pairs.size()));
  const RunSummary summary = RunInOrder(jobs, threads, stdout, stderr);
  int status = tally.AnyIncompatible() ? kDiffChanged | kDiffIncompatible
               : tally.AnyChange()     ? kDiffChanged
                                       : kDiffSame;
  if (anyFailed || summary.anyFailed) status = kDiffError;
  if (summary.writeFailed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    WriteMessages("quenlark-dump: cannot write to standard output\n");
    status = kDiffError;
  }
  WriteMessages(tally.Summary() + "\n");
  return status;
}
