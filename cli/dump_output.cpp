/*
 * Reads one library through CImportLibReader and turns what it reports into text lines, JSON
 * objects or TSV rows. DumpFile opens the input and picks a sink; the reader calls the sink for
 * each item, and the sink appends to the pending block of CBlockOutput, which is passed on once it
 * is full. Failures from opening, listing a folder or reading all end in WriteFailure, after
 * whatever members were already written. The TSV header, member rows and failure rows must keep
 * the same fifteen columns in the same order.
 */
#include "dump_output.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "byte_stream.h"
#include "import_lib_reader.h"
#include "import_member.h"
#include "load_failure_reason.h"
#include "native_path.h"

namespace {

// The order here is the column order of WriteTsv, and WriteFailure counts its tabs by it; a field
// added or moved has to change in all three, and in WriteJson.
constexpr const char* kFields[] = {"file",        "member",    "offset",  "kind",  "machine",
                                   "type",        "name_type", "ordinal", "hint",  "symbol",
                                   "import_name", "dll",       "line",    "error", "parse_error"};

void AppendNumber(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // needs no test.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

const char* KindName(const ListedMember& member) {
  return KindOf(member.header) == MemberKind::Import ? "import" : "object";
}

// Text lines, bare or after "PATH:".
class CLineSink : public ImportLineSink {
 public:
  // The prefix is held by reference, so the string must outlive the sink; DumpFile keeps it in a
  // local beside it.
  CLineSink(const std::string& prefix, CBlockOutput& out) : m_prefix(prefix), m_out(out) {}

  void OnImportLine(const std::string& line) override {
    std::string& pending = m_out.Pending();
    pending += m_prefix;
    pending += line;
    pending += '\n';
    // Tested only after a whole line, so a full block ends at a line's end and may run past
    // kBlockSize by part of that line.
    m_out.PassOnIfFull();
    ++m_count;
  }
  std::uint32_t Count() const { return m_count; }

 private:
  const std::string& m_prefix;
  CBlockOutput& m_out;
  std::uint32_t m_count = 0;
};

// One JSON object or one TSV row per member.
class CRecordSink : public ListedMemberSink {
 public:
  CRecordSink(OutputForm form, const std::string& shown, CBlockOutput& out)
      : m_form(form), m_out(out) {
    if (m_form == OutputForm::Json)
      AppendJsonString(m_file, shown);
    else
      AppendTsvField(m_file, shown);
  }

  void OnListedMember(const ListedMember& member) override {
    if (m_form == OutputForm::Json)
      WriteJson(member);
    else
      WriteTsv(member);
    m_out.PassOnIfFull();
    ++m_count;
  }
  std::uint32_t Count() const { return m_count; }

 private:
  void WriteJson(const ListedMember& member) {
    std::string& out = m_out.Pending();
    const ImportObjectHeader& header = member.header;
    out += "{\"file\":";
    out += m_file;
    out += ",\"member\":";
    AppendNumber(out, member.index);
    out += ",\"offset\":";
    AppendNumber(out, member.offset);
    out += ",\"kind\":\"";
    out += KindName(member);
    out += "\",\"machine\":\"";
    out += MachineName(MachineOf(header));
    out += "\",\"type\":";
    AppendName(out, TypeName(header.Type()), header.Type());
    out += ",\"name_type\":";
    AppendName(out, NameTypeName(header.NameType()), header.NameType());
    // The same 16-bit field is an ordinal for name type 0 and a hint for the others, so an object
    // has just one of the two keys: a value of 7 gives "ordinal":7 or "hint":7.
    out += header.NameType() == 0 ? ",\"ordinal\":" : ",\"hint\":";
    AppendNumber(out, header.OrdinalOrHint);
    out += ",\"symbol\":";
    AppendJsonString(out, member.symbol);
    out += ",\"import_name\":";
    std::string_view importName;
    // A member without an import name gets null here, while WriteTsv leaves the column empty.
    if (ImportNameOf(member, importName))
      AppendJsonString(out, importName);
    else
      out += "null";
    out += ",\"dll\":";
    AppendJsonString(out, member.dll);
    out += ",\"line\":";
    AppendJsonString(out, member.line);
    out += "}\n";
  }

  // A null name means the value has none: its number is then written without quotes, so a reader
  // can tell a known name (a string) from a bare value (a number).
  static void AppendName(std::string& out, const char* name, unsigned number) {
    if (name) {
      out += '"';
      out += name;
      out += '"';
    } else {
      AppendNumber(out, number);
    }
  }

  void WriteTsv(const ListedMember& member) {
    std::string& out = m_out.Pending();
    const ImportObjectHeader& header = member.header;
    const unsigned type = header.Type();
    const unsigned nameType = header.NameType();
    out += m_file;
    out += '\t';
    AppendNumber(out, member.index);
    out += '\t';
    AppendNumber(out, member.offset);
    out += '\t';
    out += KindName(member);
    out += '\t';
    out += MachineName(MachineOf(header));
    out += '\t';
    if (TypeName(type))
      out += TypeName(type);
    else
      AppendNumber(out, type);
    out += '\t';
    if (NameTypeName(nameType))
      out += NameTypeName(nameType);
    else
      AppendNumber(out, nameType);
    out += '\t';
    // Both columns are written for every member, and the one that does not apply stays empty, so
    // that the columns after them do not shift.
    if (nameType == 0) AppendNumber(out, header.OrdinalOrHint);
    out += '\t';
    if (nameType != 0) AppendNumber(out, header.OrdinalOrHint);
    out += '\t';
    AppendTsvField(out, member.symbol);
    out += '\t';
    std::string_view importName;
    if (ImportNameOf(member, importName)) AppendTsvField(out, importName);
    out += '\t';
    AppendTsvField(out, member.dll);
    out += '\t';
    AppendTsvField(out, member.line);
    out += "\t\t\n";  // no error, no parse error
  }

  OutputForm m_form;
  CBlockOutput& m_out;
  std::string m_file;  // the path, escaped once for every record
  std::uint32_t m_count = 0;
};

struct Failure {
  LoadResult result;
  std::string reason;
  const char* message = nullptr;  // null: the reason says it all (a folder not listed)
};

// Fills the messages in every form, but writes to `out` only for JSON and TSV; in text form the
// failure shows in the messages alone. With a message there are two lines, the reason and then the
// message, the second one prefixed like the text lines.
void WriteFailure(const DumpInput& input, const DumpFormat& format, const Failure& failure,
                  CBlockOutput& out, FileOutcome& outcome) {
  outcome.failed = true;
  outcome.messages = "quenlark-dump: " + input.shown + ": " + failure.reason + "\n";
  const std::string error = failure.message ? failure.message : failure.reason;
  if (failure.message) {
    if (format.prefixed) outcome.messages += input.shown + ": ";
    outcome.messages += failure.message;
    outcome.messages += '\n';
  }
  // The parse error number means something only for LoadParseError; other failures give null in
  // JSON and an empty last column in TSV.
  const bool parseError = failure.result.failure == LoadParseError && failure.message;
  std::string& pending = out.Pending();
  if (format.form == OutputForm::Json) {
    pending += "{\"file\":";
    AppendJsonString(pending, input.shown);
    pending += ",\"error\":";
    AppendJsonString(pending, error);
    pending += ",\"parse_error\":";
    if (parseError)
      AppendNumber(pending, static_cast<std::uint64_t>(failure.result.parseErrorNumber));
    else
      pending += "null";
    pending += "}\n";
  } else if (format.form == OutputForm::Tsv) {
    AppendTsvField(pending, input.shown);
    // Thirteen tabs lead from "file", the first column, to "error", the fourteenth, leaving the
    // twelve member columns between them empty.
    pending += "\t\t\t\t\t\t\t\t\t\t\t\t\t";
    AppendTsvField(pending, error);
    pending += '\t';
    if (parseError)
      AppendNumber(pending, static_cast<std::uint64_t>(failure.result.parseErrorNumber));
    pending += '\n';
  }
}

}  // namespace

std::string TsvHeader() {
  std::string header;
  for (const char* field : kFields) {
    if (!header.empty()) header += '\t';
    header += field;
  }
  return header + '\n';
}

// The checks run from what is known without touching the disk to the reading itself: a folder
// already found unlistable, a name that cannot be a path, the opening, then the load. The first
// two kinds of failure and a failed opening return before `stream` is used.
FileOutcome DumpFile(const DumpInput& input, const DumpFormat& format, CByteStream& stream,
                     CBlockOutput& out) {
  FileOutcome outcome;
  Failure failure;
  // Preset for the failures that come before any reading; a failed load replaces both result and
  // message further down.
  failure.result.failure = LoadCannotOpen;
  failure.message = LoadResultMessage(failure.result);
  if (!input.folderError.empty()) {
    failure.reason = input.folderError;
    // There is no file to speak of here, so the listing's reason also serves as the error field.
    failure.message = nullptr;
    WriteFailure(input, format, failure, out, outcome);
    return outcome;
  }
  std::FILE* file = stdin;
  if (input.unnamable) {
    failure.reason = "the name is no valid Unicode text";
    file = nullptr;
  } else if (!input.standardInput) {
    file = native::OpenForReading(input.path, failure.reason);
  }
  if (!file) {
    WriteFailure(input, format, failure, out, outcome);
    return outcome;
  }

  LoadResult result;
  // setvbuf has to come before any other operation on the file. Standard input was not opened here
  // and keeps its buffering.
  std::uint32_t listed = 0;
  // Our own buffer does the buffering; a second one in the C stream would only copy.
  if (file != stdin) std::setvbuf(file, nullptr, _IONBF, 0);
  const bool opened = file == stdin ? stream.Attach(file) : stream.Open(file);
  if (!opened) {
    result.failure = stream.OutOfMemory() ? LoadNoMemory : LoadCannotOpen;
  } else if (format.form == OutputForm::Text) {
    const std::string prefix = format.prefixed ? input.shown + ":" : std::string();
    CLineSink sink(prefix, out);
    result = CImportLibReader::Load(stream, sink);
    // The count goes to LoadFailureReason, so that it knows how many items came out before the
    // load stopped.
    listed = sink.Count();
  } else {
    CRecordSink sink(format.form, input.shown, out);
    result = CImportLibReader::Load(stream, sink);
    listed = sink.Count();
  }
  // Members listed before the failure stay in the output; the failure's object or row follows
  // them.
  if (!result.Ok()) {
    failure.result = result;
    failure.message = LoadResultMessage(result);
    failure.reason = result.failure == LoadCannotOpen ? native::FolderReason()
                                                      : LoadFailureReason(stream, result, listed);
    WriteFailure(input, format, failure, out, outcome);
  }
  // Closed only now because LoadFailureReason still takes the stream.
  stream.Close();
  return outcome;
}

// Copies runs of plain bytes in one go and breaks off only at a byte that needs another form.
// `plain` marks where the current run starts; each special byte first writes out the run before
// it, then moves `plain` past itself.
void AppendJsonString(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that stand for themselves
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    // Byte 0xe9 becomes 0xc3 0xa9: its top two bits go into the first byte, its low six into the
    // second.
    if (c >= 0x80) {  // U+0080 to U+00FF in UTF-8
      const char pair[] = {static_cast<char>(0xc0 | (c >> 6)),
                           static_cast<char>(0x80 | (c & 0x3f))};
      out.append(pair, 2);
    } else if (c == '"' || c == '\\') {
      const char pair[] = {'\\', static_cast<char>(c)};
      out.append(pair, 2);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(escape, 6);
    }
  }
  // Writes the run after the last special byte, which is the whole input when there was none.
  out.append(bytes.data() + plain, bytes.size() - plain);
  out += '"';
}

void AppendTsvField(std::string& out, std::string_view bytes) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Zero means the byte needs no escape. The backslash is escaped too, since otherwise a
    // backslash followed by 't' in a name would read back as a tab.
    const char escaped = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\\' ? '\\' : 0;
    if (!escaped) continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    const char pair[] = {'\\', escaped};
    out.append(pair, 2);
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
}
