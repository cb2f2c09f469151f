#include "listing.h"

#include <cstdio>

#include "byte_stream.h"
#include "ordered_runner.h"
#include "read_input.h"
#include "record_writers.h"

namespace {

template <class Writer>
void WriteFailure(const DumpInput& input, const InputResult& read, CBlockOutput& out) {
  const std::string_view error =
      read.message ? std::string_view(read.message) : std::string_view(read.reason);
  const bool parseError = read.result.failure == LoadParseError && read.message;
  Writer writer(out.Pending());
  WriteFailureFields(writer, input.shown, error, parseError ? &read.result : nullptr);
}

InputResult Read(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                 CBlockOutput& out) {
  switch (format.form) {
    case OutputForm::Json: {
      CFieldSink<CJsonWriter> sink(input.shown, out);
      return ReadInput(input, stream, sink, format.read);
    }
    case OutputForm::Tsv: {
      CFieldSink<CTsvWriter> sink(input.shown, out);
      return ReadInput(input, stream, sink, format.read);
    }
    case OutputForm::Text:
      break;
  }
  CTextSink sink(format.prefixed ? input.shown + ":" : std::string(), out);
  return ReadInput(input, stream, sink, format.read);
}

}  // namespace

JobOutcome ListInput(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     CBlockOutput& out) {
  JobOutcome outcome;
  const InputResult read = Read(input, format, stream, out);
  // Imports listed with a field left empty rather than guessed: each named.
  for (const std::string& problem : read.problems)
    outcome.messages += "quenlark-dump: " + input.shown + ": " + problem + "\n";
  outcome.failed = !read.problems.empty();
  if (read.Ok()) return outcome;

  outcome.failed = true;
  outcome.messages += "quenlark-dump: " + input.shown + ": " + read.reason + "\n";
  if (read.message) {
    if (format.prefixed) outcome.messages += input.shown + ": ";
    outcome.messages += read.message;
    outcome.messages += '\n';
  }
  if (format.form == OutputForm::Json) WriteFailure<CJsonWriter>(input, read, out);
  if (format.form == OutputForm::Tsv) WriteFailure<CTsvWriter>(input, read, out);
  return outcome;
}

int ListInputs(CInputWalker& inputs, const ListFormat& format, unsigned threads) {
  if (format.form == OutputForm::Tsv) std::fputs(CTsvWriter::Header().c_str(), stdout);
  const JobSource jobs = [&](Job& job) {
    DumpInput input;
    if (!inputs.Next(input)) return false;
    job = [input = std::move(input), &format](CBlockOutput& out) {
      thread_local CByteStream stream;  // its buffer serves file after file
      return ListInput(input, format, stream, out);
    };
    return true;
  };
  const RunSummary summary = RunInOrder(jobs, threads, stdout, stderr);
  if (summary.writeFailed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("quenlark-dump: cannot write to standard output\n", stderr);
    return 1;
  }
  return summary.anyFailed ? 1 : 0;
}
