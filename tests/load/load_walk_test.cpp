// The load walk over modules given in memory (a provider of files in folder
// order, as DLL folders or a snapshot would give them): which problems a
// program's whole load has, where (the shortest chain, the forward steps
// taken), whether they are delay imports', and the status.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_set_builder.h"
#include "api_set_schema.h"
#include "load/forward_target.h"
#include "load/load_walk.h"

namespace {

// Checks the rules of the walk without files. Rows of compact text become modules in CFakeModules,
// which answers the walk's two questions, which module a name means and which schema applies, and
// counts the lookups. The program is added as one more module and handed to WalkLoad, and Describe
// turns each problem into a line that is compared whole. Two more tests measure repeated lookups
// and a long forward ring, and the last two check the forwarder parser and the export table
// directly.
constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::uint16_t kI386 = 0x14c;

// A module in a compact form. Exports: "F" (a name, at the next ordinal),
// "F=b.G" (forwarded), "#3" (ordinal 3 without a name), "#3=b.G". Imports:
// "a.dll!F", "a.dll!#7", and "delay:" before either for a delay import.
struct FakeFile {
  FakeFile(std::string fileName, std::vector<std::string> exports = {},
           std::vector<std::string> imports = {}, std::uint16_t machine = kAmd64,
           bool unreadable = false)
      : fileName(std::move(fileName)),
        exports(std::move(exports)),
        imports(std::move(imports)),
        machine(machine),
        unreadable(unreadable) {}

  std::string fileName;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
  std::uint16_t machine;
  bool unreadable;
};

// "delay:a.dll!#7" gives a delay import of ordinal 7 from a.dll. The text must have a '!' with
// something after it, as nothing here checks for that.
ModuleImport ImportOf(std::string text) {
  ModuleImport import;
  if (text.rfind("delay:", 0) == 0) {
    import.table = ImportTable::DelayImport;
    text = text.substr(6);
  }
  const std::size_t bang = text.find('!');
  import.dll = text.substr(0, bang);
  const std::string what = text.substr(bang + 1);
  import.byOrdinal = what[0] == '#';
  if (import.byOrdinal)
    import.ordinal = static_cast<std::uint32_t>(std::stoul(what.substr(1)));
  else
    import.name = what;
  return import;
}

// Only named exports move the counter on. {"F", "G=b.H", "#7=c.#2", "#9"} gives the ordinals 1, 2,
// 7 and 9. Nothing keeps a written ordinal apart from a counted one, so {"F", "#1"} would use
// ordinal 1 twice; a row has to avoid that.
void AddExports(const std::vector<std::string>& exports, CExportTable& table) {
  std::uint32_t next = 1;
  for (const std::string& text : exports) {
    const std::size_t equals = text.find('=');
    const std::string head = text.substr(0, equals);
    ExportRecord record;
    record.ordinal =
        head[0] == '#' ? static_cast<std::uint32_t>(std::stoul(head.substr(1))) : next++;
    const std::string name = head[0] == '#' ? std::string() : head;
    const std::string forwarder = equals == std::string::npos ? "" : text.substr(equals + 1);
    record.name = name;
    record.address = 0x1000 + record.ordinal;
    record.forwarded = !forwarder.empty();
    record.forwarder = forwarder;
    table.OnExportRecord(record);
  }
  // The table is frozen after its last record and before a lookup is made in it.
  table.Freeze();
}

// Files in folder order; a name is looked up in any case, and nothing is
// added to it (so a test shows where the walk adds ".dll").
class CFakeModules : public CModuleProvider {
 public:
  CFakeModules(const std::vector<FakeFile>& files, const std::optional<ApiSetSchemaFields>& schema,
               const std::string& schemaFailure)
      : m_schemaFailure(schemaFailure) {
    for (const FakeFile& file : files) Add(file);
    if (schema) {
      m_schemaBytes = schema->Build();
      m_schema = std::make_unique<CApiSetSchema>();
      const ApiSetLoadResult result =
          CApiSetSchema::Parse(reinterpret_cast<const unsigned char*>(m_schemaBytes.data()),
                               m_schemaBytes.size(), 0, *m_schema);
      EXPECT_TRUE(result.Ok()) << result.error;
    }
  }

  // The module and its table are built in place and linked by pointer, and the caller gets a
  // reference it may keep while more files are added. Each call adds one element to all three
  // containers, so that one index means the same file in each.
  const LoadModule& Add(const FakeFile& file) {
    m_tables.emplace_back();
    AddExports(file.exports, m_tables.back());
    m_modules.emplace_back();
    LoadModule& module = m_modules.back();
    // The shown name differs from the file name on purpose of the checks: "file=dlls/a.dll" in an
    // expected line can only have come from this field.
    module.shown = "dlls/" + file.fileName;
    module.text = module.shown;
    module.fileName = file.fileName;
    module.machine = file.machine;
    module.exports = &m_tables.back();
    for (const std::string& text : file.imports) module.imports.push_back(ImportOf(text));
    m_unreadable.push_back(file.unreadable);
    return module;
  }

  // Goes through the files in order. The first unreadable file of that name ends the search, even
  // if a later one would fit, because its machine is not looked at. A file for another machine is
  // only noted, the first one alone, and the search goes on. If an i386 a.dll stands before the
  // right one, the answer therefore has both otherMachine and module set, and the module has to
  // win. An answer with nothing set means no such file.
  ModuleChoice Find(std::string_view dllName, std::uint16_t machine) override {
    ModuleChoice choice;
    // Counted under the lower-case name, so two spellings of one DLL add to one count.
    ++m_finds[Lower(dllName)];
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
      if (Lower(m_modules[i].fileName) != Lower(dllName)) continue;
      if (m_unreadable[i]) {
        choice.unreadable = true;
        choice.unreadableShown = m_modules[i].shown;
        choice.failure = "cut short";
        return choice;
      }
      if (m_modules[i].machine == machine) {
        choice.module = &m_modules[i];
        return choice;
      }
      if (!choice.otherMachine) {
        choice.otherMachine = true;
        choice.otherMachineShown = m_modules[i].shown;
        choice.otherMachineType = m_modules[i].machine;
      }
    }
    return choice;
  }

  // The failure text and the schema are independent of each other. A row can give a failure with a
  // null schema, as "a schema not read" does, and the walk then has to go on without one.
  const CApiSetSchema* Schema(std::uint16_t, std::string& failure) override {
    failure = m_schemaFailure;
    return m_schema.get();
  }

  // The name must be given in lower case, as Find counts it. A name not asked for gives 0, and
  // operator[] adds it to the map, which is why this is not const.
  int Finds(const std::string& name) { return m_finds[name]; }

 private:
  static std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }

  // Tables and modules are in deques because adding at the end of a deque leaves references to its
  // elements valid. In a vector, growth would move them and break each module's exports pointer
  // and the references Add has returned.
  std::deque<CExportTable> m_tables;
  std::deque<LoadModule> m_modules;
  std::vector<bool> m_unreadable;
  // Declared ahead of m_schema and so destroyed after it: the bytes outlive the schema parsed from
  // them.
  std::string m_schemaBytes;
  std::unique_ptr<CApiSetSchema> m_schema;
  std::string m_schemaFailure;
  std::map<std::string, int> m_finds;
};

// The separator depends on the text so far, not on the position, so empty parts at the front leave
// no separator behind.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

// "KIND DLL!NAME [delay] chain=A>B [fwd=X,Y] dll=D [apiset=S] [in=M] [file=F]".
std::string Describe(const LoadProblem& problem) {
  // The optional parts appear only when the problem has them. A row's line is compared whole, so
  // it also states what must be absent, such as a delay mark or a forward step.
  std::string line = LoadProblemWords(problem.kind);
  line += " " + problem.import.dll + "!" +
          (problem.import.byOrdinal ? "#" + std::to_string(problem.import.ordinal)
                                    : problem.import.name);
  if (problem.delay) line += " delay";
  std::vector<std::string> chain;
  for (const LoadModule* module : problem.chain) chain.push_back(module->fileName);
  line += " chain=" + Joined(chain, ">");
  if (!problem.forwarded.empty()) line += " fwd=" + Joined(problem.forwarded, ",");
  line += " dll=" + problem.dll;
  if (!problem.apiSet.empty()) line += " apiset=" + problem.apiSet;
  if (problem.module) line += " in=" + problem.module->fileName;
  if (!problem.file.empty()) line += " file=" + problem.file;
  return line;
}

ApiSetSchemaFields Schema() {
  ApiSetSchemaFields schema;
  // The value with an empty importer is the default, and the other holds for a.dll alone: the
  // first set leads app.exe to host.dll but a.dll to ahost.dll. The second set is known to the
  // schema and has no host, which differs from a set it does not list.
  schema.entries = {
      ApiSetEntry("api-ms-win-core-x-l1-1-0",
                  {ApiSetValue("", "host.dll"), ApiSetValue("a.dll", "ahost.dll")}),
      ApiSetEntry("api-ms-win-core-none-l1-1-0", {}),
  };
  return schema;
}

// The constructor's defaults let a row leave out its last fields; most rows stop at the status.
struct WalkCase {
  WalkCase(const char* label, std::vector<std::string> programImports, std::vector<FakeFile> files,
           std::vector<std::string> problems, int status, std::vector<std::string> modules = {},
           bool schema = false, std::string schemaFailure = "")
      : label(label),
        programImports(std::move(programImports)),
        files(std::move(files)),
        problems(std::move(problems)),
        status(status),
        modules(std::move(modules)),
        schema(schema),
        schemaFailure(std::move(schemaFailure)) {}

  const char* label;
  std::vector<std::string> programImports;
  std::vector<FakeFile> files;
  std::vector<std::string> problems;
  int status;
  std::vector<std::string> modules;  // empty: not checked
  bool schema;                       // the schema of Schema() is the set's
  std::string schemaFailure;
};

// Each row gives the program's imports, the files, the expected problems and the status. In "a DLL
// delay-loaded and loaded at start is not delay", app.exe delay-loads a.dll but also imports
// c.dll, which imports a.dll at start. The missing b.dll of a.dll is therefore not marked delay.
// Its chain is still app.exe>a.dll, the shortest way there, although that step is the delay
// import. So the chain and the delay mark are settled separately, and one cannot be worked out
// from the other.
const WalkCase kWalkCases[] = {
    {"loads whole", {"a.dll!F", "a.dll!#2"}, {{"a.dll", {"F", "G"}}}, {}, 0, {"app.exe", "a.dll"}},
    {"a name not exported",
     {"a.dll!F", "a.dll!Missing"},
     {{"a.dll", {"F"}}},
     {"not exported a.dll!Missing chain=app.exe dll=a.dll in=a.dll"},
     12},
    {"an ordinal not exported",
     {"a.dll!#7"},
     {{"a.dll", {"F", "#9"}}},
     {"not exported a.dll!#7 chain=app.exe dll=a.dll in=a.dll"},
     12},
    {"a DLL missing",
     {"b.dll!F"},
     {{"a.dll", {"F"}}},
     {"no DLL b.dll!F chain=app.exe dll=b.dll"},
     4},
    {"a missing name outweighs a missing DLL",
     {"b.dll!F", "a.dll!G"},
     {{"a.dll", {"F"}}},
     {"no DLL b.dll!F chain=app.exe dll=b.dll",
      "not exported a.dll!G chain=app.exe dll=a.dll in=a.dll"},
     12},
    {"a forward followed to its end",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G=c.#4"}}, {"c.dll", {"#4"}}},
     {},
     0,
     {"app.exe", "a.dll", "b.dll", "c.dll"}},
    {"a forward target lacking its name",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"H"}}},
     {"not exported a.dll!F chain=app.exe fwd=b.G dll=b.dll in=b.dll"},
     12},
    {"a forward target lacking its ordinal",
     {"a.dll!#1"},
     {{"a.dll", {"F=b.#3"}}, {"b.dll", {"H", "#4"}}},
     {"not exported a.dll!#1 chain=app.exe fwd=b.#3 dll=b.dll in=b.dll"},
     12},
    {"a forward's DLL missing, named with .dll added",
     {"a.dll!F"},
     {{"a.dll", {"F=NTDLL.G"}}},
     {"no DLL a.dll!F chain=app.exe fwd=NTDLL.G dll=NTDLL.dll"},
     4},
    {"a forward's DLL found in any case",
     {"a.dll!F"},
     {{"a.dll", {"F=B.G"}}, {"b.dll", {"G"}}},
     {},
     0},
    {"a forward text without a DLL",
     {"a.dll!F"},
     {{"a.dll", {"F=nodot"}}},
     {"no DLL a.dll!F chain=app.exe fwd=nodot dll=nodot"},
     4},
    {"a forward loop of two",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G=a.F"}}},
     {"forward loop a.dll!F chain=app.exe fwd=b.G,a.F dll=a.dll in=a.dll"},
     12},
    {"a forward to itself",
     {"a.dll!F"},
     {{"a.dll", {"F=a.F"}}},
     {"forward loop a.dll!F chain=app.exe fwd=a.F dll=a.dll in=a.dll"},
     12},
    {"a loop reached by ordinal",
     {"a.dll!#1"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G=a.#1"}}},
     {"forward loop a.dll!#1 chain=app.exe fwd=b.G,a.#1 dll=a.dll in=a.dll"},
     12},
    {"two names of one export are no loop",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G=b.H", "H"}}},
     {},
     0},
    {"another machine's DLL alone",
     {"a.dll!F"},
     {{"a.dll", {"F"}, {}, kI386}},
     {"other machine a.dll!F chain=app.exe dll=a.dll file=dlls/a.dll"},
     12},
    {"another machine's DLL ahead of the right one",
     {"a.dll!F"},
     {{"a.dll", {"G"}, {}, kI386}, {"a.dll", {"F"}}},
     {},
     0},
    {"another machine's DLL at the end of a forward",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G"}, {}, kI386}},
     {"other machine a.dll!F chain=app.exe fwd=b.G dll=b.dll file=dlls/b.dll"},
     12},
    {"a file not read",
     {"a.dll!F", "b.dll!Missing"},
     {{"a.dll", {"F"}, {}, kAmd64, true}, {"b.dll", {"F"}}},
     {"not read a.dll!F chain=app.exe dll=a.dll file=dlls/a.dll",
      "not exported b.dll!Missing chain=app.exe dll=b.dll in=b.dll"},
     1},
    {"an API set mapped to its default host",
     {"api-ms-win-core-x-l1-1-3.dll!F"},
     {{"host.dll", {"F"}}, {"ahost.dll", {}}},
     {},
     0,
     {"app.exe", "host.dll"},
     true},
    {"an API set's host named for the importing module",
     {"a.dll!F", "api-ms-win-core-x-l1-1-0.dll!G"},
     {{"a.dll", {"F"}, {"API-MS-WIN-CORE-X-L1-1-0.dll!G"}},
      {"host.dll", {"G"}},
      {"ahost.dll", {"F"}}},
     {"not exported API-MS-WIN-CORE-X-L1-1-0.dll!G chain=app.exe>a.dll dll=ahost.dll "
      "apiset=API-MS-WIN-CORE-X-L1-1-0.dll in=ahost.dll"},
     12,
     {"app.exe", "a.dll", "host.dll", "ahost.dll"},
     true},
    {"a forward's API set mapped for the forwarding module",
     {"a.dll!F"},
     {{"a.dll", {"F=api-ms-win-core-x-l1-1-0.G"}}, {"host.dll", {}}, {"ahost.dll", {"G"}}},
     {},
     0,
     {"app.exe", "a.dll", "ahost.dll"},
     true},
    {"an API set the schema does not know",
     {"api-ms-win-core-y-l1-1-0.dll!F"},
     {{"api-ms-win-core-y-l1-1-0.dll", {"F"}}},
     {"no DLL api-ms-win-core-y-l1-1-0.dll!F chain=app.exe dll=api-ms-win-core-y-l1-1-0.dll "
      "apiset=api-ms-win-core-y-l1-1-0.dll"},
     4,
     {},
     true},
    {"an API set without a host",
     {"api-ms-win-core-none-l1-1-0.dll!F"},
     {},
     {"no DLL api-ms-win-core-none-l1-1-0.dll!F chain=app.exe dll=api-ms-win-core-none-l1-1-0.dll "
      "apiset=api-ms-win-core-none-l1-1-0.dll"},
     4,
     {},
     true},
    {"without a schema an API set name is a file name",
     {"api-ms-win-core-y-l1-1-0.dll!F"},
     {{"api-ms-win-core-y-l1-1-0.dll", {"F"}}},
     {},
     0},
    {"a schema not read",
     {"a.dll!F"},
     {{"a.dll", {"F"}}},
     {},
     1,
     {},
     false,
     "dlls/apisetschema.dll: cut short"},
    {"the shortest chain, not the first found",
     // a's F forwards to x, found while the program's imports are checked;
     // the program imports x itself too, one step away.
     {"a.dll!F", "x.dll!H"},
     {{"a.dll", {"F=x.G"}}, {"x.dll", {"G", "H"}, {"z.dll!Z"}}},
     {"no DLL z.dll!Z chain=app.exe>x.dll dll=z.dll"},
     4},
    {"a DLL reached only through a forwarder is checked",
     {"a.dll!F"},
     {{"a.dll", {"F=b.G"}}, {"b.dll", {"G"}, {"z.dll!Z"}}},
     {"no DLL z.dll!Z chain=app.exe>a.dll>b.dll dll=z.dll"},
     4},
    {"each DLL checked once",
     {"a.dll!F", "b.dll!F"},
     {{"a.dll", {"F"}, {"c.dll!C"}}, {"b.dll", {"F"}, {"c.dll!C"}}, {"c.dll", {"C"}, {"z.dll!Z"}}},
     {"no DLL z.dll!Z chain=app.exe>a.dll>c.dll dll=z.dll"},
     4,
     {"app.exe", "a.dll", "b.dll", "c.dll"}},
    {"a delay import's problem",
     {"delay:a.dll!Missing"},
     {{"a.dll", {"F"}}},
     {"not exported a.dll!Missing delay chain=app.exe dll=a.dll in=a.dll"},
     12},
    {"a delay-loaded DLL's own imports are delay",
     {"delay:a.dll!F"},
     {{"a.dll", {"F"}, {"b.dll!G", "c.dll!H"}}, {"c.dll", {"H"}, {"z.dll!Z"}}},
     {"no DLL b.dll!G delay chain=app.exe>a.dll dll=b.dll",
      "no DLL z.dll!Z delay chain=app.exe>a.dll>c.dll dll=z.dll"},
     4},
    {"a DLL delay-loaded and loaded at start is not delay",
     {"delay:a.dll!F", "c.dll!H"},
     {{"a.dll", {"F"}, {"b.dll!G"}}, {"c.dll", {"H"}, {"a.dll!F"}}},
     {"no DLL b.dll!G chain=app.exe>a.dll dll=b.dll"},
     4},
    {"a forward taken by a delay import loads its target late",
     {"delay:a.dll!F", "a.dll!K"},
     {{"a.dll", {"F=b.G", "K"}}, {"b.dll", {"G"}, {"z.dll!Z"}}},
     {"no DLL z.dll!Z delay chain=app.exe>a.dll>b.dll dll=z.dll"},
     4},
    {"a forward taken for a delay-loaded module loads its target late",
     // n is loaded at start, but its forward to b is taken only for m's import.
     {"n.dll!K", "delay:m.dll!F"},
     {{"n.dll", {"K", "G=b.H"}}, {"m.dll", {"F"}, {"n.dll!G"}}, {"b.dll", {"H"}, {"z.dll!Z"}}},
     {"no DLL z.dll!Z delay chain=app.exe>n.dll>b.dll dll=z.dll"},
     4},
    {"a delay import's missing DLL",
     {"delay:q.dll!F"},
     {},
     {"no DLL q.dll!F delay chain=app.exe dll=q.dll"},
     4},
};

TEST(LoadWalk, ProblemsWhereTheyAre) {
  for (const WalkCase& row : kWalkCases) {
    SCOPED_TRACE(row.label);
    std::optional<ApiSetSchemaFields> schema;
    if (row.schema) schema = Schema();
    CFakeModules modules(row.files, schema, row.schemaFailure);
    // The program goes in after the row's files, through the same Add, so its imports are parsed
    // like theirs and it stands last in the search order.
    FakeFile programFile{"app.exe", {}, row.programImports};
    const LoadModule& program = modules.Add(programFile);
    const LoadReport report = WalkLoad(program, modules);
    std::vector<std::string> problems;
    for (const LoadProblem& problem : report.problems) problems.push_back(Describe(problem));
    // The vectors are compared in order, so a row also fixes the order in which problems are
    // reported.
    EXPECT_EQ(problems, row.problems);
    // The status is not the highest number. A missing DLL gives 4 and a missing export 12, and 12
    // wins over 4, but a file or schema that was not read gives 1, and that wins over 12 in the
    // row "a file not read".
    EXPECT_EQ(report.Status(), row.status);
    if (!row.modules.empty()) {
      std::vector<std::string> loaded;
      for (const LoadModule* module : report.modules) loaded.push_back(module->fileName);
      EXPECT_EQ(loaded, row.modules);
    }
    if (!row.schemaFailure.empty()) {
      // The provider's text must arrive unchanged, and once, however many modules the walk went
      // through.
      EXPECT_EQ(report.failures, std::vector<std::string>{row.schemaFailure});
    }
  }
}

// Many modules importing one DLL: it is looked up once, not once per import.
TEST(LoadWalk, EachNameIsLookedUpOnce) {
  std::vector<FakeFile> files = {{"c.dll", {"C"}}};
  std::vector<std::string> programImports;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "m" + std::to_string(i) + ".dll";
    // Each module imports from c.dll twice, in two spellings, so 20 modules make 40 imports that
    // all mean one file.
    files.push_back({name, {"F"}, {"c.dll!C", "C.DLL!C"}});
    programImports.push_back(name + "!F");
  }
  CFakeModules modules(files, std::nullopt, "");
  const LoadModule& program = modules.Add({"app.exe", {}, programImports});
  const LoadReport report = WalkLoad(program, modules);
  EXPECT_TRUE(report.problems.empty());
  // These are app.exe, the 20 modules m0 to m19, and c.dll.
  EXPECT_EQ(report.modules.size(), 22u);
  // Written two ways by each of 20 modules, asked for once.
  EXPECT_EQ(modules.Finds("c.dll"), 1);
}

// A long forward chain ending in a loop far from its start: it ends, once.
TEST(LoadWalk, ALongLoopEnds) {
  std::vector<FakeFile> files;
  const int length = 500;
  for (int i = 0; i < length; ++i) {
    // The last file forwards back to the first: d499.dll to d0.F.
    const int next = (i + 1) % length;
    files.push_back({"d" + std::to_string(i) + ".dll", {"F=d" + std::to_string(next) + ".F"}});
  }
  CFakeModules modules(files, std::nullopt, "");
  const LoadModule& program = modules.Add({"app.exe", {}, {"d0.dll!F"}});
  const LoadReport report = WalkLoad(program, modules);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, LoadProblemKind::ForwardLoop);
  // The first step recorded is d1.F, taken from d0.dll, and d499.F is the 499th. The 500th leads
  // back to d0.F, where the walk started, and only there is the loop known.
  EXPECT_EQ(report.problems[0].forwarded.size(), static_cast<std::size_t>(length));
  EXPECT_EQ(report.problems[0].forwarded.back(), "d0.F");
}

struct ForwarderCase {
  const char* text;
  bool ok;
  const char* dll;
  bool byOrdinal;
  const char* name;
  std::uint32_t ordinal;
};

// The cases fix where the text is split and what counts as an ordinal. "my.lib.Func" splits at its
// last dot, and ".dll" is added only to a DLL part without a dot, so "my.lib" stays as it is.
// After '#' there must be digits alone that fit 32 bits: 4294967295 is the largest ordinal, while
// "#4294967296", "#" and "#1x" are kept as names. A text with no dot, or with nothing on one side
// of it, is refused.
TEST(ForwardTarget, SplitAsTheLoaderDoes) {
  const ForwarderCase cases[] = {
      {"NTDLL.RtlAllocateHeap", true, "NTDLL.dll", false, "RtlAllocateHeap", 0},
      {"b.#12", true, "b.dll", true, "", 12},
      {"b.#4294967295", true, "b.dll", true, "", 4294967295u},
      {"b.#4294967296", true, "b.dll", false, "#4294967296", 0},
      {"b.#", true, "b.dll", false, "#", 0},
      {"b.#1x", true, "b.dll", false, "#1x", 0},
      {"my.lib.Func", true, "my.lib", false, "Func", 0},
      {"api-ms-win-core-x-l1-1-0.G", true, "api-ms-win-core-x-l1-1-0.dll", false, "G", 0},
      {"nodot", false, "", false, "", 0},
      {".Func", false, "", false, "", 0},
      {"b.", false, "", false, "", 0},
  };
  for (const ForwarderCase& row : cases) {
    SCOPED_TRACE(row.text);
    // A new target for each row, so that no field can carry over from the row before.
    ForwardTarget target;
    ASSERT_EQ(ParseForwarder(row.text, target), row.ok);
    // After a refusal the target's fields are not looked at, so the parser promises nothing about
    // them here.
    if (!row.ok) continue;
    EXPECT_EQ(target.dll, row.dll);
    EXPECT_EQ(target.byOrdinal, row.byOrdinal);
    EXPECT_EQ(target.name, row.name);
    EXPECT_EQ(target.ordinal, row.ordinal);
  }
}

TEST(ExportTable, KeepsEachOrdinalsForwarder) {
  CExportTable table;
  // F and G take ordinals 1 and 2 from the counter, while 7 and 9 are written out, which leaves
  // gaps such as 3.
  AddExports({"F", "G=b.H", "#7=c.#2", "#9"}, table);
  EXPECT_EQ(table.ForwarderOf(1), "");
  EXPECT_EQ(table.ForwarderOf(2), "b.H");
  EXPECT_EQ(table.ForwarderOf(7), "c.#2");
  EXPECT_EQ(table.ForwarderOf(9), "");
  // Ordinal 3 is not exported at all, yet the answer is the same empty text as for the plain
  // exports 1 and 9. An empty forwarder therefore does not show that an ordinal exists.
  EXPECT_EQ(table.ForwarderOf(3), "");
  std::uint32_t ordinal = 0;
  ASSERT_TRUE(table.FindName("G", ordinal));
  EXPECT_EQ(ordinal, 2u);
}

}  // namespace
