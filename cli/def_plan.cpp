#include "def_plan.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kMachineArm64ec = 0xa641;
constexpr unsigned kNameTypeOrdinal = 0;
constexpr unsigned kNameTypeName = 1;
constexpr unsigned kNameTypeNoPrefix = 2;
constexpr unsigned kNameTypeUndecorate = 3;

struct MachineTools {
  std::uint16_t machine;
  const char* dlltool;  // -m
  const char* lib;      // /machine:
};

constexpr MachineTools kMachines[] = {
    {kMachineI386, "i386", "x86"}, {0x8664, "i386:x86-64", "x64"},          {0x1c4, "arm", "arm"},
    {0xaa64, "arm64", "arm64"},    {kMachineArm64ec, "arm64ec", "arm64ec"},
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
  return file.machine == kMachineI386 ? &kI386Ways[way] : nullptr;
}

bool StartsWith(std::string_view text, char c) {
  return !text.empty() && text.front() == c;
}

bool HasAtAfterFirst(std::string_view text) {
  return text.size() > 1 && text.find('@', 1) != std::string_view::npos;
}

// "@" alone or "@" and decimal digits is an ordinal to the .def parser,
// quoted or not.
bool ReadsAsOrdinal(std::string_view name) {
  if (!StartsWith(name, '@')) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A .def line: the name as written, and what follows it.
struct Entry {
  std::string name;
  std::string exportAs;  // empty: no EXPORTAS
};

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
    return asWritten ? kNameTypeName : kNameTypeNoPrefix;
  }
  if (StartsWith(symbol, '?')) return kNameTypeName;
  if (way.killAt && HasAtAfterFirst(symbol)) return kNameTypeUndecorate;
  return StartsWith(symbol, '_') ? kNameTypeNoPrefix : kNameTypeName;
}

bool I386Entry(const DefImport& import, const I386Way& way, Entry& entry) {
  if (!I386EntryName(import.symbol, way, entry.name)) return false;
  if (import.header.NameType() == kNameTypeExportAs) {
    entry.exportAs = import.exportName;
    return true;
  }
  return import.header.NameType() == kNameTypeOrdinal ||
         I386NameType(import.symbol, way) == import.header.NameType();
}

// ARM64EC code symbols are mangled: "#name" for C, "$$h" inside a C++ name.
// llvm-dlltool keeps a name that is mangled already and exports it as the
// name unmangled; any other it mangles and exports as written.
bool IsArm64ecMangled(std::string_view symbol) {
  return StartsWith(symbol, '#') ||
         (StartsWith(symbol, '?') && symbol.find("$$h") != std::string_view::npos);
}

std::string Arm64ecUnmangled(std::string_view symbol) {
  if (StartsWith(symbol, '#')) return std::string(symbol.substr(1));
  std::string name(symbol);
  name.erase(name.find("$$h"), 3);
  return name;
}

bool Arm64ecEntry(const DefImport& import, Entry& entry) {
  if (import.header.Type() != 0) {  // data and constants are not mangled
    entry.name = import.symbol;
    if (import.header.NameType() == kNameTypeExportAs) entry.exportAs = import.exportName;
    return import.header.NameType() != kNameTypeNoPrefix &&
           import.header.NameType() != kNameTypeUndecorate;
  }
  if (import.header.NameType() != kNameTypeOrdinal && import.header.NameType() != kNameTypeExportAs)
    return false;
  if (!IsArm64ecMangled(import.symbol)) return false;
  const std::string plain = Arm64ecUnmangled(import.symbol);
  // The plain C name where it says the same: "#name" from "name".
  const bool plainC = StartsWith(import.symbol, '#') && !StartsWith(plain, '#') &&
                      !StartsWith(plain, '?') && !ReadsAsOrdinal(plain);
  if (import.header.NameType() == kNameTypeOrdinal) {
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
bool PlainEntry(const DefImport& import, Entry& entry) {
  entry.name = import.symbol;
  if (import.header.NameType() == kNameTypeExportAs) entry.exportAs = import.exportName;
  return import.header.NameType() != kNameTypeNoPrefix &&
         import.header.NameType() != kNameTypeUndecorate;
}

// `way` is null for machines other than i386.
bool EntryFor(const DefImport& import, const I386Way* way, Entry& entry) {
  entry = Entry();
  bool made;
  if (import.header.Machine == kMachineI386)
    made = I386Entry(import, *way, entry);
  else if (import.header.Machine == kMachineArm64ec)
    made = Arm64ecEntry(import, entry);
  else
    made = PlainEntry(import, entry);
  return made && !ReadsAsOrdinal(entry.name);
}

// What keeps a member out of every .def file, whatever the tool.
const char* CannotWrite(const DefImport& import) {
  if (!import.namesWhole) return "its names do not fill the size its header gives (cut short?)";
  if (import.header.Type() > 2) return "import type 3 has no .def keyword";
  if (import.header.NameType() > kNameTypeExportAs) return "its name type has no .def form";
  if (import.symbol.find('"') != std::string::npos ||
      import.exportName.find('"') != std::string::npos) {
    return "a name holding '\"' cannot be written in a .def file";
  }
  if (import.header.NameType() == kNameTypeExportAs &&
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

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Quotes a name that the .def parser would otherwise split, read as a keyword
// or take a comment from. A quoted name keeps every byte but '"' as it is.
std::string Quoted(const std::string& name) {
  static const char* const kKeywords[] = {"BASE",    "CONSTANT", "DATA",      "EXPORTAS",
                                          "EXPORTS", "HEAPSIZE", "LIBRARY",   "NAME",
                                          "NONAME",  "PRIVATE",  "STACKSIZE", "VERSION"};
  bool quote = name.empty();
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f || c == '=' || c == ',' || c == ';') quote = true;
  }
  for (const char* keyword : kKeywords)
    if (EqualsNoCase(name, keyword)) quote = true;
  return quote ? '"' + name + '"' : name;
}

std::string EntryLine(const DefImport& import, const Entry& entry) {
  std::string line = "  " + Quoted(entry.name);
  if (import.header.NameType() == kNameTypeOrdinal) {
    line += " @" + std::to_string(import.header.OrdinalOrHint) + " NONAME";
  }
  if (import.header.Type() == 1) line += " DATA";
  if (import.header.Type() == 2) line += " CONSTANT";
  if (!entry.exportAs.empty()) line += " EXPORTAS " + Quoted(entry.exportAs);
  return line + '\n';
}

}  // namespace

void CDefCollector::OnListedMember(const ListedMember& member) {
  ++m_listed;
  if (KindOf(member.header) != MemberKind::Import) {
    ++m_objects;
    return;
  }
  const auto seen = m_importAt.find(member.offset);
  if (seen != m_importAt.end()) {
    m_files[m_imports[seen->second].file].members.push_back({member.index, seen->second});
    return;
  }
  DefImport import;
  import.header = member.header;
  import.symbol = member.symbol;
  std::uint64_t namesSize = member.symbol.size() + 1 + member.dll.size() + 1;
  if (member.header.NameType() == kNameTypeExportAs) {
    import.exportName = member.exportName;
    namesSize += member.exportName.size() + 1;
  }
  // A name of the most bytes the reader takes may go on in the file; the
  // header's size tells whether it did.
  import.namesWhole = namesSize == member.header.SizeOfData;

  const auto placed = m_fileOf.emplace(
      std::make_pair(std::string(member.dll), member.header.Machine), m_files.size());
  if (placed.second) {
    m_files.emplace_back();
    m_files.back().dll = member.dll;
    m_files.back().machine = member.header.Machine;
  }
  import.file = placed.first->second;
  m_importAt.emplace(member.offset, m_imports.size());
  m_files[import.file].members.push_back({member.index, m_imports.size()});
  m_imports.push_back(std::move(import));
}

void PlanDefFile(DefFile& file, const std::vector<DefImport>& imports) {
  file.command = DefCommand();
  file.way = 0;
  file.writable = 0;
  const MachineTools* tools = ToolsFor(file.machine);
  if (!tools || DllNameProblem(file.dll)) return;

  // The first way that makes the most of the members.
  const std::size_t ways = file.machine == kMachineI386 ? std::size(kI386Ways) : 1;
  Entry entry;
  for (std::size_t way = 0; way < ways; ++way) {
    std::size_t count = 0;
    for (const DefMember& member : file.members) {
      const DefImport& import = imports[member.import];
      if (!CannotWrite(import) && EntryFor(import, WayOf(file, way), entry)) ++count;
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

bool DefEntry(const DefFile& file, const DefImport& import, std::string& line,
              std::string& reason) {
  const MachineTools* tools = ToolsFor(file.machine);
  if (!tools) {
    reason = "llvm-dlltool makes no imports for machine " + MachineName(file.machine);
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
  Entry entry;
  if (EntryFor(import, WayOf(file, file.way), entry)) {
    line = EntryLine(import, entry);
    return true;
  }
  const std::size_t ways = file.machine == kMachineI386 ? std::size(kI386Ways) : 1;
  bool elsewhere = false;
  for (std::size_t way = 0; way < ways && !elsewhere; ++way)
    elsewhere = EntryFor(import, WayOf(file, way), entry);
  reason = elsewhere ? "it needs other tool options than the rest of its DLL's imports"
                     : "no .def line makes llvm-dlltool or llvm-lib write this symbol with this "
                       "name type for " +
                           MachineName(file.machine);
  return false;
}

std::string DisplayLine(const DefFile& file, const DefImport& import) {
  std::string line;
  FormatImportLine(import.header, import.symbol, file.dll, line);
  return line;
}

std::string DefFileHeading(const DefFile& file, const std::string& stem) {
  const DefCommand& command = file.command;
  std::string line;
  if (command.lib) {
    line = std::string("llvm-lib /machine:") + command.machine + " /def:" + stem +
           ".def /out:" + stem + ".lib";
  } else {
    line = std::string("llvm-dlltool -m ") + command.machine;
    if (command.killAt) line += " -k";
    if (command.noUnderscore) line += " --no-leading-underscore";
    line += " -d " + stem + ".def -l " + stem + ".lib";
  }
  return "; Rebuild the import library with:\n;   " + line + "\nLIBRARY " + Quoted(file.dll) +
         "\nEXPORTS\n";
}

std::string CDefFileNames::Claim(const std::string& dll, std::uint16_t machine) {
  std::string stem = dll.substr(0, dll.rfind('.'));
  for (char& c : stem) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '+' || c == '@';
    if (!safe) c = '_';
  }
  if (stem.size() > kMaxStemBytes) stem.resize(kMaxStemBytes);
  if (stem.empty()) stem = "_";
  // Not hidden, not an option, and not "." or "..": no leading '.' or '-';
  // Windows drops a trailing '.'.
  if (stem.front() == '.' || stem.front() == '-') stem.front() = '_';
  if (stem.back() == '.') stem.back() = '_';
  // Windows opens a device for these names, whatever follows a '.'.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  const std::string_view base = std::string_view(stem).substr(0, stem.find('.'));
  bool device = std::any_of(std::begin(kDevices), std::end(kDevices),
                            [&](const char* name) { return EqualsNoCase(base, name); });
  if (base.size() == 4 &&
      (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT"))) {
    device = device || (base[3] >= '0' && base[3] <= '9');
  }
  if (device) stem.insert(0, "_");

  if (Take(stem, machine)) return stem;
  if (m_taken[Lower(stem)] != machine) {
    const std::string withMachine = stem + '-' + MachineName(machine);
    if (Take(withMachine, machine)) return withMachine;
  }
  for (unsigned n = 2;; ++n) {
    const std::string numbered = stem + '-' + std::to_string(n);
    if (Take(numbered, machine)) return numbered;
  }
}

bool CDefFileNames::Take(const std::string& stem, std::uint16_t machine) {
  return m_taken.emplace(Lower(stem), machine).second;
}
