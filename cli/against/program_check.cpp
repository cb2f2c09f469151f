/*
 * Tells whether an input is a PE image, checks such a program's whole load against a set of DLLs,
 * and writes the problems as text lines, JSON objects or TSV rows. The probe opens the input and
 * keeps it open if it is an image; Check then reads the imports from that same stream, closes it,
 * walks the load and turns the report into output, tallies and messages. Import problems go to the
 * block output, while what could not be read goes into the job's outcome and fails it.
 */
#include "against/program_check.h"

#include <cstdio>
#include <map>

#include "archive_kind.h"
#include "byte_stream.h"
#include "coff_format.h"
#include "import_line.h"
#include "inputs/stream_pool.h"
#include "load/load_walk.h"
#include "output/demangled_record.h"
#include "output/field_writers.h"
#include "output/messages.h"
#include "output/problem_fields.h"
#include "output/record_fields.h"
#include "pe_imports.h"
#include "platform/platform.h"

namespace {

constexpr char kDelayWords[] = " (delay import: fails at the first call)";

// What is wrong, in words: "not exported by PATH", "no DLL named X given", ...
std::string LoadMessage(const LoadProblem& problem, std::uint16_t machine) {
  // There is no default, so a compiler can warn when a new kind is added without words; the empty
  // string below the switch is reached only by a value that no case names.
  switch (problem.kind) {
    case LoadProblemKind::NotExported:
      // Reached through an API set name: its host is the DLL that lacks it.
      if (!problem.apiSet.empty() && problem.forwarded.empty())
        return "not exported by " + problem.module->shown + " (the host of API set " +
               problem.apiSet + ")";
      return "not exported by " + problem.module->shown;
    case LoadProblemKind::NoDll:
      // Where the schema names no host, the DLL looked for is still the API set itself, so the two
      // names are equal; a differing name is the host that was searched for and not given.
      if (!problem.apiSet.empty() && problem.apiSet == problem.dll)
        return "no DLL for API set " + problem.apiSet + ": the schema gives it no host";
      if (!problem.apiSet.empty())
        return "no DLL named " + problem.dll + " given (the host of API set " + problem.apiSet +
               ")";
      return "no DLL named " + problem.dll + " given";
    case LoadProblemKind::OtherMachine:
      return "no " + coff::MachineName(machine) + " DLL named " + problem.dll + " given (" +
             problem.file + " is " + coff::MachineName(problem.fileMachine) + ")";
    case LoadProblemKind::ForwardLoop:
      return "forward loop: the forwards come back to " + problem.module->shown;
    case LoadProblemKind::NotRead:
      return problem.file + ": " + problem.failure;
  }
  return std::string();
}

// The text line's tail: the forwards taken, the way from the program, and
// whether it fails only at the first call.
std::string Whereabouts(const LoadProblem& problem) {
  // The first element of each list brings the lead-in and later ones the separator: forwards A.f
  // and B.g give ", forwarded through A.f > B.g". A chain of one module is left out, as there is
  // no way through other modules to show.
  std::string words;
  for (std::size_t i = 0; i < problem.forwarded.size(); ++i)
    words += (i ? " > " : ", forwarded through ") + problem.forwarded[i];
  if (problem.chain.size() > 1) {
    for (std::size_t i = 0; i < problem.chain.size(); ++i)
      words += (i ? " > " : ", in ") + problem.chain[i]->shown;
  }
  if (problem.delay) words += kDelayWords;
  return words;
}

// The views point into the modules' own text, so the modules must outlive the list.
std::vector<std::string_view> ChainTexts(const LoadProblem& problem) {
  std::vector<std::string_view> texts;
  for (const LoadModule* module : problem.chain) texts.push_back(module->text);
  return texts;
}

// The module a problem names in its `against`: the one searched last, or the
// other machine's file.
template <class Writer>
void WriteAgainst(Writer& writer, const LoadProblem& problem) {
  // The module is tried first, whatever the kind; each branch writes the field, as null where
  // there is neither a module nor a file of another machine.
  if (problem.module) {
    writer.BeginObject(LoadProblemField::Against);
    writer.Path(AgainstField::File, problem.module->text);
    writer.Word(AgainstField::Machine, coff::MachineName(problem.module->machine));
    writer.EndObject();
  } else if (problem.kind == LoadProblemKind::OtherMachine) {
    writer.BeginObject(LoadProblemField::Against);
    writer.Path(AgainstField::File, problem.fileText);
    writer.Word(AgainstField::Machine, coff::MachineName(problem.fileMachine));
    writer.EndObject();
  } else {
    writer.NullObject(LoadProblemField::Against);
  }
}

// Holds references and views only: it is built for a single WriteLoadProblem call, from locals of
// WriteProblem that outlive that call.
struct ProblemText {
  const LoadProblem& problem;
  const ImportRecord& record;
  std::string_view file;  // the importing module, as the writer escaped it
  std::string_view line;
  const DemangledField& demangled;
  const std::string& message;
};

// One template serves both writers, so JSON and TSV get the same fields in the same order. The two
// exported fields are always null for a load problem.
template <class Writer>
void WriteLoadProblem(Writer& writer, const ProblemText& text) {
  const LoadProblem& problem = text.problem;
  writer.Begin(LoadProblemFields());
  writer.Word(LoadProblemField::Problem, LoadProblemWords(problem.kind));
  writer.Text(LoadProblemField::Message, text.message);
  WriteAgainst(writer, problem);
  writer.Null(LoadProblemField::ExportedAs);
  writer.Null(LoadProblemField::ExportedOrdinal);
  writer.BeginObject(LoadProblemField::Import);
  WriteRecordFields(writer, text.file, text.record, text.line, text.demangled);
  writer.EndObject();
  writer.TextList(LoadProblemField::Chain, ChainTexts(problem));
  writer.TextList(LoadProblemField::Forwarded, problem.forwarded);
  writer.Bool(LoadProblemField::Delay, problem.delay);
  if (problem.apiSet.empty())
    writer.Null(LoadProblemField::ApiSet);
  else
    writer.Text(LoadProblemField::ApiSet, problem.apiSet);
  writer.End();
}

// Writes one problem in the run's form.
void WriteProblem(const LoadProblem& problem, const AgainstFormat& format, const DumpInput& input,
                  std::uint16_t machine, std::string& out) {
  // The last module of the chain is the one that holds the import, so the chain must not be empty.
  // The record takes that module's machine, while the message is worded with the program's.
  const LoadModule& importer = *problem.chain.back();
  const ImportRecord record = RecordOf(problem.import, importer.machine);
  const std::string message = LoadMessage(problem, machine);
  std::string demangledText;
  if (format.form == OutputForm::Text) {
    if (format.prefixed) out += input.shown + ":";
    if (format.demangle)
      AppendDemangledLine(record, demangledText, out);
    else
      AppendImportLine(record, out);
    out += ": " + message + Whereabouts(problem) + '\n';
    return;
  }
  // These strings back the views handed to the writer, so they have to live until the record is
  // written.
  std::string line;
  FormatImportLine(record, line);
  const DemangledField demangled =
      format.demangle ? DemangleRecord(record, demangledText) : DemangledField{};
  std::string file;
  if (format.form == OutputForm::Json) {
    CJsonWriter::EscapePath(file, importer.text);
    CJsonWriter writer(out, format.demangle);
    WriteLoadProblem(writer, {problem, record, file, line, demangled, message});
  } else {
    CTsvWriter::EscapePath(file, importer.text);
    CTsvWriter writer(out, format.demangle);
    WriteLoadProblem(writer, {problem, record, file, line, demangled, message});
  }
}

// The program's own imports, read on from the opening that told it one.
PeImportResult ReadProgram(CByteStream& stream, LoadModule& program) {
  // Telling the kind has already read from the stream, so it goes back to the start before the
  // image is loaded. If it cannot, the program's imports and machine stay unset and the caller
  // must stop at the failed result.
  PeImportResult result;
  if (!stream.SeekTo(0)) {
    result.outcome = ReadResult::CannotOpen;
    result.error = "cannot be read again from its start";
    return result;
  }
  CModuleImportSink sink(program.imports);
  result = CPeImportReader::Load(stream, sink);
  program.machine = result.image.machine;
  return result;
}

}  // namespace

// Each early return leaves the answer at "not a program"; a file that cannot be opened counts as
// one too, and its reason is dropped here.
CProgramProbe::CProgramProbe(const DumpInput& input) {
  if (input.standardInput || input.unnamable || !input.folderError.empty() || input.noLibFiles)
    return;
  std::string reason;
  native::CFile file = native::OpenForReading(input.path, reason);
  if (!file) return;
  // Buffering can only be changed before the first read, so this comes ahead of handing the file
  // to the stream.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (!m_blocks->Open(file.release())) return;
  // The listing's rule: a file that starts as an image does ("MZ") is one,
  // whose reader says whether a PE signature follows.
  m_program = DetectArchiveKind(*m_blocks) == ArchiveKind::PeImage;
  // An image stays open for Check to read on from; anything else is closed at once.
  if (!m_program) m_blocks->Close();
}

bool IsProgramInput(const DumpInput& input) {
  return CProgramProbe(input).IsProgram();
}

// Opens and probes the inputs one by one, to the end of this function's own walker. With no inputs
// at all the answer is Libraries.
TsvTable TsvTableOf(CInputWalker inputs) {
  bool programs = false;
  bool libraries = false;
  DumpInput input;
  while (inputs.Next(input)) (IsProgramInput(input) ? programs : libraries) = true;
  if (programs && libraries) return TsvTable::Mixed;
  return programs ? TsvTable::Programs : TsvTable::Libraries;
}

int MixedTsvTables() {
  WriteMessages(
      MessageLine("--against --tsv: programs and libraries have tables of their own; check them in "
                  "separate runs"));
  return 2;
}

JobOutcome OtherTable(const DumpInput& input, bool program) {
  JobOutcome outcome;
  outcome.failed = true;
  outcome.messages =
      MessageLine(input.shown, program ? "a program in a TSV table of libraries; not checked"
                                       : "a library in a TSV table of programs; not checked");
  return outcome;
}

std::string LoadTsvHeader(bool withDemangled) {
  return TsvHeader(LoadProblemFields(), withDemangled);
}

JobOutcome CProgramCheck::Check(const DumpInput& input, CProgramProbe& probe, CBlockOutput& out) {
  JobOutcome outcome;
  LoadModule program;
  program.shown = input.shown;
  program.text = input.text;
  program.fileName = native::TextOfName(input.path.filename());
  // The imports are copied out of the stream into the program, so its file can be closed before
  // the walk goes on to the DLLs.
  const PeImportResult read = ReadProgram(probe.Stream(), program);
  probe.Stream().Close();
  if (!read.Ok()) {
    outcome.failed = true;
    outcome.messages = MessageLine(input.shown, read.error + "; not checked");
    return outcome;
  }
  m_modules.ShareOpenings();
  const LoadReport report = WalkLoad(program, m_modules, m_checks);
  // Keyed by the words, so three imports from one unreadable DLL become a single "3 imports not
  // checked" message, and the messages come out sorted.
  std::map<std::string, std::uint64_t> unchecked;  // "FILE: FAILURE" and its imports
  std::uint64_t imports = 0;
  // Starts from every import of every loaded module and takes off those looked up in no DLL: 100
  // imports with 2 of a missing DLL and 1 not exported count as 98 checked. An import that was
  // forwarded stays in, since a DLL was searched before the forward was followed.
  for (const LoadModule* module : report.modules) imports += module->imports.size();
  for (const LoadProblem& problem : report.problems) {
    // Looked up in no DLL: its DLL is none of the machine's, or not read.
    if (problem.kind != LoadProblemKind::NotExported &&
        problem.kind != LoadProblemKind::ForwardLoop && problem.forwarded.empty())
      --imports;
    if (problem.kind == LoadProblemKind::NotRead) {
      ++unchecked[problem.file + ": " + problem.failure];
      continue;
    }
    // The key folds case and adds a missing extension, so FOO.DLL and foo are both tallied as
    // foo.dll.
    if (problem.kind == LoadProblemKind::NoDll)
      m_tally.DllNotFound(CDllSet::Key(problem.dll));
    else
      ++m_tally.notExported;
    // Output is passed on only between whole problems, so a record is not cut in two.
    WriteProblem(problem, m_format, input, program.machine, out.Pending());
    out.PassOnIfFull();
  }
  m_tally.checked += imports;
  for (const auto& [words, count] : unchecked) {
    outcome.messages +=
        MessageLine(input.shown, std::to_string(count) + (count == 1 ? " import" : " imports") +
                                     " not checked: " + words);
  }
  for (const std::string& failure : report.failures)
    outcome.messages += MessageLine(input.shown, "API set names not checked: " + failure);
  // Problems found in the load do not fail the job here; only a DLL or an API set schema that
  // could not be read does.
  outcome.failed = !unchecked.empty() || !report.failures.empty();
  return outcome;
}
