#include "import_line.h"

#include "byte_stream.h"
#include "little_endian.h"

namespace {

const char* const kTypeTags[4] = {"[code] ", "[data] ", "[const] ", "[???] "};
const char* const kNameTypeTags[8] = {
    "[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] ", "[???] ", "[???] ", "[???] ", "[???] ",
};

// "[%x] ": lower-case hex without leading zeros.
void AppendHexTag(std::uint16_t value, std::string& line) {
  char digits[4];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xf];
    value = static_cast<std::uint16_t>(value >> 4);
  } while (value != 0);
  line += '[';
  while (count > 0) line += digits[--count];
  line += "] ";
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

bool ReadNameField(ByteStream& file, std::string& field) {
  field.clear();
  return file.AppendUntilZero(field, kMaxNameChars);
}

void FormatImportLine(const ImportObjectHeader& header, const std::string& importName,
                      const std::string& dllName, std::string& line) {
  line.clear();
  line += kTypeTags[header.Type()];
  line += kNameTypeTags[header.NameType()];
  AppendHexTag(header.OrdinalOrHint, line);
  line += importName;
  line += " (";
  line += dllName;
  line += ')';
}
