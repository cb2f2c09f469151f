/*
 * Tells import members from objects by a header's signature words, puts words to machine, type and
 * name-type numbers, and derives the name the loader looks up. KindOf and MachineOf share one
 * signature test, but only KindOf also wants version 0, so an anonymous object still gives its
 * machine from the Machine field. ImportNameOf asks KindOf first and sets importName only when it
 * returns true.
 */
#include "import_member.h"

namespace {

constexpr std::uint16_t kImportSig2 = 0xffff;

bool HasImportSignature(const ImportObjectHeader& header) {
  return header.Sig1 == 0 && header.Sig2 == kImportSig2;
}

}  // namespace

MemberKind KindOf(const ImportObjectHeader& header) {
  return HasImportSignature(header) && header.Version == 0 ? MemberKind::Import
                                                           : MemberKind::Object;
}

std::uint16_t MachineOf(const ImportObjectHeader& header) {
  return HasImportSignature(header) ? header.Machine : header.Sig1;
}

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case 0x14c:
      return "i386";
    case 0x8664:
      return "x86-64";
    case 0xaa64:
      return "arm64";
    case 0xa641:
      return "arm64ec";
    case 0xa64e:
      return "arm64x";
    case 0x1c4:
      return "arm";
  }
  std::string name = "0x";
  bool digits = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (machine >> shift) & 0xfu;
    // Zeros are skipped until the first other digit, but the last digit is written in any case:
    // 0x01c0 gives 0x1c0 and 0 gives 0x0.
    if (digit == 0 && !digits && shift > 0) continue;
    digits = true;
    name += "0123456789abcdef"[digit];
  }
  return name;
}

const char* TypeName(unsigned type) {
  static const char* const kNames[] = {"code", "data", "const"};
  return type < 3 ? kNames[type] : nullptr;
}

const char* NameTypeName(unsigned nameType) {
  static const char* const kNames[] = {"ordinal", "name", "noprefix", "undecorate", "exportas"};
  return nameType < 5 ? kNames[nameType] : nullptr;
}

bool ImportNameOf(const ListedMember& member, std::string_view& importName) {
  if (KindOf(member.header) != MemberKind::Import) return false;
  std::string_view name = member.symbol;
  switch (member.header.NameType()) {
    case 1:  // name
      break;
    case 2:  // noprefix
    case 3:  // undecorate
      if (!name.empty() && (name[0] == '?' || name[0] == '@' || name[0] == '_'))
        name.remove_prefix(1);
      // Without an '@' find returns npos and the whole name stays.
      if (member.header.NameType() == 3) name = name.substr(0, name.find('@'));
      break;
    case kNameTypeExportAs:
      name = member.exportName;
      break;
    default:  // by ordinal, or a name type with no rule
      return false;
  }
  importName = name;
  return true;
}
