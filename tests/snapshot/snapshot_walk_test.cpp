// The whole-load walk over a snapshot of Wine's x86-64 folder against the
// walk over the folder itself, whose imports are llvm-readobj's (the
// fixture's table): every program finds the same modules in the same order,
// through the same forwarders and API sets, with the same problems. Wine's
// i386 programs, walked against the x86-64 set, meet "other machine" at
// every DLL, in both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/folder_modules.h"
#include "load/load_walk.h"
#include "table_imports.h"

namespace {

// A snapshot's modules carry their imports: no file is read for them.
class CNoImports : public CModuleImportSource {
 public:
  bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>&,
                   std::string& failure) override {
    ADD_FAILURE() << "imports read from " << path;
    failure = "read";
    return false;
  }
};

// A report as words: each module found, each problem with its chain.
std::string Described(const LoadReport& report) {
  std::string text;
  for (const LoadModule* module : report.modules) text += "module " + module->text + "\n";
  for (const LoadProblem& problem : report.problems) {
    text += std::string(LoadProblemWords(problem.kind)) + " " + problem.import.dll + "!" +
            (problem.import.byOrdinal ? "#" + std::to_string(problem.import.ordinal)
                                      : problem.import.name);
    for (const LoadModule* module : problem.chain) text += " <" + module->text + ">";
    for (const std::string& step : problem.forwarded) text += " fwd " + step;
    text += " dll=" + problem.dll + " set=" + problem.apiSet + " " + problem.file + " " +
            problem.failure + (problem.delay ? " delay" : "") + "\n";
  }
  for (const std::string& failure : report.failures) text += "failure " + failure + "\n";
  return text + "status " + std::to_string(report.Status()) + "\n";
}

struct Sets {
  CTableImports tableImports{QUENLARK_WINE64_IMPORTS};
  CNoImports noImports;
  CDllSet folderDlls{{QUENLARK_WINE64_DIR}};
  CDllSet snapshotDlls{{QUENLARK_WINE64_SNAPSHOT}};
  CFolderModules folder{folderDlls, tableImports};
  CFolderModules snapshot{snapshotDlls, noImports};
};

TEST(SnapshotWalk, X86_64ProgramsFindTheSameModules) {
  Sets sets;
  ASSERT_TRUE(sets.tableImports.Opened()) << QUENLARK_WINE64_IMPORTS;
  ASSERT_EQ(sets.folderDlls.Failures(), "");
  ASSERT_EQ(sets.snapshotDlls.Failures(), "");
  std::size_t programs = 0, modules = 0;
  for (const std::string& name : sets.tableImports.Names()) {
    SCOPED_TRACE(name);
    const ModuleChoice inFolder = sets.folder.Find(name, 0x8664);
    const ModuleChoice inSnapshot = sets.snapshot.Find(name, 0x8664);
    ASSERT_EQ(inFolder.module == nullptr, inSnapshot.module == nullptr);
    if (!inFolder.module) continue;
    const LoadReport fromFolder = WalkLoad(*inFolder.module, sets.folder);
    const LoadReport fromSnapshot = WalkLoad(*inSnapshot.module, sets.snapshot);
    EXPECT_EQ(Described(fromSnapshot), Described(fromFolder));
    ++programs;
    modules += fromFolder.modules.size();
  }
  std::printf("%zu programs, %zu modules loaded in all\n", programs, modules);
  EXPECT_GT(programs, 600u);
}

TEST(SnapshotWalk, I386ProgramsMeetOtherMachines) {
  Sets sets;
  CTableImports i386Imports(QUENLARK_WINE32_IMPORTS);
  ASSERT_TRUE(sets.tableImports.Opened()) << QUENLARK_WINE64_IMPORTS;
  ASSERT_TRUE(i386Imports.Opened()) << QUENLARK_WINE32_IMPORTS;
  CDllSet i386Dlls({QUENLARK_WINE32_DIR});
  CFolderModules i386(i386Dlls, i386Imports);
  std::size_t problems = 0;
  for (const std::string& name : i386Imports.Names()) {
    SCOPED_TRACE(name);
    const ModuleChoice program = i386.Find(name, 0x14c);
    if (!program.module) continue;
    const LoadReport fromFolder = WalkLoad(*program.module, sets.folder);
    const LoadReport fromSnapshot = WalkLoad(*program.module, sets.snapshot);
    EXPECT_EQ(Described(fromSnapshot), Described(fromFolder));
    problems += fromFolder.problems.size();
  }
  EXPECT_GT(problems, 600u);
}

}  // namespace
