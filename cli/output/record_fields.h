// The fields of quenlark-dump's JSON objects and TSV rows, listed once. Each
// form is a writer of fields; the TSV header is this list.
#pragma once

#include <cstdint>
#include <string_view>

#include "import_lib_reader.h"
#include "import_record.h"

enum class Field {
  File,
  Member,
  Offset,
  Kind,
  Format,
  Machine,
  Type,
  NameType,
  Ordinal,
  Hint,
  Symbol,
  ImportName,
  Dll,
  Reason,
  Line,
  Error,
  ParseError,
};

constexpr std::string_view FieldName(Field field) {
  constexpr std::string_view kNames[] = {
      "file", "member",    "offset",  "kind",  "format",      "machine",
      "type", "name_type", "ordinal", "hint",  "symbol",      "import_name",
      "dll",  "reason",    "line",    "error", "parse_error",
  };
  return kNames[static_cast<int>(field)];
}
constexpr int kFieldCount = static_cast<int>(Field::ParseError) + 1;

// The words of the fields: "import" or "object"; "microsoft" or "gnu"; "code",
// "data", "const"; "ordinal", "name", "noprefix", "undecorate", "exportas".
// Null where a value has no word (type 3, name types 5 to 7): the number is
// written instead.
const char* KindWord(MemberKind kind);
const char* FormatWord(LibraryFormat format);
const char* TypeWord(unsigned type);
const char* NameTypeWord(unsigned nameType);

// A writer has, for each field in order:
//   Text(field, view)       bytes, escaped as its form escapes them
//   Escaped(field, view)    bytes the writer escaped before (the file, once a file)
//   Word(field, const char*) a word of plain ASCII
//   Number(field, n)
//   Null(field)             no value (JSON null, an empty cell)
//   Absent(field)           not this object's field (left out of JSON, an empty cell)
// and Begin() and End() around them.

// One member: `file` as the writer escaped it, `line` its display line.
template <class Writer>
void WriteRecordFields(Writer& out, std::string_view file, const ImportRecord& record,
                       std::string_view line) {
  out.Begin();
  out.Escaped(Field::File, file);
  out.Number(Field::Member, record.index);
  out.Number(Field::Offset, record.offset);
  out.Word(Field::Kind, KindWord(record.kind));
  out.Word(Field::Format, FormatWord(record.format));
  out.Word(Field::Machine, coff::MachineName(record.machine).c_str());
  if (const char* type = TypeWord(record.type))
    out.Word(Field::Type, type);
  else
    out.Number(Field::Type, record.type);
  if (const char* nameType = NameTypeWord(record.nameType))
    out.Word(Field::NameType, nameType);
  else
    out.Number(Field::NameType, record.nameType);
  const bool byOrdinal = record.nameType == coff::kNameOrdinal;
  if (byOrdinal) {
    out.Number(Field::Ordinal, record.ordinalOrHint);
    out.Absent(Field::Hint);
  } else {
    out.Absent(Field::Ordinal);
    out.Number(Field::Hint, record.ordinalOrHint);
  }
  out.Text(Field::Symbol, record.symbol);
  std::string_view importName;
  if (ImportNameOf(record, importName))
    out.Text(Field::ImportName, importName);
  else
    out.Null(Field::ImportName);
  out.Text(Field::Dll, record.dll);
  if (record.problem.empty())
    out.Absent(Field::Reason);
  else
    out.Text(Field::Reason, record.problem);
  out.Text(Field::Line, line);
  out.Absent(Field::Error);
  out.Absent(Field::ParseError);
  out.End();
}

// A file that could not be read: its error is the dialog's message, or the
// plain reason where there is none; the parse error number where there is one.
template <class Writer>
void WriteFailureFields(Writer& out, std::string_view file, std::string_view error,
                        const LoadResult* parseError) {
  out.Begin();
  out.Text(Field::File, file);
  for (int field = static_cast<int>(Field::Member); field < static_cast<int>(Field::Error);
       ++field) {
    out.Absent(static_cast<Field>(field));
  }
  out.Text(Field::Error, error);
  if (parseError)
    out.Number(Field::ParseError, static_cast<std::uint64_t>(parseError->parseErrorNumber));
  else
    out.Null(Field::ParseError);
  out.End();
}
