#include "import_line.h"

#include <cstring>
#include <string_view>

#include "byte_stream.h"
#include "little_endian.h"

namespace {

constexpr std::string_view kTypeTags[4] = {"[code] ", "[data] ", "[const] ", "[???] "};
constexpr std::string_view kNameTypeTags[8] = {
    "[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] ", "[???] ", "[???] ", "[???] ", "[???] ",
};

// "[%x] ": lower-case hex without leading zeros. Returns its length.
std::size_t FormatHexTag(std::uint16_t value, char (&tag)[7]) {
  char digits[4];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xf];
    value = static_cast<std::uint16_t>(value >> 4);
  } while (value != 0);
  std::size_t size = 0;
  tag[size++] = '[';
  while (count > 0) tag[size++] = digits[--count];
  tag[size++] = ']';
  tag[size++] = ' ';
  return size;
}

char* Put(char* out, std::string_view piece) {
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

}  // namespace

ImportObjectHeader ImportObjectHeader::Decode(const unsigned char (&bytes)[kSize]) {
  ImportObjectHeader header;
  header.Sig1 = ReadLE16(bytes + 0);
  header.Sig2 = ReadLE16(bytes + 2);
  header.Version = ReadLE16(bytes + 4);
  header.Machine = ReadLE16(bytes + 6);
  header.TimeDateStamp = ReadLE32(bytes + 8);
  header.SizeOfData = ReadLE32(bytes + 12);
  header.OrdinalOrHint = ReadLE16(bytes + 16);
  header.TypeInfo = ReadLE16(bytes + 18);
  return header;
}

bool ReadNameField(CByteStream& file, std::string& field) {
  field.clear();
  return file.AppendUntilZero(field, kMaxNameChars);
}

void FormatImportLine(const ImportObjectHeader& header, const std::string& importName,
                      const std::string& dllName, std::string& line) {
  const std::string_view type = kTypeTags[header.Type()];
  const std::string_view nameType = kNameTypeTags[header.NameType()];
  char hex[7];
  const std::string_view hexTag(hex, FormatHexTag(header.OrdinalOrHint, hex));
  // Sized once and filled in place: this runs for every member of the library.
  line.resize(type.size() + nameType.size() + hexTag.size() + importName.size() + 2 +
              dllName.size() + 1);
  char* out = &line[0];
  out = Put(out, type);
  out = Put(out, nameType);
  out = Put(out, hexTag);
  out = Put(out, importName);
  out = Put(out, " (");
  out = Put(out, dllName);
  Put(out, ")");
}
