// make_def_archives FOLDER: writes the libraries that def_errors.py runs
// quenlark-dump --def on, from named fields: members that no .def line
// rebuilds, DLL names that are no safe file names, several machines for one
// DLL, objects, a member listed more than once, a damaged library.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

constexpr std::uint16_t kI386 = 0x14c;
constexpr std::uint16_t kX64 = 0x8664;
constexpr std::uint16_t kArm64 = 0xaa64;

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_def_archives: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// An i386 import as llvm-dlltool writes "NAME" (noprefix "_NAME").
ShortImport Import(const std::string& symbol, const std::string& dll, unsigned nameType = 2,
                   std::uint16_t machine = kI386) {
  ShortImport import;
  import.importName = symbol;
  import.dllName = dll;
  import.nameType = nameType;
  import.machine = machine;
  return import;
}

// An export-as import: the exported name follows the DLL name, counted in
// SizeOfData.
ArchiveMember ExportAs(const std::string& symbol, const std::string& exported,
                       const std::string& dll) {
  ShortImport import = Import(symbol, dll, 4);
  import.sizeOfData = static_cast<std::uint32_t>(symbol.size() + dll.size() + exported.size() + 3);
  ArchiveMember member = ImportMember(import);
  member.data += exported + '\0';
  return member;
}

// Member by member, what no .def line rebuilds, between members that one does.
// Indices in the member table, as def_errors.py names them:
ArchiveBuilder Inexpressible() {
  const std::string dll = "widgets.dll";
  ArchiveBuilder archive;
  archive.members.push_back(ObjectMember(std::string(40, 'o')));  // 0
  archive.members.push_back(ObjectMember(std::string(40, 'p')));  // 1
  archive.members.push_back(ImportMember(Import("_Good", dll)));  // 2: written
  ShortImport type3 = Import("_TypeThree", dll);
  type3.type = 3;
  archive.members.push_back(ImportMember(type3));                    // 3
  archive.members.push_back(ImportMember(Import("_Five", dll, 5)));  // 4: name type 5
  archive.members.push_back(ImportMember(Import("_quo\"te", dll)));  // 5
  archive.members.push_back(ExportAs("_Empty", "", dll));            // 6: export-as ""
  archive.members.push_back(ImportMember(Import("_" + std::string(599, 'L'), dll)));  // 7: cut
  // 8: exactly the 500 bytes one name field holds, whole: written.
  archive.members.push_back(ImportMember(Import("_" + std::string(499, 'F'), dll)));
  ShortImport longer = Import("_Padded", dll);
  longer.sizeOfData = static_cast<std::uint32_t>(7 + 1 + dll.size() + 1 + 4);
  archive.members.push_back(ImportMember(longer));                         // 9: size too large
  archive.members.push_back(ImportMember(Import("_plain", dll, 1)));       // 10: [name] "_plain"
  archive.members.push_back(ImportMember(Import("?cpp@@YAXXZ", dll)));     // 11: [noprefix] "?..."
  archive.members.push_back(ImportMember(Import("@5", dll, 1)));           // 12: reads as @5
  archive.members.push_back(ImportMember(Import("foo", dll, 2, kX64)));    // 13: x64 noprefix
  archive.members.push_back(ImportMember(Import("odd", dll, 1, 0x1234)));  // 14: machine
  archive.members.push_back(ImportMember(Import("_Last", dll)));           // 15: written
  return archive;
}

// One import per DLL name that is no plain file name.
const char* const kUnsafeDlls[] = {
    "../escape.dll", "..\\escape.dll",
    "C:evil.dll",    "",
    "nodot",         "..",
    ".dll",          "...",
    "CON.dll",       "nul.txt.dll",
    "a*b?<c>|d.dll", "-rf.dll",
    "trailing..dll", "Widgets.dll",
    "widgets.DLL",   "sp ace.dll",
    "\xe9t\xe9.dll",
};

ArchiveBuilder UnsafeNames() {
  ArchiveBuilder archive;
  for (const char* dll : kUnsafeDlls) archive.members.push_back(ImportMember(Import("_f", dll)));
  archive.members.push_back(ImportMember(Import("_f", std::string(300, 'x') + ".dll")));
  return archive;
}

ArchiveBuilder Machines() {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("_OpenWidget", "widgets.dll")));
  archive.members.push_back(ImportMember(Import("OpenWidget", "widgets.dll", 1, kX64)));
  archive.members.push_back(ImportMember(Import("OpenWidget", "widgets.dll", 1, kArm64)));
  archive.members.push_back(ImportMember(Import("_CloseWidget", "widgets.dll")));
  return archive;
}

ArchiveBuilder OneImport(std::uint16_t machine) {
  ArchiveBuilder archive;
  const bool i386 = machine == kI386;
  archive.members.push_back(ImportMember(
      Import(i386 ? "_OpenWidget" : "OpenWidget", "widgets.dll", i386 ? 2 : 1, machine)));
  return archive;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_def_archives FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  bool ok = true;
  const auto write = [&](const std::string& name, const std::string& lib) {
    ok = WriteFile(folder + name + ".lib", lib) && ok;
  };

  write("inexpressible", Inexpressible().Build());
  write("unsafe-names", UnsafeNames().Build());
  write("machines", Machines().Build());
  write("i386-widgets", OneImport(kI386).Build());
  write("x64-widgets", OneImport(kX64).Build());

  ArchiveBuilder objects;
  objects.members.push_back(ObjectMember(std::string(40, 'o')));
  write("objects-only", objects.Build());

  // The table lists the first import three times: three lines.
  ArchiveBuilder repeated = Machines();
  const ArchiveLayout layout = repeated.Layout();
  const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(layout.members[i]); };
  repeated.offsets = std::vector<std::uint32_t>{at(0), at(3), at(0), at(0)};
  write("repeated", repeated.Build());

  // The second member's header is cut short.
  ArchiveBuilder damaged = Machines();
  damaged.truncateAt = damaged.Layout().members[1] + 30;
  write("damaged", damaged.Build());
  return ok ? 0 : 1;
}
