#include "coff_format.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "little_endian.h"

namespace coff {

std::int32_t ParseSizeField(const unsigned char* field, std::int64_t* arSize) {
  if (arSize) {
    std::size_t digits = 0;
    std::int64_t value = 0;
    for (; digits < kSizeFieldChars && field[digits] >= '0' && field[digits] <= '9'; ++digits)
      value = value * 10 + (field[digits] - '0');
    std::size_t blanks = digits;
    while (blanks < kSizeFieldChars && field[blanks] == ' ') ++blanks;
    *arSize = digits > 0 && blanks == kSizeFieldChars ? value : -1;
  }
  std::size_t i = 0;
  while (i < kSizeFieldChars && field[i] != '\0' && std::strchr(" \t\n\v\f\r", field[i])) ++i;
  bool negative = false;
  if (i < kSizeFieldChars && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;  // ten digits at most: no overflow in 64 bits
  while (i < kSizeFieldChars && field[i] >= '0' && field[i] <= '9')
    value = value * 10 + (field[i++] - '0');
  if (negative) value = -value;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value > kMax ? kMax : value < kMin ? kMin : value);
}

bool IsLinkerMemberName(const unsigned char* header) {
  if (header[0] != '/') return false;
  for (std::size_t i = 1; i < kMemberNameChars; ++i)
    if (header[i] != ' ') return false;
  return true;
}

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

std::string MachineName(std::uint16_t machine) {
  static const struct {
    std::uint16_t machine;
    const char* name;
  } kNames[] = {
      {kMachineI386, "i386"},       {kMachineAmd64, "x86-64"},  {kMachineArm64, "arm64"},
      {kMachineArm64ec, "arm64ec"}, {kMachineArm64x, "arm64x"}, {kMachineArmNt, "arm"},
  };
  for (const auto& known : kNames)
    if (known.machine == machine) return known.name;
  char hex[8] = {'0', 'x'};
  const auto end = std::to_chars(hex + 2, hex + sizeof hex, machine, 16).ptr;
  return std::string(hex, end);
}

}  // namespace coff
