#include "record_writers.h"

const char* KindWord(MemberKind kind) {
  return kind == MemberKind::Import ? "import" : "object";
}

const char* FormatWord(LibraryFormat format) {
  return format == LibraryFormat::Gnu ? "gnu" : "microsoft";
}

const char* TypeWord(unsigned type) {
  static const char* const kWords[] = {"code", "data", "const"};
  return type < std::size(kWords) ? kWords[type] : nullptr;
}

const char* NameTypeWord(unsigned nameType) {
  static const char* const kWords[] = {"ordinal", "name", "noprefix", "undecorate", "exportas"};
  return nameType < std::size(kWords) ? kWords[nameType] : nullptr;
}

std::string CTsvWriter::Header() {
  std::string header;
  for (int field = 0; field < kFieldCount; ++field) {
    if (field > 0) header += '\t';
    header += FieldName(static_cast<Field>(field));
  }
  return header + '\n';
}
