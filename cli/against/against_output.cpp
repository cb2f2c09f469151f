#include "against/against_output.h"

#include "coff_format.h"
#include "import_line.h"
#include "output/demangled_record.h"
#include "output/escape.h"
#include "output/record_writers.h"

namespace {

std::string_view ProblemWord(const ImportProblem& problem) {
  switch (problem.kind) {
    case ProblemKind::NotExported:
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
  if (record.nameType != coff::kNameOrdinal || !problem.dll) return false;
  if (problem.kind != ProblemKind::OtherFunction) return false;
  name = problem.check.ordinalName;
  return true;
}

// A member's object or row ends its line; inside a problem's it goes on.
void DropLineEnd(std::string& pending) {
  if (!pending.empty() && pending.back() == '\n') pending.pop_back();
}

}  // namespace

std::string ProblemMessage(const ImportRecord& record, const ImportProblem& problem) {
  const ImportCheck& check = problem.check;
  const std::string symbol = check.symbolElsewhere
                                 ? ", and " + std::string(check.symbolName) + " as ordinal " +
                                       std::to_string(check.symbolOrdinal)
                                 : std::string();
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
      return "no DLL named " + std::string(record.dll) + " given";
    case ProblemKind::OtherMachine:
      return "no " + coff::MachineName(record.machine) + " DLL named " + std::string(record.dll) +
             " given (" + problem.dll->Shown() + " is " +
             coff::MachineName(problem.dll->Machine()) + ")";
  }
  return std::string();
}

std::string AgainstTsvHeader(bool withDemangled) {
  return "problem\tmessage\tagainst_file\tagainst_machine\texported_as\texported_ordinal\t" +
         CTsvWriter::Header("import_", withDemangled);
}

CProblemWriter::CProblemWriter(OutputForm form, std::string prefix, std::string_view file,
                               CBlockOutput& out, bool demangle)
    : m_form(form), m_demangle(demangle), m_prefix(std::move(prefix)), m_out(out) {
  if (form == OutputForm::Json) CJsonWriter::EscapePath(m_file, file);
  if (form == OutputForm::Tsv) CTsvWriter::EscapePath(m_file, file);
  m_line.reserve(kMaxLineChars);
}

void CProblemWriter::Write(const ImportRecord& record, const ImportProblem& problem) {
  std::string& out = m_out.Pending();
  const std::string message = ProblemMessage(record, problem);
  if (m_form == OutputForm::Text) {
    out += m_prefix;
    if (m_demangle)
      AppendDemangledLine(record, m_demangled, out);
    else
      AppendImportLine(record, out);
    out += ": ";
    out += message;
    out += '\n';
    m_out.PassOnIfFull();
    return;
  }
  FormatImportLine(record, m_line);
  const DemangledField demangled =
      m_demangle ? DemangleRecord(record, m_demangled) : DemangledField{};
  std::string_view exportedAs;
  const bool hasExportedAs = ExportedAs(record, problem, exportedAs);
  const bool hasOrdinal = problem.check.symbolElsewhere;
  if (m_form == OutputForm::Json) {
    out += "{\"problem\":\"";
    out += ProblemWord(problem);
    out += "\",\"message\":";
    AppendJsonText(out, "\"message_bytes\":", message);
    out += ",\"against\":";
    if (problem.dll) {
      out += '{';
      AppendJsonPath(out, problem.dll->Text());
      out += ",\"machine\":\"" + coff::MachineName(problem.dll->Machine()) + "\"}";
    } else {
      out += "null";
    }
    out += ",\"exported_as\":";
    if (hasExportedAs)
      AppendJsonText(out, "\"exported_as_bytes\":", exportedAs);
    else
      out += "null";
    out += ",\"exported_ordinal\":";
    if (hasOrdinal)
      AppendNumber(out, problem.check.symbolOrdinal);
    else
      out += "null";
    out += ",\"import\":";
    CJsonWriter writer(out);
    WriteRecordFields(writer, m_file, record, m_line, demangled);
    DropLineEnd(out);
    out += "}\n";
  } else {
    out += ProblemWord(problem);
    out += '\t';
    AppendTsvField(out, message);
    out += '\t';
    if (problem.dll) {
      AppendTsvField(out, problem.dll->Text());
      out += '\t' + coff::MachineName(problem.dll->Machine());
    } else {
      out += '\t';
    }
    out += '\t';
    if (hasExportedAs) AppendTsvField(out, exportedAs);
    out += '\t';
    if (hasOrdinal) AppendNumber(out, problem.check.symbolOrdinal);
    out += '\t';
    CTsvWriter writer(out);
    WriteRecordFields(writer, m_file, record, m_line, demangled);
  }
  m_out.PassOnIfFull();
}
