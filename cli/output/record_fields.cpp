#include "output/record_fields.h"

const FieldList& RecordFields() {
  using K = FieldKind;
  using P = Presence;
  // A member of a library, or the object of a file not read (kind "error"):
  // that one has its file, kind, error, reason and parse error, no other.
  static const FieldList kFields("member", {
                                               {"file", K::Path},
                                               {"member", K::Number, P::Optional},
                                               {"offset", K::Number, P::Optional},
                                               {"kind", K::Word},
                                               {"format", K::Word, P::Optional},
                                               {"machine", K::Word, P::Optional},
                                               {"type", K::Word, P::Either},
                                               {"name_type", K::Word, P::Either},
                                               {"ordinal", K::Number, P::Optional},
                                               {"hint", K::Number, P::Either},
                                               {"symbol", K::Text, P::Either},
                                               {"import_name", K::Text, P::Either},
                                               {"demangled", K::Text, P::Either, true},
                                               {"dll", K::Text, P::Either},
                                               {"line", K::Text, P::Optional},
                                               {"error", K::Text, P::Optional},
                                               {"reason", K::Text, P::Optional},
                                               {"parse_error", K::Number, P::Either},
                                           });
  return kFields;
}

std::string_view KindWord(MemberKind kind) {
  return kind == MemberKind::Import ? "import" : "object";
}

std::string_view FormatWord(LibraryFormat format) {
  return format == LibraryFormat::Gnu ? "gnu" : "microsoft";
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
