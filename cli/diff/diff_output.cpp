/*
 * Turns the differences between two libraries into output and counts them. CDiffWriter builds a
 * ChangeRow for each thing to report and hands it to a CChangeForm, which appends it to the block
 * output's pending text. MakeForm picks the form: a text line, or a JSON object or TSV row through
 * one shared template. Rows hold records and failures by pointer, so these must live until Write
 * returns. Compared pairs and reported changes go into the run's tally; a pair that could not be
 * read does not.
 */
#include "diff/diff_output.h"

#include <memory>
#include <string_view>

#include "import_line.h"
#include "output/change_fields.h"
#include "output/demangled_record.h"
#include "output/field_writers.h"
#include "output/record_fields.h"

namespace {

std::string_view ChangeWord(ChangeKind kind) {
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

// A removal or an addition keeps its own marker whatever the flag says; only a change is split,
// into '!' where it can break programs and '~' where it cannot.
char Marker(ChangeKind kind, bool incompatible) {
  if (kind == ChangeKind::Removed) return '-';
  if (kind == ChangeKind::Added) return '+';
  return incompatible ? '!' : '~';
}

// One change as every form takes it.
struct ChangeRow {
  // The row for a changed object count relies on these defaults: it stays a Changed row that is
  // not incompatible.
  ChangeKind kind = ChangeKind::Changed;
  bool incompatible = false;
  std::string reason;
  // Both are null for a whole library, an object count or a pair not compared; one is null for an
  // added or removed import.
  const ImportRecord* oldRecord = nullptr;
  const ImportRecord* newRecord = nullptr;
  // The text line's words where the change has no members ("library removed").
  std::string words;
  bool showMachine = false;  // the text line names the members' machine
  // A pair not compared: each side that could not be read, as a listing's error.
  bool notRead = false;
  const InputFailure* oldFailure = nullptr;
  const InputFailure* newFailure = nullptr;
};

// The change's word: "error" for a pair not compared.
std::string_view ChangeWord(const ChangeRow& row) {
  return row.notRead ? "error" : ChangeWord(row.kind);
}

// One form's writer of change lines for one pair, into a block output.
class CChangeForm {
 public:
  CChangeForm(CBlockOutput& out, bool demangle) : m_out(out), m_demangle(demangle) {
    m_line.reserve(kMaxLineChars);
  }
  virtual ~CChangeForm() = default;

  void Write(const ChangeRow& row) {
    // The output is asked to pass its text on only after the whole row is appended, so no row is
    // handed on half written from here.
    Append(row, m_out.Pending());
    m_out.PassOnIfFull();
  }

 protected:
  virtual void Append(const ChangeRow& row, std::string& out) = 0;
  // The member's display line, in m_line.
  const std::string& Line(const ImportRecord& record) {
    // The result refers to the one buffer all members share, so the next call overwrites it: use
    // the old member's line before asking for the new one's.
    FormatImportLine(record, m_line);
    return m_line;
  }
  // The member's line as a text line shows it: with --demangle its name
  // demangled, and whole.
  void AppendShownLine(const ImportRecord& record, std::string& out) {
    if (m_demangle)
      AppendDemangledLine(record, m_demangled, out);
    else
      out += Line(record);
  }
  // The member's `demangled` field, or none without --demangle.
  DemangledField Demangled(const ImportRecord& record) {
    return m_demangle ? DemangleRecord(record, m_demangled) : DemangledField{};
  }
  bool Demangles() const { return m_demangle; }

 private:
  CBlockOutput& m_out;
  bool m_demangle;
  std::string m_line;
  std::string m_demangled;
};

// "PATH:" where asked, the marker, the machine where asked, then the old
// line, " => " and the new line.
class CTextForm : public CChangeForm {
 public:
  CTextForm(const PairName& pair, const DiffFormat& format, CBlockOutput& out)
      : CChangeForm(out, format.demangle),
        m_prefix(format.prefixed ? pair.shown + ":" : std::string()) {}

 private:
  void Append(const ChangeRow& row, std::string& out) override {
    out += m_prefix;
    out += Marker(row.kind, row.incompatible);
    out += ' ';
    // The old member's machine stands for the row where there is an old member. A row without
    // members names no machine even if asked.
    const ImportRecord* either = row.oldRecord ? row.oldRecord : row.newRecord;
    if (row.showMachine && either) {
      out += '[';
      out += coff::MachineName(either->machine);
      out += "] ";
    }
    // Words and members exclude each other: a library row gives "- library removed", an
    // incompatible change "! OLD => NEW", an added import "+ NEW".
    out += row.words;
    if (row.oldRecord) AppendShownLine(*row.oldRecord, out);
    if (row.oldRecord && row.newRecord) out += " => ";
    if (row.newRecord) AppendShownLine(*row.newRecord, out);
    out += '\n';
  }

  std::string m_prefix;
};

// One object (JSON) or row (TSV) per change: its own fields, then the old
// and the new member as the listing writes them (or none).
template <class Writer>
class CFieldForm : public CChangeForm {
 public:
  CFieldForm(const PairName& pair, std::string_view oldFile, std::string_view newFile,
             bool demangle, CBlockOutput& out)
      : CChangeForm(out, demangle) {
    // The paths are the same in each row of the pair, so they are escaped once here and written as
    // they are later.
    Writer::EscapePath(m_pair, pair.text);
    Writer::EscapePath(m_oldFile, oldFile);
    Writer::EscapePath(m_newFile, newFile);
  }

 private:
  void Member(Writer& writer, ChangeField field, const ImportRecord* record,
              const std::string& file) {
    // The field is written even without a member, so that each row has both its old and its new
    // side.
    if (!record) {
      writer.NullObject(field);
      return;
    }
    writer.BeginObject(field);
    // Line and Demangled are given separate buffers, so both can be arguments of one call, in
    // whichever order they are evaluated.
    WriteRecordFields(writer, file, *record, Line(*record), Demangled(*record));
    writer.EndObject();
  }
  // A side that could not be read: the listing's error object for its file.
  void Side(Writer& writer, ChangeField field, const InputFailure* failure,
            const ImportRecord* record, const std::string& file) {
    // A failure goes before the record. In a pair not compared, the side that has no failure has
    // no record either and comes out as a null object.
    if (!failure) return Member(writer, field, record, file);
    std::string path;
    Writer::EscapePath(path, failure->file);
    writer.BeginObject(field);
    WriteFailureFields(writer, path, failure->error, failure->reason, failure->ParseError(),
                       Demangles());
    writer.EndObject();
  }

  void Append(const ChangeRow& row, std::string& out) override {
    Writer writer(out, Demangles());
    writer.Begin(ChangeFields());
    writer.EscapedPath(ChangeField::File, m_pair);  // "file" or "file_bytes", as the members' own
    writer.Word(ChangeField::Change, ChangeWord(row));
    // Nothing is known about a pair that was not compared, so the field is null rather than false.
    if (row.notRead)
      writer.Null(ChangeField::Incompatible);
    else
      writer.Bool(ChangeField::Incompatible, row.incompatible);
    writer.Word(ChangeField::Reason, row.reason);
    Side(writer, ChangeField::Old, row.oldFailure, row.oldRecord, m_oldFile);
    Side(writer, ChangeField::New, row.newFailure, row.newRecord, m_newFile);
    writer.End();
  }

  std::string m_pair;
  std::string m_oldFile;
  std::string m_newFile;
};

// The two file names serve the JSON and TSV forms only; a text line names the pair by its prefix,
// if at all.
std::unique_ptr<CChangeForm> MakeForm(const DiffFormat& format, const PairName& pair,
                                      std::string_view oldFile, std::string_view newFile,
                                      CBlockOutput& out) {
  switch (format.form) {
    case OutputForm::Json:
      return std::make_unique<CFieldForm<CJsonWriter>>(pair, oldFile, newFile, format.demangle,
                                                       out);
    case OutputForm::Tsv:
      return std::make_unique<CFieldForm<CTsvWriter>>(pair, oldFile, newFile, format.demangle, out);
    case OutputForm::Text:
      break;
  }
  return std::make_unique<CTextForm>(pair, format, out);
}

}  // namespace

std::string DiffTsvHeader(bool withDemangled) {
  // The rows begin with the same field table, so a field added there reaches both the header and
  // the rows.
  return TsvHeader(ChangeFields(), withDemangled);
}

std::string DiffTally::Summary() const {
  // Each counter is loaded by itself, so the numbers agree with each other only once no thread is
  // still counting. The number in brackets is a part of the changed ones and leaves removals out.
  return std::to_string(removed.load()) + " removed, " + std::to_string(added.load()) + " added, " +
         std::to_string(changed.load()) + " changed (" +
         std::to_string(incompatibleChanged.load()) + " incompatible)";
}

// All four arguments are kept as references and must outlive the writer.
CDiffWriter::CDiffWriter(const DiffFormat& format, const PairName& pair, CBlockOutput& out,
                         DiffTally& tally)
    : m_format(format), m_pair(pair), m_out(out), m_tally(tally) {}

namespace {

void Count(DiffTally& tally, ChangeKind kind, bool incompatible) {
  switch (kind) {
    case ChangeKind::Removed:
      ++tally.removed;
      break;
    case ChangeKind::Added:
      ++tally.added;
      break;
    case ChangeKind::Changed:
      ++tally.changed;
      // Only changes are counted here: a removal is incompatible too, but AnyIncompatible looks at
      // the removed count itself.
      if (incompatible) ++tally.incompatibleChanged;
      break;
  }
}

}  // namespace

// A whole library counts as one removal or addition, however many imports it holds.
void CDiffWriter::Library(ChangeKind kind) {
  ++m_tally.compared;
  ChangeRow row;
  row.kind = kind;
  row.incompatible = kind == ChangeKind::Removed;
  row.reason = kind == ChangeKind::Removed ? "library removed" : "library added";
  row.words = row.reason;
  Count(m_tally, row.kind, row.incompatible);
  MakeForm(m_format, m_pair, {}, {}, m_out)->Write(row);
}

void CDiffWriter::NotRead(const InputFailure* oldSide, const InputFailure* newSide) {
  if (m_format.form == OutputForm::Text) return;  // standard error says it
  ChangeRow row;
  row.notRead = true;
  row.reason = "not compared";
  row.oldFailure = oldSide;
  row.newFailure = newSide;
  MakeForm(m_format, m_pair, {}, {}, m_out)->Write(row);
}

void CDiffWriter::Changes(const ImportDiff& diff, const DumpInput& oldInput,
                          const DumpInput& newInput, bool objectsCounted, bool showMachines) {
  ++m_tally.compared;
  const std::unique_ptr<CChangeForm> form =
      MakeForm(m_format, m_pair, oldInput.text, newInput.text, m_out);
  // With 3 and 5 objects the reason is "object members 3 => 5" and the text line "~ object
  // members: 3 => 5". It counts as a change, but not as an incompatible one.
  if (objectsCounted && !m_format.importsOnly && diff.oldObjects != diff.newObjects) {
    ChangeRow row;
    const std::string counts =
        std::to_string(diff.oldObjects) + " => " + std::to_string(diff.newObjects);
    row.reason = "object members " + counts;
    row.words = "object members: " + counts;
    Count(m_tally, row.kind, row.incompatible);
    form->Write(row);
  }
  for (const DiffChange& change : diff.changes) {
    // The whole set is compared, not one bit: a change of both hint and DLL case is still written.
    // What is skipped here is not counted either, so it does not show in the summary.
    if (m_format.ignoreHints && change.reasons == ReasonBit(Reason::Hint)) continue;
    ChangeRow row;
    row.kind = change.kind;
    row.incompatible = change.Incompatible();
    row.reason = ReasonWords(change.reasons);
    row.oldRecord = change.oldRecord;
    row.newRecord = change.newRecord;
    row.showMachine = showMachines;
    Count(m_tally, row.kind, row.incompatible);
    form->Write(row);
  }
}
