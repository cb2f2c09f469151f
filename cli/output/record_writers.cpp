#include "record_writers.h"

#include <charconv>

const char* KindWord(MemberKind kind) {
  return kind == MemberKind::Import ? "import" : "object";
}

const char* FormatWord(LibraryFormat format) {
  return format == LibraryFormat::Gnu ? "gnu" : "microsoft";
}

namespace {

std::string Hex(unsigned value) {
  char digits[16] = {'0', 'x'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

}  // namespace

std::string TypeWord(unsigned type) {
  static const char* const kWords[] = {"code", "data", "const"};
  return type < std::size(kWords) ? kWords[type] : Hex(type);
}

std::string NameTypeWord(unsigned nameType) {
  static const char* const kWords[] = {"ordinal", "name", "noprefix", "undecorate", "exportas"};
  return nameType < std::size(kWords) ? kWords[nameType] : Hex(nameType);
}

std::string CTsvWriter::Header() {
  std::string header;
  for (int field = 0; field < kFieldCount; ++field) {
    if (field > 0) header += '\t';
    header += FieldName(static_cast<Field>(field));
  }
  return header + '\n';
}
