#include "modes/mode_run.h"

#include <cstdio>
#include <new>
#include <utility>

#include "byte_stream.h"
#include "inputs/stream_pool.h"
#include "output/messages.h"

std::string CRun::Closing(bool) const {
  return std::string();
}

void CInputMode::OnNotEnoughMemory(const DumpInput&, CBlockOutput&) {}

int RunJobs(const CRun& run, const JobSource& jobs, unsigned threads) {
  const std::string heading = run.Heading();
  if (!heading.empty()) std::fputs(heading.c_str(), stdout);
  const RunSummary summary = RunInOrder(jobs, threads, stdout, stderr);
  const bool written = !summary.writeFailed && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) WriteMessages(MessageLine(kCannotWriteOutput));
  const int status = written ? run.Status(summary.anyFailed) : kNotWritten;
  WriteMessages(run.Closing(written));
  return status;
}

int RunInputs(CInputMode& mode, CInputWalker& inputs, unsigned threads) {
  const JobSource jobs = [&](Job& job) {
    DumpInput input;
    if (!inputs.Next(input)) return false;
    job = [input = std::move(input), &mode](CBlockOutput& out) {
      CPooledStream stream;  // its buffer serves file after file
      return RunInput(mode, input, *stream, out);
    };
    return true;
  };
  return RunJobs(mode, jobs, threads);
}

std::string NotDoneLine(const CInputMode& mode, const DumpInput& input, const std::string& why) {
  return MessageLine(input.shown, why + "; " + mode.NotDone());
}

namespace {

JobOutcome NotEnoughMemory(CInputMode& mode, const DumpInput& input, CBlockOutput& out) {
  JobOutcome outcome;
  outcome.failed = true;
  outcome.messages = NotDoneLine(mode, input, kNotEnoughMemory);
  mode.OnNotEnoughMemory(input, out);
  return outcome;
}

}  // namespace

JobOutcome RunInput(CInputMode& mode, const DumpInput& input, CByteStream& stream,
                    CBlockOutput& out) {
  if (input.noLibFiles) {  // said, but no failure: grep -r on such a folder finds nothing too
    JobOutcome outcome;
    outcome.messages =
        MessageLine(input.shown, input.programs ? kNoLibraryOrProgramFiles : kNoLibraryFiles);
    return outcome;
  }
  if (input.outOfMemory) return NotEnoughMemory(mode, input, out);
  try {
    return mode.OnInput(input, stream, out);
  } catch (const std::bad_alloc&) {
    // What the input gave before stays written; the run goes on with the next.
    return NotEnoughMemory(mode, input, out);
  }
}

ReadOptions FindReading(const ModeFormat& format, NameReading names) {
  ReadOptions options;
  options.names = names;
  if (!format.find.empty() && !format.demangle) options.find = NarrowingNames(format.find);
  return options;
}

CInputStamp::CInputStamp(const DumpInput& input) : m_before(StampOf(input)) {}

bool CInputStamp::ChangedSince(const DumpInput& input) const {
  if (!m_before) return false;
  const std::optional<native::FileStamp> after = StampOf(input);
  return !after || !(*after == *m_before);
}

std::optional<native::FileStamp> CInputStamp::StampOf(const DumpInput& input) {
  if (input.standardInput || input.unnamable) return std::nullopt;
  return native::StampOf(input.path);
}
