// A library's member as every form writes it: its fields, listed once, and
// what each field of a record holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import_lib_reader.h"
#include "import_record.h"
#include "output/field_list.h"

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
  Demangled,
  Dll,
  Line,
  Error,
  Reason,
  ParseError,
};

// The member's fields in that order, as every mode writes a member: the
// listing's objects and rows, a change's old and new, a problem's import.
const FieldList& RecordFields();

// The words of the fields: "import" or "object", and a PE image's "import" or
// "delay-import" by its table; "microsoft", "gnu" or "pe"; "code", "data",
// "const"; "ordinal", "name", "noprefix", "undecorate", "exportas". A value
// with no word (type 3, name types 5 to 7) is "0x" and its number in
// lower-case hex, as the machine is: the fields are always strings.
std::string_view KindWord(MemberKind kind);
std::string_view KindWord(const ImportRecord& record);
std::string_view FormatWord(LibraryFormat format);
std::string_view TypeWord(unsigned type);
std::string_view NameTypeWord(unsigned nameType);
// The kind of the object of a file not read.
constexpr std::string_view kFailureKind = "error";

// The `demangled` field (--demangle): no part of the form without the option;
// null where the symbol is no C++ name or cannot be demangled.
struct DemangledField {
  bool inForm = false;
  bool found = false;
  std::string_view text;
};

// One member's fields, into the object the writer is in (see
// output/field_writers.h): `file` as the writer escaped it, `line` its display
// line. An object member is no import: its import fields are null. A PE
// image's import has no type (the image does not say code or data).
template <class Writer>
void WriteRecordFields(Writer& out, std::string_view file, const ImportRecord& record,
                       std::string_view line, const DemangledField& demangled = {}) {
  out.EscapedPath(Field::File, file);
  out.Number(Field::Member, record.index);
  out.Number(Field::Offset, record.offset);
  out.Word(Field::Kind, KindWord(record));
  out.Word(Field::Format, FormatWord(record.format));
  out.Word(Field::Machine, coff::MachineName(record.machine));
  if (record.kind == MemberKind::Import) {
    if (record.format == LibraryFormat::Pe)
      out.Null(Field::Type);
    else
      out.Word(Field::Type, TypeWord(record.type));
    out.Word(Field::NameType, NameTypeWord(record.nameType));
    // Exactly one of the two: the ordinal of an import by ordinal, else the hint.
    if (record.nameType == coff::kNameOrdinal) {
      out.Number(Field::Ordinal, record.ordinalOrHint);
      out.Absent(Field::Hint);
    } else {
      out.Absent(Field::Ordinal);
      out.Number(Field::Hint, record.ordinalOrHint);
    }
    // An image's import by ordinal has no name at all, where a library's
    // ordinal import still has its symbol.
    if (record.format == LibraryFormat::Pe && record.nameType == coff::kNameOrdinal)
      out.Null(Field::Symbol);
    else
      out.Text(Field::Symbol, record.symbol);
    std::string_view importName;
    if (ImportNameOf(record, importName))
      out.Text(Field::ImportName, importName);
    else
      out.Null(Field::ImportName);
    if (demangled.inForm) {
      if (demangled.found)
        out.Text(Field::Demangled, demangled.text);
      else
        out.Null(Field::Demangled);
    }
    out.Text(Field::Dll, record.dll);
  } else {
    out.Null(Field::Type);
    out.Null(Field::NameType);
    out.Absent(Field::Ordinal);
    out.Null(Field::Hint);
    out.Null(Field::Symbol);
    out.Null(Field::ImportName);
    if (demangled.inForm) out.Null(Field::Demangled);
    out.Null(Field::Dll);
  }
  out.Text(Field::Line, line);
  out.Absent(Field::Error);
  // Why a field is empty rather than guessed (a GNU import's broken tie).
  if (record.problem.empty())
    out.Absent(Field::Reason);
  else
    out.Text(Field::Reason, record.problem);
  out.Absent(Field::ParseError);
}

// One member as an object or row of its own.
template <class Writer>
void WriteRecord(Writer& out, std::string_view file, const ImportRecord& record,
                 std::string_view line, const DemangledField& demangled = {}) {
  out.Begin(RecordFields());
  WriteRecordFields(out, file, record, line, demangled);
  out.End();
}

// A file that could not be read (kind "error"): its error is the dialog's
// message, or the plain reason where there is none; its reason the plain
// words; the parse error number where there is one.
template <class Writer>
void WriteFailureFields(Writer& out, std::string_view file, std::string_view error,
                        std::string_view reason, const LoadResult* parseError,
                        bool withDemangled = false) {
  const FieldList& fields = RecordFields();
  out.EscapedPath(Field::File, file);
  out.Absent(Field::Member);
  out.Absent(Field::Offset);
  out.Word(Field::Kind, kFailureKind);
  for (int field = static_cast<int>(Field::Format); field < static_cast<int>(Field::Error);
       ++field) {
    if (fields.InForm(field, withDemangled)) out.Absent(static_cast<Field>(field));
  }
  out.Text(Field::Error, error);
  out.Text(Field::Reason, reason);
  if (parseError)
    out.Number(Field::ParseError, static_cast<std::uint64_t>(parseError->parseErrorNumber));
  else
    out.Null(Field::ParseError);
}

// The same as an object or row of its own.
template <class Writer>
void WriteFailureRecord(Writer& out, std::string_view file, std::string_view error,
                        std::string_view reason, const LoadResult* parseError,
                        bool withDemangled = false) {
  out.Begin(RecordFields());
  WriteFailureFields(out, file, error, reason, parseError, withDemangled);
  out.End();
}
