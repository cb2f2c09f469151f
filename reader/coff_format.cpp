#include "coff_format.h"

#include <charconv>
#include <limits>

#include "little_endian.h"

namespace coff {

std::int32_t ParseSizeField(const unsigned char* field) {
  std::size_t i = 0;
  // strtol's white space: blank, \t, \n, \v, \f, \r.
  while (i < kSizeFieldChars && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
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

std::optional<std::uint64_t> ArSize(const unsigned char* field) {
  std::size_t i = 0;
  std::uint64_t size = 0;  // ten digits at most: no overflow in 64 bits
  while (i < kSizeFieldChars && field[i] >= '0' && field[i] <= '9')
    size = size * 10 + static_cast<std::uint64_t>(field[i++] - '0');
  if (i == 0) return std::nullopt;
  while (i < kSizeFieldChars && field[i] == ' ') ++i;
  if (i < kSizeFieldChars) return std::nullopt;
  return size;
}

std::optional<std::uint64_t> SlashNumber(std::string_view name) {
  if (name.size() < 2 || name[0] != '/') return std::nullopt;
  std::uint64_t number = 0;
  for (const char digit : name.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // A name holds at most 15 digits: no overflow in 64 bits.
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return number;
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

std::size_t PointerSize(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386:
    case kMachineArmNt:
      return 4;
    case kMachineAmd64:
    case kMachineArm64:
    case kMachineArm64ec:
    case kMachineArm64x:
      return 8;
    default:
      return 0;
  }
}

namespace {

const struct {
  std::uint16_t machine;
  const char* name;
} kMachineNames[] = {
    {kMachineI386, "i386"},       {kMachineAmd64, "x86-64"},  {kMachineArm64, "arm64"},
    {kMachineArm64ec, "arm64ec"}, {kMachineArm64x, "arm64x"}, {kMachineArmNt, "arm"},
};

}  // namespace

std::string MachineName(std::uint16_t machine) {
  for (const auto& known : kMachineNames)
    if (known.machine == machine) return known.name;
  char hex[8] = {'0', 'x'};
  const auto end = std::to_chars(hex + 2, hex + sizeof hex, machine, 16).ptr;
  return std::string(hex, end);
}

bool MachineOfName(std::string_view name, std::uint16_t& machine) {
  for (const auto& known : kMachineNames) {
    if (known.name != name) continue;
    machine = known.machine;
    return true;
  }
  if (name.size() < 3 || name.substr(0, 2) != "0x") return false;
  std::uint16_t value = 0;
  const char* end = name.data() + name.size();
  const auto parsed = std::from_chars(name.data() + 2, end, value, 16);
  if (parsed.ec != std::errc() || parsed.ptr != end) return false;
  // Only the spelling MachineName gives: no leading zeros, no capitals.
  if (MachineName(value) != name) return false;
  machine = value;
  return true;
}

}  // namespace coff
