// The skeleton every mode runs on: the walk of its inputs, each input's
// failures (no library files, not enough memory, changed while being read),
// --find's narrowing, and the end of the run (the ordered writing, the write
// check, the exit status). A mode supplies what it does to one input.
#pragma once

#include <optional>
#include <string>

#include "inputs/input_walker.h"
#include "inputs/read_input.h"
#include "list/find_names.h"
#include "modes/mode_format.h"
#include "platform/platform.h"
#include "runner/block_output.h"
#include "runner/ordered_runner.h"

class CByteStream;

// What a run of any mode writes around its inputs' output, and the status it
// ends with.
class CRun {
 public:
  // What standard output starts with (a TSV header), or nothing.
  virtual std::string Heading() const { return std::string(); }
  // The exit status of a run whose output was written whole; `anyFailed`: a
  // job failed.
  virtual int Status(bool anyFailed) const = 0;
  // What goes to standard error after the output (a count, names not found);
  // `written`: standard output took every byte.
  virtual std::string Closing(bool written) const;

 protected:
  ~CRun() = default;
};

// A mode that works one input at a time.
class CInputMode : public CRun {
 public:
  // What an input the mode could not finish is said to be: "not listed".
  virtual const char* NotDone() const = 0;
  // The mode's work on one input, read through `stream` (which keeps its
  // buffer for the next): its output to `out`, its messages returned.
  virtual JobOutcome OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput& out) = 0;
  // What the output shows of an input not done for want of memory, after
  // what it gave before (a JSON object, a TSV row), or nothing.
  virtual void OnNotEnoughMemory(const DumpInput& input, CBlockOutput& out);

 protected:
  ~CInputMode() = default;
};

// The status of a run whose standard output could not be written.
constexpr int kNotWritten = 1;

// Runs the jobs in order on `threads` threads between the run's heading and
// its closing lines; the exit status.
int RunJobs(const CRun& run, const JobSource& jobs, unsigned threads);

// Every input of `inputs` through `mode`, each on a stream of the pool.
int RunInputs(CInputMode& mode, CInputWalker& inputs, unsigned threads);

// One input through `mode`: a -r PATH with no library files is said so (no
// failure), an input that needs more memory than there is named as not done.
JobOutcome RunInput(CInputMode& mode, const DumpInput& input, CByteStream& stream,
                    CBlockOutput& out);

// "PATH: WHY; not listed", as `mode` words what it did not do.
std::string NotDoneLine(const CInputMode& mode, const DumpInput& input, const std::string& why);

// The reader's options for --find: the records narrowed to the names as
// spelt (the reader's narrowing; AnswersTo decides), but not where they are
// demangled, as a demangled name is in no member's bytes.
ReadOptions FindReading(const ModeFormat& format, NameReading names = NameReading::Whole);

// Calls use(sink) with the sink that passes on to `sink` the records that
// answer to --find's names (marked in `found`, where given); `sink` itself
// without --find.
template <class Use>
auto WithFind(const ModeFormat& format, CFoundNames* found, ImportRecordSink& sink, Use&& use) {
  if (format.find.empty()) return use(sink);
  CAnsweringImports answering(sink, format.find, found, format.demangle);
  return use(static_cast<ImportRecordSink&>(answering));
}

// What tells whether an input changed while it was read: its size and its
// time of last change, taken before. Standard input and pipes, read once as
// they come, never do.
class CInputStamp {
 public:
  explicit CInputStamp(const DumpInput& input);
  bool ChangedSince(const DumpInput& input) const;

 private:
  static std::optional<native::FileStamp> StampOf(const DumpInput& input);
  std::optional<native::FileStamp> m_before;
};
