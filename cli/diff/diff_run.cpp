#include "diff/diff_run.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "byte_stream.h"
#include "diff/diff_model.h"
#include "diff/diff_pairs.h"
#include "diff/diff_sieve.h"
#include "diff/import_store.h"
#include "import_line.h"
#include "inputs/read_input.h"
#include "inputs/stream_pool.h"
#include "modes/input_failure.h"
#include "modes/mode_run.h"
#include "output/messages.h"
#include "platform/platform.h"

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

std::string NotCompared(const DumpInput& input, const std::string& why) {
  return MessageLine(input.shown, why + "; not compared");
}

std::string FailureMessage(const DumpInput& input, const InputResult& read) {
  return NotCompared(input, FailureWords(input, read));
}

// The machines of the imports of both libraries of a pair.
class CMachines {
 public:
  void Note(std::uint16_t machine) {
    if (!m_seen.empty() && m_seen.back() == machine) return;
    if (std::find(m_seen.begin(), m_seen.end(), machine) == m_seen.end()) m_seen.push_back(machine);
  }
  bool Several() const { return m_seen.size() > 1; }

 private:
  std::vector<std::uint16_t> m_seen;
};

// Watches a library's reading for what keeps it from being compared though
// the reading did not fail: a member cut short by the end of the file, or a
// name that goes on past what the reader takes (a change could hide past it).
class CReadingWatch : public ImportRecordSink {
 public:
  CReadingWatch(ImportRecordSink& sink, CMachines& machines) : m_sink(sink), m_machines(machines) {}

  void OnImportRecord(const ImportRecord& record) override {
    m_sink.OnImportRecord(record);
    if (record.kind != MemberKind::Import) return;
    m_machines.Note(record.machine);
    if (record.cutShort) {
      m_cutShort.push_back(Where(record) + ": " +
                           std::string(record.problem.empty() ? "cut short by the end of the file"
                                                              : record.problem));
    } else if (!record.namesWhole && NameCut(record)) {
      m_refusals.push_back(Where(record) + ": a name longer than " +
                           std::to_string(kMaxWholeNameChars / 1024) +
                           " KiB, which is read no further");
    }
  }

  const std::vector<std::string>& CutShort() const { return m_cutShort; }
  const std::vector<std::string>& Refusals() const { return m_refusals; }

 private:
  static std::string Where(const ImportRecord& record) {
    return MemberPlace(record.index, record.offset);
  }
  // A name longer than the reader takes whole comes as its first
  // kMaxWholeNameChars bytes, or from a short import member as the line's
  // first kMaxNameChars; either way its record's names are not whole.
  static bool NameCut(const ImportRecord& record) {
    for (std::string_view name : {record.symbol, record.dll, record.exportName})
      if (name.size() == kMaxNameChars || name.size() >= kMaxWholeNameChars) return true;
    return false;
  }

  ImportRecordSink& m_sink;
  CMachines& m_machines;
  std::vector<std::string> m_cutShort;
  std::vector<std::string> m_refusals;
};

// What the reading of one side of a pair gave.
struct SideRead {
  bool whole = false;  // read whole, its every import with its DLL, unchanged
  ArchiveKind kind = ArchiveKind::Microsoft;
  std::optional<InputFailure> failure;  // the reading did not succeed
};

// Reads one library into `sink`. Not whole, with a message for each thing that
// keeps it from being compared, unless it was read whole, its every import
// with its DLL (an import whose DLL could not be told would show as moved to
// no DLL: a guess, not a change), and the same at the end as at the start.
SideRead ReadSide(const DumpInput& input, ImportRecordSink& sink, CMachines& machines,
                  std::string& messages) {
  CPooledStream stream;  // its buffer serves file after file
  const CInputStamp before(input);
  CReadingWatch watch(sink, machines);
  const InputResult read = ReadInput(input, *stream, watch);
  SideRead side;
  side.kind = read.kind;
  std::vector<std::string> why = read.problems;
  // A member cut short is a problem of the reading's own where it says so.
  if (why.empty()) why = watch.CutShort();
  why.insert(why.end(), watch.Refusals().begin(), watch.Refusals().end());
  if (!read.Ok()) {
    messages += FailureMessage(input, read);
    side.failure = FailureOf(input, read);
  }
  for (const std::string& problem : why) messages += NotCompared(input, problem);
  if (!read.Ok() || !why.empty()) return side;
  if (before.ChangedSince(input)) {
    messages += NotCompared(input, "changed while being read");
    return side;
  }
  side.whole = true;
  return side;
}

const InputFailure* FailureIn(const SideRead& side) {
  return side.failure ? &*side.failure : nullptr;
}

// The old library is kept whole, the new one only where it differs (see
// CSieve); both are read before anything is compared, as a diff of what could
// be read of a damaged one would not be trusted. A side that could not be
// read is said in JSON and TSV as a listing says it.
void ComparePair(const LibraryPair& pair, CDiffWriter& writer, const DumpInput*& reading,
                 JobOutcome& outcome) {
  CSieve sieve;
  CMachines machines;
  const SideRead oldRead = ReadSide(pair.oldInput, sieve.Old(), machines, outcome.messages);
  reading = &pair.newInput;
  CImportStore newSide;
  const SideRead newRead = ReadSide(pair.newInput, sieve.New(newSide), machines, outcome.messages);
  if (!oldRead.whole || !newRead.whole) {
    outcome.failed = true;
    if (oldRead.failure || newRead.failure) writer.NotRead(FailureIn(oldRead), FailureIn(newRead));
    return;
  }
  CImportStore oldSide;
  sieve.KeepOldRest(oldSide);
  // The GNU reader lists no object members: their counts are compared only
  // where both libraries list them.
  const bool objectsCounted =
      oldRead.kind == ArchiveKind::Microsoft && newRead.kind == ArchiveKind::Microsoft;
  writer.Changes(CompareImports(oldSide, newSide), pair.oldInput, pair.newInput, objectsCounted,
                 machines.Several());
}

// One pair's job.
JobOutcome DiffPair(const LibraryPair& pair, const DiffOptions& options, CBlockOutput& out,
                    DiffTally& tally) {
  JobOutcome outcome;
  outcome.messages = pair.note;
  const PairName name = options.recursive ? PairName{pair.relative, pair.relativeText}
                                          : PairName{pair.newInput.shown, pair.newInput.text};
  CDiffWriter writer(options.format, name, out, tally);
  if (!pair.hasOld || !pair.hasNew) {
    writer.Library(pair.hasOld ? ChangeKind::Removed : ChangeKind::Added);
    return outcome;
  }
  const DumpInput* reading = &pair.oldInput;
  const std::size_t before = out.Pending().size();  // what pairs before it wrote
  try {
    ComparePair(pair, writer, reading, outcome);
  } catch (const std::bad_alloc&) {
    // The changes this pair wrote, not all there, go where they are still held.
    if (out.Pending().size() >= before) out.Pending().resize(before);
    outcome.failed = true;
    outcome.messages += NotCompared(*reading, "not enough memory");
  }
  return outcome;
}

// A -r side that is no folder: nothing to walk, and why.
bool CheckFolder(const std::string& argument, std::string& failures) {
  fs::path path;
  const std::string shown = native::ShownArgument(argument);
  if (!native::PathOf(argument, path)) {
    failures += MessageLine(shown, "the name is not valid Unicode text");
    return false;
  }
  if (native::IsFolder(path)) return true;
  std::string reason;
  if (native::OpenForReading(path, reason)) reason = "not a folder";
  failures += MessageLine(shown, reason);
  return false;
}

// The pairs of the two arguments; false with messages where a side could not be walked.
bool PairsOf(const std::string& oldArgument, const std::string& newArgument, bool recursive,
             std::vector<LibraryPair>& pairs) {
  if (!recursive) {
    LibraryPair pair;
    pair.hasOld = pair.hasNew = true;
    pair.oldInput = InputFor(oldArgument);
    pair.newInput = InputFor(newArgument);
    pairs.push_back(std::move(pair));
    return true;
  }
  std::string failures;
  const bool oldFolder = CheckFolder(oldArgument, failures);
  const bool newFolder = CheckFolder(newArgument, failures);
  std::string notes;
  if (oldFolder && newFolder) {
    TreePairs tree = PairTrees(oldArgument, newArgument);
    failures += tree.failures;
    notes = tree.notes;
    pairs = std::move(tree.pairs);
  }
  WriteMessages(failures + notes);
  return failures.empty();
}

// --diff's run: a job for each pair of libraries.
class CDiffRun final : public CRun {
 public:
  CDiffRun(const DiffFormat& format, bool pairingFailed)
      : m_format(format), m_pairingFailed(pairingFailed) {}

  DiffTally& Tally() { return m_tally; }
  std::string Heading() const override {
    return m_format.form == OutputForm::Tsv ? DiffTsvHeader(m_format.demangle) : std::string();
  }
  int Status(bool anyFailed) const override {
    if (m_pairingFailed || anyFailed) return kDiffError;
    return m_tally.AnyIncompatible() ? kDiffChanged | kDiffIncompatible
           : m_tally.AnyChange()     ? kDiffChanged
                                     : kDiffSame;
  }
  std::string Closing(bool) const override {
    return m_tally.compared > 0 ? m_tally.Summary() + "\n" : std::string();
  }

 private:
  const DiffFormat& m_format;
  bool m_pairingFailed;
  DiffTally m_tally;
};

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
  std::vector<LibraryPair> pairs;
  bool anyFailed = false;
  try {
    anyFailed = !PairsOf(oldArgument, newArgument, options.recursive, pairs);
  } catch (const std::bad_alloc&) {
    WriteMessages(MessageLine(
        native::ShownArgument(oldArgument) + " and " + native::ShownArgument(newArgument),
        std::string(kNotEnoughMemory) + "; not compared"));
    return kDiffError;
  }
  CDiffRun run(options.format, anyFailed);
  std::size_t next = 0;
  const JobSource jobs = [&](Job& job) {
    if (next == pairs.size()) return false;
    const LibraryPair* pair = &pairs[next++];
    job = [pair, &options, &run](CBlockOutput& out) {
      return DiffPair(*pair, options, out, run.Tally());
    };
    return true;
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(options.threads, pairs.size()));
  return RunJobs(run, jobs, std::max(threads, 1u));
}
