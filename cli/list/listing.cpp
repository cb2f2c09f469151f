#include "list/listing.h"

#include <cstdio>
#include <memory>
#include <new>

#include "byte_stream.h"
#include "inputs/read_input.h"
#include "inputs/stream_pool.h"
#include "list/find_names.h"
#include "list/parallel_records.h"
#include "output/messages.h"
#include "output/record_writers.h"
#include "runner/ordered_runner.h"

namespace {

template <class Writer>
void WriteFailureAs(const DumpInput& input, std::string_view error, std::string_view reason,
                    const LoadResult* parseError, bool demangle, CBlockOutput& out) {
  std::string file;
  Writer::EscapePath(file, input.text);
  Writer writer(out.Pending(), demangle);
  WriteFailureFields(writer, file, error, reason, parseError, demangle);
}

// The failure's object (JSON) or row (TSV), after the members read before it.
void WriteFailure(const ListFormat& format, const DumpInput& input, std::string_view error,
                  std::string_view reason, const LoadResult* parseError, CBlockOutput& out) {
  const bool demangle = format.demangle;
  if (format.form == OutputForm::Json)
    WriteFailureAs<CJsonWriter>(input, error, reason, parseError, demangle, out);
  if (format.form == OutputForm::Tsv)
    WriteFailureAs<CTsvWriter>(input, error, reason, parseError, demangle, out);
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

// What the reader is asked for: how much of each name, and which records.
ReadOptions ReaderOptions(const ListFormat& format, NameReading names) {
  ReadOptions options = format.read;
  options.names = names;
  if (format.read.find.empty()) return options;
  // The reader narrows the records to the names as spelt; AnswersTo decides.
  // A demangled name is in no member's bytes: then every record is decided here.
  if (format.demangle)
    options.find.clear();
  else
    options.find = NarrowingNames(format.read.find);
  return options;
}

// Calls use(sink) with the sink the records go through before `sink`: object
// members left out (--imports-only), and with --find those that answer to none.
template <class Use>
auto WithFilters(const ListFormat& format, ImportRecordSink& sink, Use&& use) {
  CImportsOnly imports(sink);
  ImportRecordSink& kept = format.importsOnly ? static_cast<ImportRecordSink&>(imports) : sink;
  if (format.read.find.empty()) return use(kept);
  CAnsweringImports answering(kept, format.read.find, format.found, format.demangle);
  return use(static_cast<ImportRecordSink&>(answering));
}

// Calls use(sink, names) with the sink that writes the form's lines, objects
// or rows into `out`, and how much of each name it needs.
template <class Use>
auto WithFormSink(const DumpInput& input, const ListFormat& format, CBlockOutput& out, Use&& use) {
  switch (format.form) {
    case OutputForm::Json: {
      CFieldSink<CJsonWriter> sink(input.text, out, format.demangle);
      return use(sink, NameReading::Whole);
    }
    case OutputForm::Tsv: {
      CFieldSink<CTsvWriter> sink(input.text, out, format.demangle);
      return use(sink, NameReading::Whole);
    }
    case OutputForm::Text:
      break;
  }
  // The lines show names as the dialog does: no need to read them whole,
  // unless they are demangled, from the whole name.
  CTextSink sink(format.prefixed ? input.shown + ":" : std::string(), out, format.demangle);
  return use(sink, format.demangle ? NameReading::Whole : NameReading::Display);
}

// --demangle with threads to spare: the records are read on this thread, and
// filtered, demangled and written a batch at a time on the others, by the same
// sinks as on one thread.
InputResult ReadSpread(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                       CBlockOutput& out) {
  const RecordFormatter formatter = [&](const ImportRecord* records, std::size_t count,
                                        CBlockOutput& batch) {
    WithFormSink(input, format, batch, [&](ImportRecordSink& sink, NameReading) {
      WithFilters(format, sink, [&](ImportRecordSink& kept) {
        for (std::size_t i = 0; i < count; ++i) kept.OnImportRecord(records[i]);
      });
    });
  };
  CParallelRecords batches(formatter, format.demangleHelpers, out);
  const InputResult read =
      ReadInput(input, stream, batches, ReaderOptions(format, NameReading::Whole));
  batches.Finish();
  return read;
}

InputResult Read(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                 CBlockOutput& out) {
  if (format.demangle && format.demangleHelpers > 0) return ReadSpread(input, format, stream, out);
  return WithFormSink(input, format, out, [&](ImportRecordSink& sink, NameReading names) {
    return WithFilters(format, sink, [&](ImportRecordSink& kept) {
      return ReadInput(input, stream, kept, ReaderOptions(format, names));
    });
  });
}

JobOutcome NotEnoughMemory(const DumpInput& input, const ListFormat& format, CBlockOutput& out) {
  JobOutcome outcome;
  outcome.failed = true;
  outcome.messages = MessageLine(input.shown, std::string(kNotEnoughMemory) + "; not listed");
  WriteFailure(format, input, kNotEnoughMemory, kNotEnoughMemory, nullptr, out);
  return outcome;
}

}  // namespace

JobOutcome ListInput(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     CBlockOutput& out) {
  JobOutcome outcome;
  if (input.noLibFiles) {  // said, but no failure: grep -r on such a folder finds nothing too
    outcome.messages = MessageLine(input.shown, kNoLibraryFiles);
    return outcome;
  }
  if (input.outOfMemory) return NotEnoughMemory(input, format, out);
  InputResult read;
  try {
    read = Read(input, format, stream, out);
  } catch (const std::bad_alloc&) {
    // What the input gave before stays written; the run goes on with the next.
    return NotEnoughMemory(input, format, out);
  }
  // Said beside the dialog's answer, which it leaves as it is.
  if (!read.headerFault.empty()) outcome.messages += MessageLine(input.shown, read.headerFault);
  // Imports listed with a field left empty rather than guessed: each named.
  for (const std::string& problem : read.problems)
    outcome.messages += MessageLine(input.shown, problem);
  outcome.failed = !read.problems.empty();
  if (read.Ok()) return outcome;

  outcome.failed = true;
  const std::string reason = ReasonWords(input, read);
  outcome.messages += MessageLine(input.shown, reason);
  if (read.message && format.dialogMessages) {
    if (format.prefixed) outcome.messages += input.shown + ": ";
    outcome.messages += read.message;
    outcome.messages += '\n';
  }
  const std::string_view error = read.message ? std::string_view(read.message) : reason;
  const bool parseError = read.outcome == ReadResult::Damaged && read.message;
  WriteFailure(format, input, error, reason, parseError ? &read : nullptr, out);
  return outcome;
}

int ListInputs(CInputWalker& inputs, const ListFormat& format, unsigned threads) {
  if (format.form == OutputForm::Tsv)
    std::fputs(TsvHeader(RecordFields(), format.demangle).c_str(), stdout);
  ListFormat run = format;
  std::unique_ptr<CFoundNames> found;
  if (!run.read.find.empty() && !run.found) {
    found = std::make_unique<CFoundNames>(run.read.find);
    run.found = found.get();
  }
  const JobSource jobs = [&](Job& job) {
    DumpInput input;
    if (!inputs.Next(input)) return false;
    job = [input = std::move(input), &run](CBlockOutput& out) {
      CPooledStream stream;  // its buffer serves file after file
      return ListInput(input, run, *stream, out);
    };
    return true;
  };
  const RunSummary summary = RunInOrder(jobs, threads, stdout, stderr);
  if (summary.writeFailed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs(MessageLine(kCannotWriteOutput).c_str(), stderr);
    return 1;
  }
  int status = summary.anyFailed ? 1 : 0;
  if (run.found) {
    for (const std::string& name : run.found->Missing())
      std::fputs(MessageLine("no import named " + name).c_str(), stderr);
    if (status == 0 && !run.found->AnyFound()) status = kNothingFound;
  }
  return status;
}
