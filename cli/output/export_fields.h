// What a PE image exports, as every form writes it: one object per export
// (--exports), and the listing's error object for a file not read. A snapshot
// of a DLL writes its exports by the same list.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/field_list.h"
#include "output/record_fields.h"

enum class ExportField {
  Format,
  Kind,
  Ordinal,
  ExportName,
  Demangled,
  Rva,
  ForwardedTo,
  Type,
  Dll,
  Machine,
  File,
  Error,
  Reason,
  ParseError,
};

// The export's fields in that order: "pe", "export", its ordinal, its name
// (null for an export by ordinal only), with --demangle the name demangled,
// its RVA (null for a forward), its forward's text (null for none), "code",
// "data" or null, the DLL name of the export directory, the machine, the
// file; the error fields only in the object of a file not read.
const FieldList& ExportFields();

constexpr std::string_view kPeFormatWord = "pe";
constexpr std::string_view kExportKind = "export";

// What one export's fields hold, as a mode hands them over.
struct ExportValues {
  std::uint32_t ordinal = 0;
  bool named = false;
  std::string_view name;
  bool forwarded = false;
  std::uint32_t rva = 0;
  std::string_view forwarder;
  std::string_view type;  // "code", "data", or empty for null
  std::string_view dll;
  std::string_view machine;
  DemangledField demangled;
};

// One export as an object or row of its own; `file` as the writer escaped it.
template <class Writer>
void WriteExport(Writer& out, std::string_view file, const ExportValues& values) {
  out.Begin(ExportFields());
  out.Word(ExportField::Format, kPeFormatWord);
  out.Word(ExportField::Kind, kExportKind);
  out.Number(ExportField::Ordinal, values.ordinal);
  if (values.named)
    out.Text(ExportField::ExportName, values.name);
  else
    out.Null(ExportField::ExportName);
  if (values.demangled.inForm) {
    if (values.demangled.found)
      out.Text(ExportField::Demangled, values.demangled.text);
    else
      out.Null(ExportField::Demangled);
  }
  if (values.forwarded) {
    out.Null(ExportField::Rva);
    out.Text(ExportField::ForwardedTo, values.forwarder);
  } else {
    out.Number(ExportField::Rva, values.rva);
    out.Null(ExportField::ForwardedTo);
  }
  if (values.type.empty())
    out.Null(ExportField::Type);
  else
    out.Word(ExportField::Type, values.type);
  out.Text(ExportField::Dll, values.dll);
  out.Word(ExportField::Machine, values.machine);
  out.EscapedPath(ExportField::File, file);
  out.Absent(ExportField::Error);
  out.Absent(ExportField::Reason);
  out.Absent(ExportField::ParseError);
  out.End();
}

// A file not read, in the listing's error object's fields: its file, kind
// "error", its error and reason (the reader's words, both), no parse error.
template <class Writer>
void WriteExportFailure(Writer& out, std::string_view file, std::string_view reason,
                        bool withDemangled) {
  const FieldList& fields = ExportFields();
  out.Begin(fields);
  out.Absent(ExportField::Format);
  out.Word(ExportField::Kind, kFailureKind);
  for (int field = static_cast<int>(ExportField::Ordinal);
       field < static_cast<int>(ExportField::File); ++field) {
    if (fields.InForm(field, withDemangled)) out.Absent(static_cast<ExportField>(field));
  }
  out.EscapedPath(ExportField::File, file);
  out.Text(ExportField::Error, reason);
  out.Text(ExportField::Reason, reason);
  out.Null(ExportField::ParseError);
  out.End();
}
