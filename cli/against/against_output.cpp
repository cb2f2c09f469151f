/*
 * Turns one import problem into output: a text line, a JSON object or a TSV row. CProblemWriter
 * picks the form on each call; text is appended straight to the block output's pending buffer,
 * while JSON and TSV share one template that differs only in its writer class. ProblemMessage
 * words the fault for all three forms, so a reader sees the same sentence in each. The path is
 * escaped once at construction, and the line and demangling buffers are members reused from record
 * to record, so a CProblemWriter serves one library and one thread at a time.
 */
#include "against/against_output.h"

#include "coff_format.h"
#include "import_line.h"
#include "output/demangled_record.h"
#include "output/field_writers.h"
#include "output/problem_fields.h"
#include "output/record_fields.h"

namespace {

std::string_view ProblemWord(const ImportProblem& problem) {
  switch (problem.kind) {
    case ProblemKind::NotExported:
      // One kind covers two cases, and only the verdict tells them apart: the DLL lacks the
      // import, or the record's name type yields no name to look up.
      return problem.check.verdict == ImportVerdict::NoImportName ? "no import name"
                                                                  : "not exported";
    case ProblemKind::OtherFunction:
      return "other function";
    case ProblemKind::NoDll:
      return "no DLL";
    case ProblemKind::OtherMachine:
      return "other machine";
  }
  return "";
}

// The name the DLL exports the import's ordinal under, where it does.
bool ExportedAs(const ImportRecord& record, const ImportProblem& problem, std::string_view& name) {
  // Only an import by ordinal that reached a DLL and met another function there qualifies. The
  // name may still be empty, when the DLL exports that ordinal by number only; the result is true
  // even then, so the field is written as text and not as null.
  if (record.nameType != coff::kNameOrdinal || !problem.dll) return false;
  if (problem.kind != ProblemKind::OtherFunction) return false;
  name = problem.check.ordinalName;
  return true;
}

// How many imports a problem said once stands for: "961 imports".
std::string ImportCount(std::uint64_t imports) {
  return std::to_string(imports) + (imports == 1 ? " import" : " imports");
}

}  // namespace

// The problem's object (JSON) or row (TSV), its import's fields as the
// listing writes them; `imports` 0 for one import's problem.
template <class Writer>
void CProblemWriter::WriteFields(const ImportRecord& record, const ImportProblem& problem,
                                 std::uint64_t imports) {
  FormatImportLine(record, m_line);
  const DemangledField demangled =
      m_demangle ? DemangleRecord(record, m_demangled) : DemangledField{};
  Writer writer(m_out.Pending(), m_demangle);
  // The same flag picks the field list here and in AgainstTsvHeader, which keeps rows in step with
  // their header.
  writer.Begin(m_eachImport ? EachImportProblemFields() : ProblemFields());
  writer.Word(ProblemField::Problem, ProblemWord(problem));
  writer.Text(ProblemField::Message, ProblemMessage(record, problem, imports));
  if (problem.dll) {
    writer.BeginObject(ProblemField::Against);
    writer.Path(AgainstField::File, problem.dll->Text());
    writer.Word(AgainstField::Machine, coff::MachineName(problem.dll->Machine()));
    writer.EndObject();
  } else {
    writer.NullObject(ProblemField::Against);
  }
  std::string_view exportedAs;
  if (ExportedAs(record, problem, exportedAs))
    writer.Text(ProblemField::ExportedAs, exportedAs);
  else
    writer.Null(ProblemField::ExportedAs);
  // Set apart from ExportedAs: the symbol's own ordinal in the DLL is given whenever the check
  // found it elsewhere, whatever the problem's kind.
  if (problem.check.symbolElsewhere)
    writer.Number(ProblemField::ExportedOrdinal, problem.check.symbolOrdinal);
  else
    writer.Null(ProblemField::ExportedOrdinal);
  writer.BeginObject(ProblemField::Import);
  WriteRecordFields(writer, m_file, record, m_line, demangled);
  writer.EndObject();
  // With 961 imports the number is written; with 0 the field is marked absent, and with
  // m_eachImport nothing is written, as that field list has no such field.
  if (imports > 0)
    writer.Number(ProblemField::Imports, imports);
  else if (!m_eachImport)
    writer.Absent(ProblemField::Imports);
  writer.End();
}

std::string ProblemMessage(const ImportRecord& record, const ImportProblem& problem,
                           std::uint64_t imports) {
  const ImportCheck& check = problem.check;
  // Used by the OtherFunction message alone; NotExported words the same finding in its own way.
  const std::string symbol = check.symbolElsewhere
                                 ? ", and " + std::string(check.symbolName) + " as ordinal " +
                                       std::to_string(check.symbolOrdinal)
                                 : std::string();
  // NoDll is the one kind that may come with a null dll; the other three dereference it, so the
  // caller must set it first.
  switch (problem.kind) {
    case ProblemKind::NotExported:
      if (check.verdict == ImportVerdict::NoImportName)
        return "name type " + std::string(NameTypeWord(record.nameType)) +
               " gives no name to look up in " + problem.dll->Shown();
      if (check.symbolElsewhere)
        return "not exported by " + problem.dll->Shown() + ", which exports " +
               std::string(check.symbolName) + " as ordinal " + std::to_string(check.symbolOrdinal);
      return "not exported by " + problem.dll->Shown();
    case ProblemKind::OtherFunction:
      return "ordinal " + std::to_string(record.ordinalOrHint) + " is exported " +
             (check.ordinalName.empty() ? std::string("by number only")
                                        : "as " + std::string(check.ordinalName)) +
             " by " + problem.dll->Shown() + symbol;
    case ProblemKind::NoDll:
      return "no DLL named " + std::string(record.dll) + " given" +
             (imports > 0 ? " (" + ImportCount(imports) + ")" : std::string());
    case ProblemKind::OtherMachine:
      return "no " + coff::MachineName(record.machine) + " DLL named " + std::string(record.dll) +
             " given (" + problem.dll->Shown() + " is " +
             coff::MachineName(problem.dll->Machine()) +
             (imports > 0 ? "; " + ImportCount(imports) : std::string()) + ")";
  }
  return std::string();
}

std::string AgainstTsvHeader(bool withDemangled, bool eachImport) {
  return TsvHeader(eachImport ? EachImportProblemFields() : ProblemFields(), withDemangled);
}

CProblemWriter::CProblemWriter(OutputForm form, std::string prefix, std::string_view file,
                               CBlockOutput& out, bool demangle, bool eachImport)
    : m_form(form),
      m_demangle(demangle),
      m_eachImport(eachImport),
      m_prefix(std::move(prefix)),
      m_out(out) {
  // For text m_file stays empty, which is harmless because only WriteFields reads it.
  if (form == OutputForm::Json) CJsonWriter::EscapePath(m_file, file);
  if (form == OutputForm::Tsv) CTsvWriter::EscapePath(m_file, file);
  m_line.reserve(kMaxLineChars);
}

void CProblemWriter::Write(const ImportRecord& record, const ImportProblem& problem) {
  if (m_form == OutputForm::Text) {
    std::string& out = m_out.Pending();
    out += m_prefix;
    if (m_demangle)
      AppendDemangledLine(record, m_demangled, out);
    else
      AppendImportLine(record, out);
    out += ": ";
    out += ProblemMessage(record, problem);
    out += '\n';
  } else if (m_form == OutputForm::Json) {
    WriteFields<CJsonWriter>(record, problem, 0);
  } else {
    WriteFields<CTsvWriter>(record, problem, 0);
  }
  // Called once the record is complete in the pending buffer, not between its parts.
  m_out.PassOnIfFull();
}

void CProblemWriter::WriteCount(const ImportRecord& record, const ImportProblem& problem,
                                std::uint64_t imports) {
  // The text line leaves out the import's own line, since the message speaks for the whole group;
  // JSON and TSV still carry the fields of the first import.
  if (m_form == OutputForm::Text) {
    std::string& out = m_out.Pending();
    out += m_prefix;
    out += ProblemMessage(record, problem, imports);
    out += '\n';
  } else if (m_form == OutputForm::Json) {
    WriteFields<CJsonWriter>(record, problem, imports);
  } else {
    WriteFields<CTsvWriter>(record, problem, imports);
  }
  m_out.PassOnIfFull();
}
