#include "diff_output.h"

#include "demangled_record.h"
#include "escape.h"
#include "import_line.h"
#include "record_writers.h"

namespace {

const char* ChangeWord(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Changed:
      break;
  }
  return "changed";
}

char Marker(ChangeKind kind, bool incompatible) {
  if (kind == ChangeKind::Removed) return '-';
  if (kind == ChangeKind::Added) return '+';
  return incompatible ? '!' : '~';
}

// A member's object or row ends its line; inside a change it goes on.
void DropLineEnd(std::string& pending) {
  if (!pending.empty() && pending.back() == '\n') pending.pop_back();
}

}  // namespace

std::string DiffTally::Summary() const {
  return std::to_string(removed.load()) + " removed, " + std::to_string(added.load()) + " added, " +
         std::to_string(changed.load()) + " changed (" +
         std::to_string(incompatibleChanged.load()) + " incompatible)";
}

std::string DiffTsvHeader(bool withDemangled) {
  std::string header = "file\tchange\tincompatible\treason";
  for (const char* side : {"\told_", "\tnew_"}) {
    for (int field = 0; field < kFieldCount; ++field) {
      if (!FieldInForm(static_cast<Field>(field), withDemangled)) continue;
      header += side;
      header += FieldName(static_cast<Field>(field));
    }
  }
  return header + '\n';
}

CDiffWriter::CDiffWriter(OutputForm form, const std::string* relative, CBlockOutput& out,
                         DiffTally& tally, bool demangle)
    : m_form(form), m_demangle(demangle), m_relative(relative), m_out(out), m_tally(tally) {
  m_line.reserve(kMaxLineChars);
}

void CDiffWriter::Count(ChangeKind kind, bool incompatible) {
  switch (kind) {
    case ChangeKind::Removed:
      ++m_tally.removed;
      break;
    case ChangeKind::Added:
      ++m_tally.added;
      break;
    case ChangeKind::Changed:
      ++m_tally.changed;
      if (incompatible) ++m_tally.incompatibleChanged;
      break;
  }
}

// The change's own fields; text: the path and the marker.
void CDiffWriter::Begin(const char* change, bool incompatible, std::string_view reason) {
  std::string& out = m_out.Pending();
  switch (m_form) {
    case OutputForm::Text:
      if (m_relative) {
        out += *m_relative;
        out += ':';
      }
      break;
    case OutputForm::Json:
      out += '{';
      if (m_relative) {
        out += "\"file\":";
        AppendJsonString(out, *m_relative);
        out += ',';
      }
      out += "\"change\":\"";
      out += change;
      out += incompatible ? "\",\"incompatible\":true,\"reason\":"
                          : "\",\"incompatible\":false,\"reason\":";
      AppendJsonString(out, reason);
      break;
    case OutputForm::Tsv:
      if (m_relative) AppendTsvField(out, *m_relative);
      out += '\t';
      out += change;
      out += incompatible ? "\ttrue\t" : "\tfalse\t";
      AppendTsvField(out, reason);
      break;
  }
}

// One side's member as --json prints it (or null); in TSV its cells (or empty ones).
void CDiffWriter::Member(const ImportRecord* record, const std::string& escapedFile) {
  std::string& out = m_out.Pending();
  if (record) FormatImportLine(*record, m_line);
  if (m_form == OutputForm::Json) {
    if (!record) {
      out += "null";
      return;
    }
    CJsonWriter writer(out);
    WriteRecordFields(writer, escapedFile, *record, m_line, Demangled(*record));
    DropLineEnd(out);
    return;
  }
  if (!record) {
    out.append(FieldCountInForm(m_demangle), '\t');
    return;
  }
  out += '\t';
  CTsvWriter writer(out);
  WriteRecordFields(writer, escapedFile, *record, m_line, Demangled(*record));
  DropLineEnd(out);
}

// The member's field for --demangle, or none.
DemangledField CDiffWriter::Demangled(const ImportRecord& record) {
  return m_demangle ? DemangleRecord(record, m_demangled) : DemangledField{};
}

// A side's line: the dialog's, or with C++ names demangled.
void CDiffWriter::AppendLine(const ImportRecord& record, std::string& out) {
  if (m_demangle)
    AppendDemangledLine(record, m_demangled, out);
  else
    AppendImportLine(record, out);
}

void CDiffWriter::Library(ChangeKind kind) {
  Count(kind, kind == ChangeKind::Removed);
  const char* reason = kind == ChangeKind::Removed ? "library removed" : "library added";
  Begin(ChangeWord(kind), kind == ChangeKind::Removed, reason);
  std::string& out = m_out.Pending();
  switch (m_form) {
    case OutputForm::Text:
      out += Marker(kind, false);
      out += ' ';
      out += reason;
      break;
    case OutputForm::Json:
      out += ",\"old\":null,\"new\":null}";
      break;
    case OutputForm::Tsv:
      out.append(2 * FieldCountInForm(m_demangle), '\t');
      break;
  }
  out += '\n';
  m_out.PassOnIfFull();
}

void CDiffWriter::Change(const DiffChange& change) {
  const bool incompatible = change.Incompatible();
  Count(change.kind, incompatible);
  Begin(ChangeWord(change.kind), incompatible, ReasonWords(change.reasons));
  std::string& out = m_out.Pending();
  if (m_form == OutputForm::Text) {
    out += Marker(change.kind, incompatible);
    out += ' ';
    if (change.oldRecord) AppendLine(*change.oldRecord, out);
    if (change.oldRecord && change.newRecord) out += " => ";
    if (change.newRecord) AppendLine(*change.newRecord, out);
  } else {
    if (m_form == OutputForm::Json) out += ",\"old\":";
    Member(change.oldRecord, m_oldFile);
    if (m_form == OutputForm::Json) out += ",\"new\":";
    Member(change.newRecord, m_newFile);
    if (m_form == OutputForm::Json) out += '}';
  }
  out += '\n';
  m_out.PassOnIfFull();
}

void CDiffWriter::Changes(const ImportDiff& diff, const DumpInput& oldInput,
                          const DumpInput& newInput) {
  m_oldFile.clear();
  m_newFile.clear();
  if (m_form == OutputForm::Json) {
    CJsonWriter::EscapePath(m_oldFile, oldInput.text);
    CJsonWriter::EscapePath(m_newFile, newInput.text);
  } else if (m_form == OutputForm::Tsv) {
    CTsvWriter::EscapePath(m_oldFile, oldInput.text);
    CTsvWriter::EscapePath(m_newFile, newInput.text);
  }
  if (diff.oldObjects != diff.newObjects) {
    Count(ChangeKind::Changed, false);
    const std::string counts =
        std::to_string(diff.oldObjects) + " => " + std::to_string(diff.newObjects);
    Begin("changed", false, "object members " + counts);
    std::string& out = m_out.Pending();
    if (m_form == OutputForm::Text)
      out += "~ object members: " + counts;
    else if (m_form == OutputForm::Json)
      out += ",\"old\":null,\"new\":null}";
    else
      out.append(2 * FieldCountInForm(m_demangle), '\t');
    out += '\n';
  }
  for (const DiffChange& change : diff.changes) Change(change);
}
