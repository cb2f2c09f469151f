#include "output/record_fields.h"

#include <vector>

namespace {

constexpr std::string_view kDelayImportKind = "delay-import";

std::vector<std::string_view> KindWords() {
  return {KindWord(MemberKind::Import), KindWord(MemberKind::Object), kDelayImportKind};
}

std::vector<std::string_view> FormatWords() {
  return {FormatWord(LibraryFormat::Microsoft), FormatWord(LibraryFormat::Gnu),
          FormatWord(LibraryFormat::Pe)};
}

std::vector<std::string_view> TypeWords() {
  std::vector<std::string_view> words;
  for (unsigned type = 0; type < coff::kImportTypeCount; ++type) words.push_back(TypeWord(type));
  return words;
}

std::vector<std::string_view> NameTypeWords() {
  std::vector<std::string_view> words;
  for (unsigned nameType = 0; nameType < coff::kNameTypeCount; ++nameType)
    words.push_back(NameTypeWord(nameType));
  return words;
}

}  // namespace

const FieldList& RecordFields() {
  using K = FieldKind;
  using P = Presence;
  // A member of a library (an import or an object member), a PE image's
  // import (of its import or delay-import table), and the object of a file
  // not read: that one has its file, kind, error, reason and parse
  // error, no other.
  static const FieldList kFields(
      "member",
      {
          {"file", K::Path, P::Always, P::Always},
          {"member", K::Number},
          {"offset", K::Number},
          {"kind", K::Word, P::Always, P::Always, kFailureKind, false, nullptr, KindWords},
          {"format", K::Word, P::Always, P::Absent, {}, false, nullptr, FormatWords},
          {"machine", K::Word},
          {"type", K::Word, P::Nullable, P::Absent, {}, false, nullptr, TypeWords},
          {"name_type", K::Word, P::Nullable, P::Absent, {}, false, nullptr, NameTypeWords},
          // Exactly one of the two for an import; an object member's hint is null.
          {"ordinal", K::Number, P::Optional},
          {"hint", K::Number, P::Either},
          {"symbol", K::Text, P::Nullable},
          {"import_name", K::Text, P::Nullable},
          {"demangled", K::Text, P::Nullable, P::Absent, {}, true},
          {"dll", K::Text, P::Nullable},
          {"line", K::Text},
          {"error", K::Text, P::Absent, P::Always},
          {"reason", K::Text, P::Optional, P::Always},
          {"parse_error", K::Number, P::Absent, P::Nullable},
      });
  return kFields;
}

std::string_view KindWord(MemberKind kind) {
  return kind == MemberKind::Import ? "import" : "object";
}

std::string_view KindWord(const ImportRecord& record) {
  const bool delayed = record.format == LibraryFormat::Pe && record.kind == MemberKind::Import &&
                       record.table == PeImportTable::DelayImport;
  return delayed ? kDelayImportKind : KindWord(record.kind);
}

std::string_view FormatWord(LibraryFormat format) {
  switch (format) {
    case LibraryFormat::Gnu:
      return "gnu";
    case LibraryFormat::Pe:
      return "pe";
    case LibraryFormat::Microsoft:
      break;
  }
  return "microsoft";
}

// The header's type has two bits and its name type three: every value has a
// word in these tables, the ones without a meaning their number.
std::string_view TypeWord(unsigned type) {
  static constexpr std::string_view kWords[coff::kImportTypeCount] = {"code", "data", "const",
                                                                      "0x3"};
  return kWords[type % coff::kImportTypeCount];
}

std::string_view NameTypeWord(unsigned nameType) {
  static constexpr std::string_view kWords[coff::kNameTypeCount] = {
      "ordinal", "name", "noprefix", "undecorate", "exportas", "0x5", "0x6", "0x7"};
  return kWords[nameType % coff::kNameTypeCount];
}
