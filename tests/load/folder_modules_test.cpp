// The load walk over real files in DLL folders (written from named fields):
// a file found by its name in any case, the folders in order, another
// machine's file passed over, the folders' apisetschema.dll, and what
// cannot be read. The imports come from a stand-in for the import reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api_set_builder.h"
#include "archive_builder.h"
#include "load/folder_modules.h"
#include "load/load_walk.h"
#include "pe_image_builder.h"
#include "platform/platform.h"

namespace {

// Puts real PE images under WalkLoad and keeps only the program and the import lists in memory. A
// test writes its files, opens a CDllSet over the folder paths, and gives that set and a
// CImportTable to CFolderModules, which the walk asks for modules. The report is then compared
// with full paths, so it shows which folder's file was taken. Folders, set, import table and
// modules are declared in that order, so each outlives what is built on it.
constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::uint16_t kI386 = 0x14c;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A DLL exporting `names` at ordinals 1, 2, ...; a name "F=b.G" is forwarded.
std::string Dll(const std::string& dllName, const std::vector<std::string>& names,
                std::uint16_t machine = kAmd64) {
  ExportTables tables;
  tables.dllName = dllName;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Without a '=' this is npos, and substr(0, npos) below keeps the whole text as the name.
    // "F=B.G" gives the name F and the forwarder B.G.
    const std::size_t equals = names[i].find('=');
    ExportEntry entry;
    entry.address = static_cast<std::uint32_t>(0x5000 + 0x10 * i);
    if (equals != std::string::npos) entry.forwarder = names[i].substr(equals + 1);
    tables.entries.push_back(entry);
    // The number beside a name is its position in entries, counted from 0, not its ordinal: the
    // first name has 0 here and ordinal 1.
    tables.names.push_back({names[i].substr(0, equals), static_cast<std::uint16_t>(i)});
  }
  return ExportingImage(tables, machine).Build();
}

// The imports of each file by its own name; a name listed as unreadable fails.
class CImportTable : public CModuleImportSource {
 public:
  std::map<std::string, std::vector<ModuleImport>> imports;
  std::string unreadable;

  bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>& out,
                   std::string& failure) override {
    const std::string name = native::TextOfName(path.filename());
    if (name == unreadable) {
      failure = "its import table is damaged";
      return false;
    }
    // A file the test lists nothing for gets an empty list from operator[] and counts as read. The
    // map compares case, so a key must be spelled as the file is on disk.
    out = imports[name];
    return true;
  }
};

ModuleImport Import(const std::string& dll, const std::string& name) {
  ModuleImport import;
  import.dll = dll;
  import.name = name;
  return import;
}

std::string Separator(const CTempFolder& folder) {
  // A path that begins with '/' is a POSIX one. The joined names are compared letter for letter
  // with paths in the report, so the separator must match the platform's.
  return folder.Path()[0] == '/' ? "/" : "\\";
}

struct Folders {
  CTempFolder first, second;
  std::string First(const std::string& name) const {
    return first.Path() + Separator(first) + name;
  }
  std::string Second(const std::string& name) const {
    return second.Path() + Separator(second) + name;
  }
};

// First folder: an i386 A.DLL (ahead of the right one), the schema. Second:
// a.dll forwarding F to B.G, b.dll, host.dll, and an i386 only.dll.
void Plant(const Folders& folders) {
  // This name differs from the second folder's a.dll in case alone; separate folders keep them two
  // files even where the file system ignores case.
  WriteFile(folders.First("A.DLL"), Dll("a.dll", {"F"}, kI386));
  ApiSetSchemaFields schema;
  schema.entries = {ApiSetEntry("api-ms-win-core-x-l1-1-0", {ApiSetValue("", "host.dll")})};
  WriteFile(folders.First("apisetschema.dll"), ApiSetSchemaImage(schema.Build()).Build());
  WriteFile(folders.Second("a.dll"), Dll("a.dll", {"F=B.G"}));
  WriteFile(folders.Second("b.dll"), Dll("b.dll", {"G"}));
  WriteFile(folders.Second("host.dll"), Dll("host.dll", {"H"}));
  WriteFile(folders.Second("only.dll"), Dll("only.dll", {"O"}, kI386));
}

LoadModule Program(std::vector<ModuleImport> imports) {
  LoadModule program;
  program.shown = program.text = program.fileName = "app.exe";
  program.machine = kAmd64;
  program.imports = std::move(imports);
  return program;
}

TEST(FolderModules, LoadsWholeThroughForwardsAndApiSets) {
  Folders folders;
  Plant(folders);
  CDllSet dlls({folders.first.Path(), folders.second.Path()});
  ASSERT_EQ(dlls.Failures(), "");
  CImportTable imports;
  CFolderModules modules(dlls, imports);
  // The second import asks in upper case for version 1-1-2 while the schema lists 1-1-0, and it
  // still has to reach host.dll.
  const LoadModule program =
      Program({Import("a.dll", "F"), Import("API-MS-WIN-CORE-X-L1-1-2.DLL", "H")});
  const LoadReport report = WalkLoad(program, modules);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.Status(), 0);
  std::vector<std::string> loaded;
  for (const LoadModule* module : report.modules) loaded.push_back(module->shown);
  // The x86-64 a.dll of the second folder, not the first folder's i386 A.DLL.
  const std::vector<std::string> expected = {"app.exe", folders.Second("a.dll"),
                                             folders.Second("b.dll"), folders.Second("host.dll")};
  EXPECT_EQ(loaded, expected);
}

TEST(FolderModules, ProblemsOfRealFiles) {
  Folders folders;
  Plant(folders);
  CDllSet dlls({folders.first.Path(), folders.second.Path()});
  CImportTable imports;
  // b.dll is loaded only because a.dll forwards F to it, so its problem carries a chain of three:
  // app.exe, a.dll, b.dll.
  imports.imports["b.dll"] = {Import("missing.dll", "M")};
  imports.imports["host.dll"] = {Import("b.dll", "Nothing")};
  CFolderModules modules(dlls, imports);
  const LoadModule program = Program(
      {Import("a.dll", "F"), Import("only.dll", "O"), Import("api-ms-win-core-x-l1-1-0.dll", "H")});
  const LoadReport report = WalkLoad(program, modules);
  // Problems come in the order the modules are checked: the program's own import of only.dll, then
  // b.dll's import, then host.dll's.
  ASSERT_EQ(report.problems.size(), 3u);
  EXPECT_EQ(report.problems[0].kind, LoadProblemKind::OtherMachine);
  EXPECT_EQ(report.problems[0].file, folders.Second("only.dll"));
  EXPECT_EQ(report.problems[1].kind, LoadProblemKind::NoDll);
  EXPECT_EQ(report.problems[1].dll, "missing.dll");
  ASSERT_EQ(report.problems[1].chain.size(), 3u);
  EXPECT_EQ(report.problems[1].chain[2]->shown, folders.Second("b.dll"));
  EXPECT_EQ(report.problems[2].kind, LoadProblemKind::NotExported);
  EXPECT_EQ(report.problems[2].import.name, "Nothing");
  EXPECT_EQ(report.problems[2].chain.back()->fileName, "host.dll");
  EXPECT_EQ(report.Status(), 12);
}

TEST(FolderModules, ImportsNotReadAreAFileNotRead) {
  Folders folders;
  Plant(folders);
  CDllSet dlls({folders.first.Path(), folders.second.Path()});
  CImportTable imports;
  imports.unreadable = "b.dll";
  CFolderModules modules(dlls, imports);
  // The program is a temporary that ends with this statement, so the checks below read the
  // problem's own texts and follow no module pointer.
  const LoadReport report = WalkLoad(Program({Import("a.dll", "F")}), modules);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, LoadProblemKind::NotRead);
  EXPECT_EQ(report.problems[0].file, folders.Second("b.dll"));
  EXPECT_EQ(report.problems[0].failure, "its import table is damaged");
  EXPECT_EQ(report.problems[0].forwarded, std::vector<std::string>{"B.G"});
  EXPECT_EQ(report.Status(), 1);
}

TEST(FolderModules, ADamagedSchemaIsNamed) {
  Folders folders;
  ApiSetSchemaFields schema;
  schema.entries = {ApiSetEntry("api-ms-win-core-x-l1-1-0", {ApiSetValue("", "host.dll")})};
  // A count of 100 claims 100 * 24 = 2400 bytes from offset 28, which would end at 2428, far past
  // the 136 there are.
  schema.count = 100;  // 28 + 24 + 20 + 2 * (24 + 8) = 136 bytes hold one entry
  WriteFile(folders.First("ApiSetSchema.dll"), ApiSetSchemaImage(schema.Build()).Build());
  WriteFile(folders.First("a.dll"), Dll("a.dll", {"F"}));
  CDllSet dlls({folders.first.Path()});
  CImportTable imports;
  CFolderModules modules(dlls, imports);
  const LoadReport report = WalkLoad(Program({Import("a.dll", "F")}), modules);
  // The damaged schema does not stop the load: a.dll still resolves, and the schema shows only in
  // the failures and in status 1.
  EXPECT_TRUE(report.problems.empty());
  const std::vector<std::string> failures = {
      folders.First("ApiSetSchema.dll") +
      ": the API set namespace: its 100 entries of 24 bytes at offset 0x1c run past the "
      "namespace's 136 bytes (at byte 1548)"};
  EXPECT_EQ(report.failures, failures);
  EXPECT_EQ(report.Status(), 1);
}

}  // namespace
