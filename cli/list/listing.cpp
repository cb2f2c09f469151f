#include "list/listing.h"

#include <memory>

#include "byte_stream.h"
#include "inputs/read_input.h"
#include "list/find_names.h"
#include "list/parallel_records.h"
#include "modes/input_failure.h"
#include "modes/mode_run.h"
#include "output/messages.h"
#include "output/record_writers.h"

namespace {

template <class Writer>
void WriteFailureAs(const InputFailure& failure, bool demangle, CBlockOutput& out) {
  std::string file;
  Writer::EscapePath(file, failure.file);
  Writer writer(out.Pending(), demangle);
  WriteFailureRecord(writer, file, failure.error, failure.reason, failure.ParseError(), demangle);
}

// The failure's object (JSON) or row (TSV), after the members read before it.
void WriteFailure(const ListFormat& format, const InputFailure& failure, CBlockOutput& out) {
  if (format.form == OutputForm::Json) WriteFailureAs<CJsonWriter>(failure, format.demangle, out);
  if (format.form == OutputForm::Tsv) WriteFailureAs<CTsvWriter>(failure, format.demangle, out);
}

// Passes on import members only, for --imports-only.
class CImportsOnly : public ImportRecordSink {
 public:
  // Sits behind the counting sink inside ReadInput, so the record count still includes the members
  // dropped here.
  explicit CImportsOnly(ImportRecordSink& sink) : m_sink(sink) {}
  void OnImportRecord(const ImportRecord& record) override {
    if (record.kind == MemberKind::Import) m_sink.OnImportRecord(record);
  }

 private:
  ImportRecordSink& m_sink;
};

// Calls use(sink) with the sink the records go through before `sink`: object
// members left out (--imports-only), and with --find those that answer to none.
template <class Use>
auto WithFilters(const ListFormat& format, ImportRecordSink& sink, Use&& use) {
  CImportsOnly imports(sink);
  ImportRecordSink& kept = format.importsOnly ? static_cast<ImportRecordSink&>(imports) : sink;
  return WithFind(format, format.found, kept, use);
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
      ReadInput(input, stream, batches, FindReading(format, NameReading::Whole));
  batches.Finish();
  return read;
}

InputResult Read(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                 CBlockOutput& out) {
  if (format.demangle && format.demangleHelpers > 0) return ReadSpread(input, format, stream, out);
  return WithFormSink(input, format, out, [&](ImportRecordSink& sink, NameReading names) {
    return WithFilters(format, sink, [&](ImportRecordSink& kept) {
      return ReadInput(input, stream, kept, FindReading(format, names));
    });
  });
}

// What is written of a listing's input that was read (in part or whole).
JobOutcome Listed(const DumpInput& input, const ListFormat& format, const InputResult& read,
                  CBlockOutput& out) {
  JobOutcome outcome;
  // Said beside the dialog's answer, which it leaves as it is.
  if (!read.headerFault.empty()) outcome.messages += MessageLine(input.shown, read.headerFault);
  // Imports listed with a field left empty rather than guessed: each named.
  for (const std::string& problem : read.problems)
    outcome.messages += MessageLine(input.shown, problem);
  outcome.failed = !read.problems.empty();
  if (read.Ok()) return outcome;

  outcome.failed = true;
  const InputFailure failure = FailureOf(input, read);
  outcome.messages += MessageLine(input.shown, failure.reason);
  if (read.message && format.dialogMessages) {
    if (format.prefixed) outcome.messages += input.shown + ": ";
    outcome.messages += read.message;
    outcome.messages += '\n';
  }
  WriteFailure(format, failure, out);
  return outcome;
}

// The listing as a mode of the skeleton.
class CListMode final : public CInputMode {
 public:
  explicit CListMode(const ListFormat& format) : m_format(format) {}

  const char* NotDone() const override { return "not listed"; }
  std::string Heading() const override {
    if (m_format.form != OutputForm::Tsv) return std::string();
    return TsvHeader(RecordFields(), m_format.demangle);
  }
  JobOutcome OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput& out) override {
    return Listed(input, m_format, Read(input, m_format, stream, out), out);
  }
  void OnNotEnoughMemory(const DumpInput& input, CBlockOutput& out) override {
    InputFailure failure;
    failure.file = input.text;
    failure.error = failure.reason = kNotEnoughMemory;
    WriteFailure(m_format, failure, out);
  }
  int Status(bool anyFailed) const override {
    if (anyFailed) return 1;
    return m_format.found && !m_format.found->AnyFound() ? kNothingFound : 0;
  }
  std::string Closing(bool written) const override {
    std::string lines;
    if (!written || !m_format.found) return lines;
    for (const std::string& name : m_format.found->Missing())
      lines += MessageLine("no import named " + name);
    return lines;
  }

 private:
  const ListFormat& m_format;
};

}  // namespace

JobOutcome ListInput(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     CBlockOutput& out) {
  CListMode mode(format);
  return RunInput(mode, input, stream, out);
}

int ListInputs(CInputWalker& inputs, const ListFormat& format, unsigned threads) {
  ListFormat run = format;
  std::unique_ptr<CFoundNames> found;
  if (!run.find.empty() && !run.found) {
    found = std::make_unique<CFoundNames>(run.find);
    run.found = found.get();
  }
  CListMode mode(run);
  return RunInputs(mode, inputs, threads);
}
