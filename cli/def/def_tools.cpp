#include "def/def_tools.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "coff_format.h"

namespace {

struct MachineTools {
  std::uint16_t machine;
  const char* dlltool;  // -m
  const char* lib;      // /machine:
};

constexpr MachineTools kMachines[] = {
    {coff::kMachineI386, "i386", "x86"},           {coff::kMachineAmd64, "i386:x86-64", "x64"},
    {coff::kMachineArmNt, "arm", "arm"},           {coff::kMachineArm64, "arm64", "arm64"},
    {coff::kMachineArm64ec, "arm64ec", "arm64ec"},
};

const MachineTools* ToolsFor(std::uint16_t machine) {
  for (const MachineTools& tools : kMachines)
    if (tools.machine == machine) return &tools;
  return nullptr;
}

// The i386 ways to run the tools, in the order they are tried: the plain
// commands first, whose .def names read as the DLL's export names.
struct I386Way {
  bool lib, killAt, noUnderscore;
};
constexpr I386Way kI386Ways[] = {
    {false, false, false},  // llvm-dlltool
    {false, true, false},   // llvm-dlltool -k
    {true, false, false},   // llvm-lib
    {false, false, true},   // llvm-dlltool --no-leading-underscore
    {false, true, true},    // llvm-dlltool -k --no-leading-underscore
};

// The i386 way numbered `way`; null for the other machines, which have one.
const I386Way* WayOf(const DefFile& file, std::size_t way) {
  return file.machine == coff::kMachineI386 ? &kI386Ways[way] : nullptr;
}

bool StartsWith(std::string_view text, char c) {
  return !text.empty() && text.front() == c;
}

bool HasAtAfterFirst(std::string_view text) {
  return text.size() > 1 && text.find('@', 1) != std::string_view::npos;
}

// The name an i386 .def line is written with so that the tool makes `symbol`
// of it: llvm-dlltool puts '_' before every name not starting with '?' or '@'
// (unless told not to); llvm-lib before every name with no '@' that does not
// start with '?'.
bool I386EntryName(std::string_view symbol, const I386Way& way, std::string& name) {
  if (way.noUnderscore) {
    name = symbol;
    return true;
  }
  const bool keptAsWritten = StartsWith(symbol, '?') || StartsWith(symbol, '@') ||
                             (way.lib && symbol.find('@') != std::string_view::npos);
  if (keptAsWritten) {
    name = symbol;
    return true;
  }
  // Written without its '_', which must not then start a name kept as written.
  if (!StartsWith(symbol, '_') || StartsWith(symbol.substr(1), '?') ||
      StartsWith(symbol.substr(1), '@')) {
    return false;
  }
  name = symbol.substr(1);
  return true;
}

// The name type the tool gives an i386 import by name of `symbol`.
unsigned I386NameType(std::string_view symbol, const I386Way& way) {
  if (way.lib) {
    const bool asWritten = StartsWith(symbol, '?') || StartsWith(symbol, '@') ||
                           symbol.find('@') != std::string_view::npos;
    return asWritten ? coff::kName : coff::kNameNoPrefix;
  }
  if (StartsWith(symbol, '?')) return coff::kName;
  if (way.killAt && HasAtAfterFirst(symbol)) return coff::kNameUndecorate;
  return StartsWith(symbol, '_') ? coff::kNameNoPrefix : coff::kName;
}

bool I386Entry(const DefImport& import, const I386Way& way, DefEntry& entry) {
  if (!I386EntryName(import.symbol, way, entry.name)) return false;
  if (import.nameType == coff::kNameExportAs) {
    entry.exportAs = import.exportName;
    return true;
  }
  return import.nameType == coff::kNameOrdinal ||
         I386NameType(import.symbol, way) == import.nameType;
}

// ARM64EC code symbols are mangled: "#name" for C, "$$h" inside a C++ name.
// llvm-dlltool keeps a name that is mangled already and exports it as the
// name unmangled; any other it mangles and exports as written.
bool IsArm64ecMangled(std::string_view symbol) {
  return StartsWith(symbol, coff::kArm64ecCPrefix) ||
         (StartsWith(symbol, '?') && symbol.find(coff::kArm64ecCppTag) != std::string_view::npos);
}

std::string Arm64ecUnmangled(std::string_view symbol) {
  if (StartsWith(symbol, coff::kArm64ecCPrefix)) return std::string(symbol.substr(1));
  std::string name(symbol);
  name.erase(name.find(coff::kArm64ecCppTag), coff::kArm64ecCppTag.size());
  return name;
}

bool Arm64ecEntry(const DefImport& import, DefEntry& entry) {
  if (import.type != coff::kImportCode) {  // data and constants are not mangled
    entry.name = import.symbol;
    if (import.nameType == coff::kNameExportAs) entry.exportAs = import.exportName;
    return import.nameType != coff::kNameNoPrefix && import.nameType != coff::kNameUndecorate;
  }
  if (import.nameType != coff::kNameOrdinal && import.nameType != coff::kNameExportAs) return false;
  if (!IsArm64ecMangled(import.symbol)) return false;
  const std::string plain = Arm64ecUnmangled(import.symbol);
  // The plain C name where it says the same: "#name" from "name".
  const bool plainC = StartsWith(import.symbol, coff::kArm64ecCPrefix) &&
                      !StartsWith(plain, coff::kArm64ecCPrefix) && !StartsWith(plain, '?') &&
                      !ReadsAsOrdinal(plain);
  if (import.nameType == coff::kNameOrdinal) {
    entry.name = plainC ? plain : import.symbol;
    return true;
  }
  if (plainC && import.exportName == plain) {
    entry.name = plain;
  } else {
    entry.name = import.symbol;
    if (import.exportName != plain) entry.exportAs = import.exportName;
  }
  return true;
}

// Elsewhere the symbol is the name as written, imported by that name.
bool PlainEntry(const DefImport& import, DefEntry& entry) {
  entry.name = import.symbol;
  if (import.nameType == coff::kNameExportAs) entry.exportAs = import.exportName;
  return import.nameType != coff::kNameNoPrefix && import.nameType != coff::kNameUndecorate;
}

// `way` is null for machines other than i386.
bool EntryOf(const DefImport& import, const I386Way* way, DefEntry& entry) {
  entry = DefEntry();
  bool made;
  if (import.machine == coff::kMachineI386)
    made = I386Entry(import, *way, entry);
  else if (import.machine == coff::kMachineArm64ec)
    made = Arm64ecEntry(import, entry);
  else
    made = PlainEntry(import, entry);
  return made && !ReadsAsOrdinal(entry.name);
}

// What keeps a member out of every .def file, whatever the tool.
const char* CannotWrite(const DefImport& import) {
  if (!import.namesWhole) return "its names do not fill the size its header gives (cut short?)";
  if (import.type > coff::kImportConst) return "import type 3 has no .def keyword";
  if (import.nameType > coff::kNameExportAs) return "its name type has no .def form";
  if (!Writable(import.symbol) || !Writable(import.exportName)) {
    return "a name holding '\"' cannot be written in a .def file";
  }
  if (import.nameType == coff::kNameExportAs &&
      (import.exportName.empty() || ReadsAsOrdinal(import.exportName))) {
    return "its export-as name cannot be written after EXPORTAS";
  }
  return nullptr;
}

// What keeps a DLL name out of a LIBRARY line: the tools keep only the last
// part of a path (on Windows '\' and ':' part one too) and add ".dll" to a
// name without an extension ("." and ".." have none).
const char* DllNameProblem(const std::string& dll) {
  if (dll.empty()) return "its DLL name is empty";
  if (dll.find_first_of("/\\:") != std::string::npos)
    return "its DLL name holds '/', '\\' or ':', which LIBRARY takes for a path";
  if (dll.find('"') != std::string::npos) return "its DLL name holds '\"'";
  if (dll.find('.') == std::string::npos || dll == "." || dll == "..")
    return "its DLL name has no extension, and LIBRARY would add \".dll\"";
  return nullptr;
}

}  // namespace

void PlanDefFile(DefFile& file, const std::vector<DefImport>& imports) {
  file.command = DefCommand();
  file.way = 0;
  file.writable = 0;
  const MachineTools* tools = ToolsFor(file.machine);
  if (!tools || DllNameProblem(file.dll)) return;

  // The first way that makes the most of the members.
  const std::size_t ways = file.machine == coff::kMachineI386 ? std::size(kI386Ways) : 1;
  DefEntry entry;
  for (std::size_t way = 0; way < ways; ++way) {
    std::size_t count = 0;
    for (const DefMember& member : file.members) {
      const DefImport& import = imports[member.import];
      if (!CannotWrite(import) && EntryOf(import, WayOf(file, way), entry)) ++count;
    }
    if (way == 0 || count > file.writable) {
      file.way = way;
      file.writable = count;
    }
    if (count == file.members.size()) break;
  }
  const I386Way* way = WayOf(file, file.way);
  file.command.lib = way && way->lib;
  file.command.machine = file.command.lib ? tools->lib : tools->dlltool;
  file.command.killAt = way && way->killAt;
  file.command.noUnderscore = way && way->noUnderscore;
}

bool EntryFor(const DefFile& file, const DefImport& import, DefEntry& entry, std::string& reason) {
  const MachineTools* tools = ToolsFor(file.machine);
  if (!tools) {
    reason = "llvm-dlltool makes no imports for machine " + coff::MachineName(file.machine);
    return false;
  }
  if (const char* problem = DllNameProblem(file.dll)) {
    reason = problem;
    return false;
  }
  if (const char* problem = CannotWrite(import)) {
    reason = problem;
    return false;
  }
  if (EntryOf(import, WayOf(file, file.way), entry)) return true;
  const std::size_t ways = file.machine == coff::kMachineI386 ? std::size(kI386Ways) : 1;
  bool elsewhere = false;
  for (std::size_t way = 0; way < ways && !elsewhere; ++way)
    elsewhere = EntryOf(import, WayOf(file, way), entry);
  reason = elsewhere ? "it needs other tool options than the rest of its DLL's imports"
                     : "no .def line makes llvm-dlltool or llvm-lib write this symbol with this "
                       "name type for " +
                           coff::MachineName(file.machine);
  return false;
}
