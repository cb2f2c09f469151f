// Wine's own PE images against Wine's own folder, each as the program of a
// whole load, with every file's imports as llvm-readobj decodes them (the
// fixture's table) standing in for the import reader: every one of them
// loads whole there (Wine's loader starts them all), through Wine's
// forwarders (kernel32's to ntdll and kernelbase) and Wine's API set schema.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "load/folder_modules.h"
#include "load/load_walk.h"
#include "pe_image_builder.h"
#include "table_imports.h"

namespace {

std::string Describe(const LoadProblem& problem) {
  std::string line = LoadProblemWords(problem.kind);
  line += " " + problem.import.dll + "!" +
          (problem.import.byOrdinal ? "#" + std::to_string(problem.import.ordinal)
                                    : problem.import.name);
  for (const LoadModule* module : problem.chain) line += " <" + module->fileName + ">";
  for (const std::string& step : problem.forwarded) line += " fwd " + step;
  return line + " dll=" + problem.dll + " " + problem.file + " " + problem.failure;
}

void LoadsWhole(const char* folder, const char* table, std::uint16_t machine) {
  CTableImports imports(table);
  ASSERT_TRUE(imports.Opened()) << table;
  CDllSet dlls({folder});
  ASSERT_EQ(dlls.Failures(), "");
  CFolderModules modules(dlls, imports);
  std::size_t programs = 0;
  std::size_t loaded = 0;
  for (const std::string& name : imports.Names()) {
    const ModuleChoice choice = modules.Find(name, machine);
    if (!choice.module) continue;  // another machine's: not Wine's for this folder
    SCOPED_TRACE(name);
    const LoadReport report = WalkLoad(*choice.module, modules);
    for (const LoadProblem& problem : report.problems) ADD_FAILURE() << Describe(problem);
    EXPECT_EQ(report.failures, std::vector<std::string>());
    EXPECT_EQ(report.Status(), 0);
    ++programs;
    loaded += report.modules.size();
  }
  std::printf("%zu programs, %zu modules loaded in all\n", programs, loaded);
  EXPECT_GT(programs, 600u);
}

TEST(WineLoads, X86_64LoadsWhole) {
  LoadsWhole(QUENLARK_WINE64_DIR, QUENLARK_WINE64_IMPORTS, 0x8664);
}

TEST(WineLoads, I386LoadsWhole) {
  LoadsWhole(QUENLARK_WINE32_DIR, QUENLARK_WINE32_IMPORTS, 0x14c);
}

ModuleImport Import(const std::string& dll, const std::string& name) {
  ModuleImport import;
  import.dll = dll;
  import.name = name;
  return import;
}

void WriteDll(const std::string& path, const std::string& dllName, std::uint16_t machine,
              const std::vector<std::string>& names) {
  ExportTables tables;
  tables.dllName = dllName;
  for (std::size_t i = 0; i < names.size(); ++i) {
    tables.entries.push_back({static_cast<std::uint32_t>(0x5000 + 0x10 * i), ""});
    tables.names.push_back({names[i], static_cast<std::uint16_t>(i)});
  }
  const std::string bytes = ExportingImage(tables, machine).Build();
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct WineCase {
  const char* label;
  ModuleImport import;
  const char* problem;  // as Describe words it, or "" for none
};

// One import at a time against planted folders ahead of Wine's: an ntdll.dll
// that lacks what kernel32 forwards to, and an i386 kernel32.dll ahead of the
// x86-64 one.
TEST(WineLoads, PlantedAheadOfWine) {
  CTempFolder planted;
  const std::string at = planted.Path() + std::string(planted.Path()[0] == '/' ? "/" : "\\");
  WriteDll(at + "NTDLL.DLL", "ntdll.dll", 0x8664, {"NtClose"});
  WriteDll(at + "kernel32.dll", "kernel32.dll", 0x14c, {"HeapAlloc"});
  CTableImports imports(QUENLARK_WINE64_IMPORTS);
  ASSERT_TRUE(imports.Opened()) << QUENLARK_WINE64_IMPORTS;
  imports.AddEmpty("NTDLL.DLL");
  CDllSet dlls({planted.Path(), QUENLARK_WINE64_DIR});
  ASSERT_EQ(dlls.Failures(), "");
  CFolderModules modules(dlls, imports);
  const WineCase cases[] = {
      {"a forward target that lacks its name", Import("kernel32.dll", "HeapAlloc"),
       "not exported kernel32.dll!HeapAlloc <app.exe> fwd NTDLL.RtlAllocateHeap dll=NTDLL.dll  "},
      {"a name found through the right machine's DLL", Import("KERNEL32.dll", "GetVersion"), ""},
      {"a name missing", Import("kernel32.dll", "NoSuchExport"),
       "not exported kernel32.dll!NoSuchExport <app.exe> dll=kernel32.dll  "},
      {"an API set through Wine's schema",
       Import("api-ms-win-core-sysinfo-l1-2-0.dll", "GetVersion"), ""},
      {"an API set's host lacking the name", Import("api-ms-win-core-sysinfo-l1-1-0.dll", "NoSuch"),
       "not exported api-ms-win-core-sysinfo-l1-1-0.dll!NoSuch <app.exe> dll=kernelbase.dll  "},
      {"an API set Wine's schema does not know", Import("api-ms-win-core-nothing-l1-1-0.dll", "X"),
       "no DLL api-ms-win-core-nothing-l1-1-0.dll!X <app.exe> "
       "dll=api-ms-win-core-nothing-l1-1-0.dll  "},
  };
  for (const WineCase& row : cases) {
    SCOPED_TRACE(row.label);
    LoadModule program;
    program.shown = program.text = program.fileName = "app.exe";
    program.machine = 0x8664;
    program.imports = {row.import};
    const LoadReport report = WalkLoad(program, modules);
    // Only the program's own import: the planted ntdll breaks Wine's DLLs too.
    std::string first;
    for (const LoadProblem& problem : report.problems)
      if (problem.chain.size() == 1) first = Describe(problem);
    EXPECT_EQ(first, row.problem);
  }
}

}  // namespace
