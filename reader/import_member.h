// One listed member as data for scripts: where it is, what kind of member it
// is, and the words and numbers its display line is made of, plus the name the
// Windows loader looks up for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import_line.h"

// IMPORT_OBJECT_HEADER's NameType for an import whose exported name is stored
// after the DLL name.
constexpr unsigned kNameTypeExportAs = 4;

enum class MemberKind { Import, Object };

// One member as the walk found it. The views point into the walk's own
// buffers and last for the call that hands the record over.
struct ListedMember {
  std::uint32_t index = 0;      // in the member table
  std::uint32_t offset = 0;     // file position of its 60-byte header
  ImportObjectHeader header;    // its first 20 data bytes, decoded
  std::string_view symbol;      // the import name field of the line
  std::string_view dll;         // the DLL field of the line
  std::string_view exportName;  // the name field after the DLL field, read for
                                // export-as imports only
  std::string_view line;        // the display line
};

// Receives one record per listed member, in member-table order, while the
// walk runs; what it received stays received whatever the result.
class ListedMemberSink {
 public:
  virtual void OnListedMember(const ListedMember& member) = 0;

 protected:
  ~ListedMemberSink() = default;
};

// A short import member's header starts with the signatures 0 and 0xffff and
// version 0. Anything else (an ordinary object, an anonymous object) is an object.
MemberKind KindOf(const ImportObjectHeader& header);

// The member's machine: an import or anonymous object header holds it at byte 6;
// an ordinary object's COFF file header at byte 0, where Sig1 stands.
std::uint16_t MachineOf(const ImportObjectHeader& header);

// "i386", "x86-64", "arm64", "arm64ec", "arm64x", "arm" (ARM Thumb-2), or
// "0x" and the number in lower-case hex for any other machine.
std::string MachineName(std::uint16_t machine);

// "code", "data", "const"; null for type 3, which has no name.
const char* TypeName(unsigned type);

// "ordinal", "name", "noprefix", "undecorate", "exportas"; null for 5 to 7.
const char* NameTypeName(unsigned nameType);

// The name the loader looks up, by the name type's rule: none for an import by
// ordinal (or of an unknown name type, or an object member); the symbol; the
// symbol without one leading '?', '@' or '_'; that, cut at its first '@'; the
// export-as name. False when there is none.
bool ImportNameOf(const ListedMember& member, std::string_view& importName);
