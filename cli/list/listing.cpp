#include "listing.h"

#include <cstdio>

#include "byte_stream.h"
#include "ordered_runner.h"
#include "read_input.h"
#include "record_writers.h"

namespace {

template <class Writer>
void WriteFailure(const DumpInput& input, const InputResult& read, bool demangle,
                  CBlockOutput& out) {
  const std::string_view error =
      read.message ? std::string_view(read.message) : std::string_view(read.reason);
  const bool parseError = read.result.failure == LoadParseError && read.message;
  std::string file;
  Writer::EscapePath(file, input.text);
  Writer writer(out.Pending());
  WriteFailureFields(writer, file, error, read.reason, parseError ? &read.result : nullptr,
                     demangle);
}

// Passes on import members only, for --imports-only.
class CImportsOnly : public ImportRecordSink {
 public:
  explicit CImportsOnly(ImportRecordSink& sink) : m_sink(sink) {}
  void OnImportRecord(const ImportRecord& record) override {
    if (record.kind == MemberKind::Import) m_sink.OnImportRecord(record);
  }

 private:
  ImportRecordSink& m_sink;
};

InputResult ReadInto(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     ImportRecordSink& sink, NameReading names) {
  ReadOptions options = format.read;
  options.names = names;
  if (!format.importsOnly) return ReadInput(input, stream, sink, options);
  CImportsOnly imports(sink);
  return ReadInput(input, stream, imports, options);
}

InputResult Read(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                 CBlockOutput& out) {
  switch (format.form) {
    case OutputForm::Json: {
      CFieldSink<CJsonWriter> sink(input.text, out, format.demangle);
      return ReadInto(input, format, stream, sink, NameReading::Whole);
    }
    case OutputForm::Tsv: {
      CFieldSink<CTsvWriter> sink(input.text, out, format.demangle);
      return ReadInto(input, format, stream, sink, NameReading::Whole);
    }
    case OutputForm::Text:
      break;
  }
  // The lines show names as the dialog does: no need to read them whole,
  // unless they are demangled, from the whole name.
  CTextSink sink(format.prefixed ? input.shown + ":" : std::string(), out, format.demangle);
  return ReadInto(input, format, stream, sink,
                  format.demangle ? NameReading::Whole : NameReading::Display);
}

}  // namespace

JobOutcome ListInput(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     CBlockOutput& out) {
  JobOutcome outcome;
  if (input.noLibFiles) {  // said, but no failure: grep -r on such a folder finds nothing too
    outcome.messages = "quenlark-dump: " + input.shown + ": no .lib files\n";
    return outcome;
  }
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
  if (format.form == OutputForm::Json) WriteFailure<CJsonWriter>(input, read, format.demangle, out);
  if (format.form == OutputForm::Tsv) WriteFailure<CTsvWriter>(input, read, format.demangle, out);
  return outcome;
}

int ListInputs(CInputWalker& inputs, const ListFormat& format, unsigned threads) {
  if (format.form == OutputForm::Tsv)
    std::fputs(CTsvWriter::Header(format.demangle).c_str(), stdout);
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
