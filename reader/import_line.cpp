#include "import_line.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "byte_stream.h"

namespace {

constexpr std::string_view kTypeTags[coff::kImportTypeCount] = {"[code] ", "[data] ", "[const] ",
                                                                "[???] "};
constexpr std::string_view kNameTypeTags[coff::kNameTypeCount] = {
    "[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] ", "[???] ", "[???] ", "[???] ", "[???] ",
};

// A PE image's record shows its table where a library's shows the import type.
constexpr std::string_view kTableTags[] = {"[import] ", "[delay] "};

std::string_view FirstTag(const ImportRecord& record) {
  if (record.format == LibraryFormat::Pe)
    return kTableTags[record.table == PeImportTable::DelayImport ? 1 : 0];
  return kTypeTags[record.type % coff::kImportTypeCount];
}

char* Put(char* out, std::string_view piece) {
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

}  // namespace

bool ReadNameField(CByteStream& file, std::string& field) {
  field.clear();
  return file.AppendUntilZero(field, kMaxNameChars);
}

void AppendImportLine(const ImportRecord& record, std::string& out) {
  AppendImportLineNamed(record, record.symbol.substr(0, kMaxNameChars), out);
}

void AppendImportLineNamed(const ImportRecord& record, std::string_view name, std::string& out) {
  const std::string_view dll = record.dll.substr(0, kMaxNameChars);
  const std::string_view type = FirstTag(record);
  const std::string_view nameType = kNameTypeTags[record.nameType % coff::kNameTypeCount];
  // "[%x] ": lower-case hex without leading zeros.
  char hex[8] = {'['};
  char* hexEnd = std::to_chars(hex + 1, hex + 5, record.ordinalOrHint, 16).ptr;
  *hexEnd++ = ']';
  *hexEnd++ = ' ';
  const std::string_view hexTag(hex, static_cast<std::size_t>(hexEnd - hex));
  // The tags are short and of known size, so they are copied in place; the
  // names go through the runtime's copy, which the many short names want.
  const std::size_t at = out.size();
  out.resize(at + type.size() + nameType.size() + hexTag.size());
  char* tags = &out[at];
  tags = Put(tags, type);
  tags = Put(tags, nameType);
  Put(tags, hexTag);
  out.append(name).append(" (").append(dll) += ')';
}

void FormatImportLine(const ImportRecord& record, std::string& line) {
  line.clear();  // keeps its capacity from member to member
  AppendImportLine(record, line);
}
