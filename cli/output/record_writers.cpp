#include "output/record_writers.h"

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

std::string CTsvWriter::Header(std::string_view prefix, bool withDemangled) {
  std::string header;
  for (int field = 0; field < kFieldCount; ++field) {
    if (!FieldInForm(static_cast<Field>(field), withDemangled)) continue;
    if (!header.empty()) header += '\t';
    header += prefix;
    header += FieldName(static_cast<Field>(field));
  }
  return header + '\n';
}
