// The vocabulary of the COFF archive and short import formats, named once: the
// archive layout, IMPORT_OBJECT_HEADER and its packed fields, the machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace coff {

// The archive: "!<arch>\n", then members, each a 60-byte header of blank-padded
// ASCII fields and its data, starting on an even position.
constexpr char kArchiveMagic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
constexpr std::size_t kMemberHeaderSize = 60;
constexpr std::size_t kMemberNameChars = 16;  // Name, at offset 0
constexpr std::size_t kSizeFieldOffset = 48;  // Size, in decimal
constexpr std::size_t kSizeFieldChars = 10;
constexpr std::size_t kMemberTableEntrySize = 4;  // second linker member offsets
constexpr std::size_t kSymbolIndexEntrySize = 2;  // second linker member indices

// The Size field read the way the C runtime's strtol reads its ten characters:
// white space, one sign, digits; beyond 32 bits it saturates. `arSize`, where
// given, gets the field as ar writes it: digits, then blanks to the field's
// end; -1 for anything else (" 12", "+12", "12 3").
std::int32_t ParseSizeField(const unsigned char* field, std::int64_t* arSize = nullptr);

// A linker member is named "/" and blanks: a Microsoft-format library starts
// with two of them, an archive GNU ar writes with one (then "//", its long names).
bool IsLinkerMemberName(const unsigned char* header);

// IMPORT_OBJECT_HEADER's import type (bits 0-1 of its type word).
enum ImportType : unsigned {
  kImportCode = 0,
  kImportData = 1,
  kImportConst = 2,
};
constexpr unsigned kImportTypeCount = 4;  // 3 has no meaning

// Its name type (bits 2-4): how the loader finds the import.
enum ImportNameType : unsigned {
  kNameOrdinal = 0,     // by number
  kName = 1,            // by the symbol itself
  kNameNoPrefix = 2,    // the symbol without a leading '?', '@' or '_'
  kNameUndecorate = 3,  // that, cut at the first '@'
  kNameExportAs = 4,    // by the name stored after the DLL name
};
constexpr unsigned kNameTypeCount = 8;  // 5 to 7 have no meaning

// IMPORT_OBJECT_HEADER, decoded field by field from its 20 little-endian bytes.
struct ImportObjectHeader {
  static constexpr std::size_t kSize = 20;
  static constexpr std::uint16_t kSig2 = 0xffff;  // Sig1 is 0 (IMAGE_FILE_MACHINE_UNKNOWN)

  std::uint16_t Sig1 = 0;
  std::uint16_t Sig2 = 0;
  std::uint16_t Version = 0;
  std::uint16_t Machine = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint32_t SizeOfData = 0;
  std::uint16_t OrdinalOrHint = 0;
  std::uint16_t TypeInfo = 0;

  unsigned Type() const { return TypeInfo & 3u; }
  unsigned NameType() const { return (TypeInfo >> 2) & 7u; }
  // Signatures 0 and 0xffff: an import or an anonymous object. Only version 0
  // is a short import; anything else is an object whose machine is in Sig1.
  bool HasImportSignature() const { return Sig1 == 0 && Sig2 == kSig2; }
  bool IsShortImport() const { return HasImportSignature() && Version == 0; }
  std::uint16_t MachineNumber() const { return HasImportSignature() ? Machine : Sig1; }

  static ImportObjectHeader Decode(const unsigned char (&bytes)[kSize]);
};

// IMAGE_FILE_MACHINE_*.
enum Machine : std::uint16_t {
  kMachineI386 = 0x14c,
  kMachineArmNt = 0x1c4,  // ARM Thumb-2
  kMachineAmd64 = 0x8664,
  kMachineArm64 = 0xaa64,
  kMachineArm64ec = 0xa641,
  kMachineArm64x = 0xa64e,
};

// "i386", "x86-64", "arm64", "arm64ec", "arm64x", "arm", or "0x" and the number
// in lower-case hex for any other machine.
std::string MachineName(std::uint16_t machine);

}  // namespace coff
