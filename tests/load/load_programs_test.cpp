// Whole loads of programs and DLLs that LLVM 19 linked (make_programs.py,
// run first in a fixture): the walk over the real folders, the real export
// tables and Wine's real schema, with each file's imports as llvm-readobj
// decodes them (the fixture's imports.tsv) standing in for the import
// reader. Each run is a program against folders, with the problems and the
// status the rules of a whole load give (the fixture's runs.tsv).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "load/folder_modules.h"
#include "load/load_walk.h"

namespace {

// Replays a table of loads, one per line, and compares the problems as text. CReadobjImports reads
// the import lists once, keyed by machine, folder and file name. The same lists serve twice:
// ReadImports answers the walk for each DLL, and Of gives the program's own imports before the
// walk starts. Each line gets a new CDllSet and CFolderModules, while the import table is shared.
const std::string kPrograms = QUENLARK_LOAD_PROGRAMS_DIR;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // getline gives no last part after a closing separator, so it is added here. A run without
  // problems ends in a tab, and would otherwise split into 4 fields and not 5. An empty text still
  // gives no parts.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// "MACHINE/FOLDER/NAME": a path's last three parts, whatever its separators.
std::string KeyOf(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  const std::vector<std::string> parts = Split(path, '/');
  if (parts.size() < 3) return path;
  return parts[parts.size() - 3] + "/" + parts[parts.size() - 2] + "/" + parts.back();
}

class CReadobjImports : public CModuleImportSource {
 public:
  CReadobjImports() {
    std::ifstream in(kPrograms + "/imports.tsv");
    // A fatal assertion cannot be used in a constructor, so a missing file marks the test failed
    // here and leaves the map empty.
    EXPECT_TRUE(in) << "the fixture's imports.tsv";
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> fields = Split(line, '\t');
      if (fields.size() != 4) continue;
      // Taking the reference creates the file's entry before "-" is looked at. A file without
      // imports is therefore known with an empty list, and is not refused by ReadImports.
      std::vector<ModuleImport>& imports = m_imports[fields[0]];
      if (fields[1] == "-") continue;
      ModuleImport import;
      import.table = fields[1] == "DelayImport" ? ImportTable::DelayImport : ImportTable::Import;
      import.dll = fields[2];
      import.byOrdinal = fields[3][0] == '#';
      if (import.byOrdinal)
        import.ordinal = static_cast<std::uint32_t>(std::stoul(fields[3].substr(1)));
      else
        import.name = fields[3];
      imports.push_back(import);
    }
  }

  bool ReadImports(const std::filesystem::path& path, std::vector<ModuleImport>& imports,
                   std::string& failure) override {
    const auto found = m_imports.find(KeyOf(path.string()));
    if (found == m_imports.end()) {
      failure = "not in imports.tsv";
      return false;
    }
    imports = found->second;
    return true;
  }

  // The pointer stays good as long as this object, since the map is filled in the constructor and
  // not changed after it.
  const std::vector<ModuleImport>* Of(const std::string& key) const {
    const auto found = m_imports.find(key);
    return found == m_imports.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, std::vector<ModuleImport>> m_imports;
};

// As make_programs.py words a problem.
std::string Describe(const LoadProblem& problem) {
  std::string line = LoadProblemWords(problem.kind);
  line += " " + problem.import.dll + "!" +
          (problem.import.byOrdinal ? "#" + std::to_string(problem.import.ordinal)
                                    : problem.import.name);
  if (problem.delay) line += " delay";
  line += " chain=";
  for (std::size_t i = 0; i < problem.chain.size(); ++i)
    line += (i ? ">" : "") + problem.chain[i]->fileName;
  // The first step brings the " fwd=" with it, so a problem without forwards has no such part.
  for (std::size_t i = 0; i < problem.forwarded.size(); ++i)
    line += (i ? "," : " fwd=") + problem.forwarded[i];
  return line;
}

TEST(LoadPrograms, EveryRunAsTheRulesSay) {
  CReadobjImports imports;
  std::ifstream runs(kPrograms + "/runs.tsv");
  ASSERT_TRUE(runs) << "the fixture's runs.tsv";
  std::string line;
  int count = 0;
  while (std::getline(runs, line)) {
    SCOPED_TRACE(line);
    const std::vector<std::string> fields = Split(line, '\t');
    ASSERT_EQ(fields.size(), 5u);
    const std::string& machine = fields[0];
    std::vector<std::string> folders;
    // The order of the folders in the field is kept, since it is the order they are searched in.
    for (const std::string& folder : Split(fields[2], '|'))
      folders.push_back(kPrograms + "/" + machine + "/" + folder);
    CDllSet dlls(folders);
    ASSERT_EQ(dlls.Failures(), "");
    CFolderModules modules(dlls, imports);
    LoadModule program;
    program.fileName = Split(fields[1], '/').back();
    program.shown = program.text = fields[1];
    program.machine = machine == "i386" ? 0x14c : 0x8664;
    // The field holds FOLDER/NAME, so with the machine in front it has the form KeyOf gives.
    const std::vector<ModuleImport>* programImports = imports.Of(machine + "/" + fields[1]);
    ASSERT_NE(programImports, nullptr);
    program.imports = *programImports;
    const LoadReport report = WalkLoad(program, modules);
    std::vector<std::string> problems;
    for (const LoadProblem& problem : report.problems) problems.push_back(Describe(problem));
    EXPECT_EQ(problems, fields[4].empty() ? std::vector<std::string>() : Split(fields[4], '|'));
    EXPECT_EQ(report.Status(), std::stoi(fields[3]));
    EXPECT_TRUE(report.failures.empty());
    ++count;
  }
  // Without this an empty table would pass with nothing run.
  EXPECT_GT(count, 0);
}

}  // namespace
