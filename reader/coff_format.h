// The vocabulary of the formats quenlark reads, named once: the archive and its
// member headers, the linker members of both kinds of library (the Microsoft
// one and the one GNU ar writes), IMPORT_OBJECT_HEADER and its packed fields,
// the machines and their pointer sizes, COFF objects and the long import form
// made of them, and the Microsoft walk's numbered parse errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace coff {

// The archive: "!<arch>\n", then members, each a 60-byte header of blank-padded
// ASCII fields and its data, starting on an even position.
constexpr char kArchiveMagic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
constexpr std::size_t kMemberHeaderSize = 60;
constexpr std::size_t kMemberNameChars = 16;  // Name, at offset 0
constexpr std::size_t kSizeFieldOffset = 48;  // Size, in decimal
constexpr std::size_t kSizeFieldChars = 10;
constexpr std::size_t kHeaderEndOffset = 58;  // End: "`\n"
constexpr char kMemberHeaderEnd[2] = {'`', '\n'};
constexpr std::size_t kMemberTableEntrySize = 4;  // second linker member offsets
constexpr std::size_t kSymbolIndexEntrySize = 2;  // second linker member indices

// The Size field read the way the C runtime's strtol reads its ten characters:
// white space, one sign, digits; beyond 32 bits it saturates. This is the
// dialog's reading.
std::int32_t ParseSizeField(const unsigned char* field);
// The Size field read as an archive tool reads it: decimal digits, then blanks
// to the end of the field. None for anything else.
std::optional<std::uint64_t> ArSize(const unsigned char* field);

// A name that is "/" and a decimal number, and nothing else: a member's long
// name (the number is its offset in the "//" member) or a COFF section's long
// name (its offset in the string table). None for any other name.
std::optional<std::uint64_t> SlashNumber(std::string_view name);

// A linker member is named "/" and blanks: a Microsoft-format library starts
// with two of them, an archive GNU ar writes with one (then "//", its long names).
bool IsLinkerMemberName(const unsigned char* header);

// GNU ar: a "/" member (the symbol map: a big-endian count, as many big-endian
// member positions, then as many zero-ended names), a "//" member (long names,
// each ended by "/\n", named by members as "/N" with N its offset there).
// Member names other than those end in '/'.
constexpr std::string_view kSymbolMapName = "/";
constexpr std::string_view kSymbolMap64Name = "/SYM64/";
constexpr std::string_view kLongNamesName = "//";
constexpr std::size_t kSymbolMapEntrySize = 4;
constexpr std::size_t kSymbolMap64EntrySize = 8;  // the same, in /SYM64/
constexpr char kMemberNameEnd = '/';
constexpr std::string_view kLongNameEnd = "/\n";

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
// Its SizeOfData bytes of names follow: the symbol, the DLL, and for an
// export-as import the name exported, each ended by a zero byte.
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
// The machine MachineName spells `name` for; false for any other text.
bool MachineOfName(std::string_view name, std::uint16_t& machine);

// The bytes of a pointer-sized slot of the import lookup and address tables:
// 4 or 8; 0 for a machine whose objects are not read as imports.
std::size_t PointerSize(std::uint16_t machine);

// COFF objects: IMAGE_FILE_HEADER, IMAGE_SECTION_HEADER, IMAGE_SYMBOL,
// IMAGE_RELOCATION, and where their fields stand.
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kRelocationSize = 10;
constexpr std::size_t kShortNameChars = 8;
constexpr std::size_t kStringTableSizeField = 4;
constexpr std::uint8_t kClassExternal = 2;  // IMAGE_SYM_CLASS_EXTERNAL
namespace file_header {
constexpr std::size_t kMachine = 0;
constexpr std::size_t kSectionCount = 2;
constexpr std::size_t kSymbolTable = 8;
constexpr std::size_t kSymbolCount = 12;
constexpr std::size_t kOptionalHeaderSize = 16;
}  // namespace file_header
namespace section_header {
constexpr std::size_t kDataSize = 16;
constexpr std::size_t kDataOffset = 20;
constexpr std::size_t kRelocationOffset = 24;
constexpr std::size_t kRelocationCount = 32;
}  // namespace section_header
namespace symbol_record {
constexpr std::size_t kLongNameOffset = 4;  // after 4 zero bytes
constexpr std::size_t kValue = 8;
constexpr std::size_t kSection = 12;
constexpr std::size_t kStorageClass = 16;
constexpr std::size_t kAuxiliaryCount = 17;
}  // namespace symbol_record
namespace relocation_record {
constexpr std::size_t kOffset = 0;
constexpr std::size_t kSymbol = 4;
}  // namespace relocation_record

// The long import form (binutils dlltool, winebuild, GNU ld --out-implib): a
// head object whose .idata$2 holds the import descriptor, a tail object whose
// .idata$7 holds the DLL's name, and one object per import whose .idata$4 and
// .idata$5 slots point at its hint/name entry in .idata$6 (or hold its
// ordinal), tied to the head through a relocation in its own .idata$7.
constexpr std::string_view kImportDescriptorSection = ".idata$2";
constexpr std::string_view kLookupTableSection = ".idata$4";
constexpr std::string_view kAddressTableSection = ".idata$5";
constexpr std::string_view kHintNameSection = ".idata$6";
constexpr std::string_view kDllNameSection = ".idata$7";
constexpr std::string_view kTextSection = ".text";
constexpr std::string_view kImportSymbolPrefix = "__imp_";
// ARM64EC's import symbol of the x64 side of a function.
constexpr std::string_view kAuxImportSymbolPrefix = "__imp_aux_";
// ARM64EC's mangling of a code symbol: "#" before a C name, "$$h" in a C++ one.
constexpr char kArm64ecCPrefix = '#';
constexpr std::string_view kArm64ecCppTag = "$$h";

// IMAGE_IMPORT_DESCRIPTOR: 20 bytes, with a relocation at each of its three
// pointers the head fills.
namespace import_descriptor {
constexpr std::size_t kSize = 20;
constexpr std::uint32_t kLookupTable = 0;
constexpr std::uint32_t kDllName = 12;
constexpr std::uint32_t kAddressTable = 16;
}  // namespace import_descriptor
// A hint/name entry: the 2-byte hint, then the zero-ended name.
constexpr std::size_t kHintSize = 2;
// A slot whose top bit is set imports by ordinal, in its low 16 bits.
constexpr std::uint64_t kOrdinalMask = 0xffff;

// Why the Microsoft-format walk stops: the dialog shows each as "Problem with
// parsing the lib file (N)" with its number. The message and reason tables are
// indexed by these, each with as many rows.
enum ParseError : int {
  kParseShortSignature = 1,    // shorter than the 8-byte signature
  kParseNoSignature,           // no "!<arch>\n"
  kParseFirstHeaderCut,        // the first linker member's header
  kParseFirstSizeBeforeStart,  // its size moves before the start of the file
  kParseSecondHeaderCut,       // the second linker member's header
  kParseMemberCountCut,
  kParseOffsetTableCut,
  kParseSymbolCountCut,
  kParseIndexTableCut,
  kParseOffsetTooLarge,   // a member offset of 2^31 or more
  kParseMemberHeaderCut,  // a listed member's header
  kParseImportHeaderCut,  // its 20-byte import header
};
constexpr int kParseErrorCount = kParseImportHeaderCut;
// From this one on, a parse error is about one member of the member table.
constexpr ParseError kFirstMemberParseError = kParseOffsetTooLarge;

}  // namespace coff
