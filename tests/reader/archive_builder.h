// Writes import-library archives from named fields, so that a test of a damaged
// library changes exactly one named thing of an otherwise sound archive.
//
//   ArchiveBuilder archive;
//   archive.members.push_back(ImportMember(ShortImport{}));   // OpenWidget (widgets.dll)
//   archive.members.push_back(ObjectMember(std::string(40, 'x')));
//   archive.memberCount = 1000;                 // one field changed, the rest sound
//   CTempFile file(archive.Build());
//   CImportLibReader::Load(file.Path(), sink);
//
// The file, in order (every unset optional is computed from the rest):
//   signature | firstHeader | firstData | pad | secondHeader | second linker data | pad |
//   for each member: its header | its data | pad
// where the second linker data is
//   memberCount (LE32) | offsets (LE32 each) | symbolCount (LE32) | symbolIndices (LE16 each) |
//   secondTail
// and a pad is one padByte written wherever the position is odd (if padToEven).
// The whole is then cut to truncateAt bytes, if set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fields of one 60-byte archive member header. Each field is written as its
// bytes followed by blanks up to the field's width; longer text is cut to it.
struct MemberHeaderFields {
  std::string name = "/";           // 16 bytes at 0
  std::string date = "0";           // 12 bytes at 16
  std::string userId;               // 6 bytes at 28
  std::string groupId;              // 6 bytes at 34
  std::string mode = "0";           // 8 bytes at 40
  std::optional<std::string> size;  // 10 bytes at 48; unset: the data's size in decimal
  std::string endHeader = "`\n";    // 2 bytes at 58

  static constexpr std::size_t kSize = 60;

  // The 60 header bytes for a member whose data is `dataSize` bytes long.
  std::string Bytes(std::size_t dataSize) const;
};

// A short import member's data: the 20-byte IMPORT_OBJECT_HEADER and its two names.
// The defaults describe "[code] [name] [0] OpenWidget (widgets.dll)" for x86.
struct ShortImport {
  std::uint16_t sig1 = 0;  // IMAGE_FILE_MACHINE_UNKNOWN
  std::uint16_t sig2 = 0xffff;
  std::uint16_t version = 0;
  std::uint16_t machine = 0x14c;  // i386
  std::uint32_t timeDateStamp = 0;
  std::optional<std::uint32_t> sizeOfData;  // unset: the bytes of both names
  std::uint16_t ordinalOrHint = 0;
  unsigned type = 0;      // bits 0-1 of the word at 18
  unsigned nameType = 1;  // bits 2-4
  unsigned reserved = 0;  // bits 5-15

  std::string importName = "OpenWidget";  // raw bytes; may hold any byte value
  bool importNameEnds = true;             // write its zero byte
  std::string dllName = "widgets.dll";
  bool dllNameEnds = true;

  static constexpr std::size_t kHeaderSize = 20;

  std::string HeaderBytes() const;  // the 20 header bytes
  std::string Bytes() const;        // header, import name, DLL name
};

struct ArchiveMember {
  MemberHeaderFields header;
  std::string data;  // everything after the 60-byte header
};

// A member holding a short import.
ArchiveMember ImportMember(const ShortImport& import);
// A member holding arbitrary bytes (an ordinary object, or a piece of one).
ArchiveMember ObjectMember(const std::string& data);

// Where the parts of a built archive begin (before any truncation).
struct ArchiveLayout {
  std::size_t firstHeader = 0;
  std::size_t secondHeader = 0;
  std::size_t memberCount = 0;  // the second linker member's count field
  std::size_t offsets = 0;      // its first offset
  std::size_t symbolCount = 0;
  std::size_t symbolIndices = 0;
  std::vector<std::size_t> members;  // each member's 60-byte header
  std::size_t size = 0;              // the whole archive, untruncated

  // The first byte of member i's data, i.e. just after its header.
  std::size_t MemberData(std::size_t i) const { return members.at(i) + MemberHeaderFields::kSize; }
  // The first byte of member i's import name, for a short import member.
  std::size_t ImportName(std::size_t i) const { return MemberData(i) + ShortImport::kHeaderSize; }
};

struct ArchiveBuilder {
  std::string signature = "!<arch>\n";

  MemberHeaderFields firstHeader;
  std::string firstData = std::string(4, '\0');  // a first linker member with no symbols

  MemberHeaderFields secondHeader;
  std::optional<std::uint32_t> memberCount;  // unset: the number of offsets written
  // Unset: the position of every member's header, in order. Set: written as given
  // (and as many as given), whatever the members are.
  std::optional<std::vector<std::uint32_t>> offsets;
  std::optional<std::uint32_t> symbolCount;  // unset: symbolIndices.size()
  std::vector<std::uint16_t> symbolIndices;
  std::string secondTail;  // written after the index table (a string table, say)

  std::vector<ArchiveMember> members;

  bool padToEven = true;  // pad each member's data to an even position
  char padByte = '\n';
  std::optional<std::size_t> truncateAt;  // keep only this many bytes of the file

  std::string Build() const;
  ArchiveLayout Layout() const;

 private:
  std::string BuildWith(ArchiveLayout& layout) const;
};

// A file holding the given bytes, in the system's temporary folder, removed
// when the object goes. Path() is 8-bit text, as the reader takes it.
class CTempFile {
 public:
  explicit CTempFile(const std::string& bytes);
  ~CTempFile();
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

// A fresh, empty folder in the system's temporary folder, removed with its
// contents when the object goes.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};
