// One short import member's header and names, decoded into its display line:
//   [code] [name] [1a] OpenWidget (widgets.dll)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CByteStream;

// The most bytes one name field takes from the file.
constexpr std::size_t kMaxNameChars = 500;
// "[const] " + "[undecorate] " + "[ffff] " + name + " (" + dll + ")".
constexpr std::size_t kMaxLineChars = 8 + 13 + 7 + kMaxNameChars + 2 + kMaxNameChars + 1;

// IMPORT_OBJECT_HEADER, decoded field by field from its 20 little-endian bytes.
struct ImportObjectHeader {
  static constexpr std::size_t kSize = 20;

  std::uint16_t Sig1 = 0;
  std::uint16_t Sig2 = 0;
  std::uint16_t Version = 0;
  std::uint16_t Machine = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint32_t SizeOfData = 0;
  std::uint16_t OrdinalOrHint = 0;
  std::uint16_t TypeInfo = 0;  // Type in bits 0-1, NameType in bits 2-4

  unsigned Type() const { return TypeInfo & 3u; }
  unsigned NameType() const { return (TypeInfo >> 2) & 7u; }

  static ImportObjectHeader Decode(const unsigned char (&bytes)[kSize]);
};

// Reads one name field from the stream's position: bytes up to a zero byte
// (consumed, not kept), at most kMaxNameChars of them, or up to the end of the
// file. Returns true when a zero byte ended the field.
bool ReadNameField(CByteStream& file, std::string& field);

// Builds the display line into `line` (its old contents are replaced).
void FormatImportLine(const ImportObjectHeader& header, const std::string& importName,
                      const std::string& dllName, std::string& line);
