#include "load/load_walk.h"

#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>

#include "against/against_run.h"
#include "api_set_schema.h"
#include "load/forward_target.h"
#include "shared/ascii_case.h"

namespace {

// An export asked for, by name or by ordinal.
struct Wanted {
  bool byOrdinal = false;
  std::string_view name;
  std::uint32_t ordinal = 0;
};

// Checks one module's imports: what that finds depends on the module and the
// provider only, never on the program that loads it, so it is found once and
// replayed for every walk that loads the module.
class CModuleCheckRun {
 public:
  CModuleCheckRun(const LoadModule& module, CModuleProvider& provider, CModuleChecks& checks)
      : m_module(module), m_provider(provider), m_checks(checks) {}

  ModuleCheck Run();

 private:
  const Located& Locate(std::string_view dllName, const LoadModule& importer);
  const Located& LocateAnew(std::string_view dllName, const LoadModule& importer);
  bool Reach(const Located& located, LoadProblem& problem) const;
  static bool FindExport(const LoadModule& module, const Wanted& wanted, std::uint32_t& ordinal);
  void CheckImport(const ModuleImport& import);
  bool Follow(const LoadModule*& module, std::uint32_t& ordinal, LoadProblem& problem);
  void Step(const LoadModule* from, const LoadModule* to, bool delay);

  const LoadModule& m_module;
  CModuleProvider& m_provider;
  CModuleChecks& m_checks;
  bool m_schemaAsked = false;
  const CApiSetSchema* m_schema = nullptr;
  const Located* m_last = nullptr;
  const LoadModule* m_lastImporter = nullptr;
  std::string m_lastName;
  std::set<std::tuple<const LoadModule*, const LoadModule*, bool>> m_stepSet;
  ModuleCheck m_check;
};

void CModuleCheckRun::Step(const LoadModule* from, const LoadModule* to, bool delay) {
  if (m_stepSet.emplace(from, to, delay).second) m_check.steps.push_back({from, to, delay});
}

const Located& CModuleCheckRun::Locate(std::string_view dllName, const LoadModule& importer) {
  // A table names its DLL once for all its imports: the last name is the likeliest.
  if (m_last && &importer == m_lastImporter && dllName == m_lastName) return *m_last;
  m_lastImporter = &importer;
  m_lastName.assign(dllName.data(), dllName.size());
  m_last = &LocateAnew(dllName, importer);
  return *m_last;
}

const Located& CModuleCheckRun::LocateAnew(std::string_view dllName, const LoadModule& importer) {
  if (!m_schemaAsked) {
    m_schemaAsked = true;
    std::string failure;
    m_schema = m_provider.Schema(m_module.machine, failure);
    if (!failure.empty()) m_check.failures.push_back(failure);
  }
  const bool apiSet = m_schema && CApiSetSchema::IsApiSetName(dllName);
  // An API set's host depends on the importer; any other name's does not.
  // The walks of a run share what a name led to: for programs of one machine
  // only, as a file of another is passed over.
  std::string key = std::to_string(m_module.machine) + "\n" + FoldAscii(dllName) +
                    (apiSet ? "\n" + FoldAscii(importer.fileName) : "");
  if (const Located* known = m_checks.Known(key)) return *known;
  Located located;
  located.dll = std::string(dllName);
  if (apiSet) {
    located.apiSet = located.dll;
    const ApiSetResolution resolution = m_schema->Resolve(dllName, importer.fileName);
    located.noHost = resolution.kind != ApiSetResolution::Host;
    if (!located.noHost) located.dll = std::string(resolution.host);
  }
  if (!located.noHost) located.choice = m_provider.Find(located.dll, m_module.machine);
  return m_checks.Keep(std::move(key), std::move(located));
}

// Fills in the problem where the name led to no module of the machine.
bool CModuleCheckRun::Reach(const Located& located, LoadProblem& problem) const {
  problem.dll = located.dll;
  problem.apiSet = located.apiSet;
  if (located.choice.module) return true;
  if (located.choice.unreadable) {
    problem.kind = LoadProblemKind::NotRead;
    problem.file = located.choice.unreadableShown;
    problem.failure = located.choice.failure;
  } else if (located.choice.otherMachine) {
    problem.kind = LoadProblemKind::OtherMachine;
    problem.file = located.choice.otherMachineShown;
    problem.fileText = located.choice.otherMachineText;
    problem.fileMachine = located.choice.otherMachineType;
  } else {
    problem.kind = LoadProblemKind::NoDll;
  }
  return false;
}

bool CModuleCheckRun::FindExport(const LoadModule& module, const Wanted& wanted,
                                 std::uint32_t& ordinal) {
  if (!module.exports) return false;
  if (!wanted.byOrdinal) return module.exports->FindName(wanted.name, ordinal);
  std::string_view name;
  ordinal = wanted.ordinal;
  return module.exports->FindOrdinal(wanted.ordinal, name);
}

// Follows the forwarders from `module`'s export `ordinal` to the export that
// is none; false, with the problem filled in, where the chain breaks.
bool CModuleCheckRun::Follow(const LoadModule*& module, std::uint32_t& ordinal,
                             LoadProblem& problem) {
  std::set<std::pair<const LoadModule*, std::uint32_t>> seen{{module, ordinal}};
  const bool delay = problem.import.table == ImportTable::DelayImport;
  for (;;) {
    const std::string_view text = module->exports->ForwarderOf(ordinal);
    if (text.empty()) return true;
    problem.forwarded.emplace_back(text);
    ForwardTarget target;
    if (!ParseForwarder(text, target)) {
      problem.kind = LoadProblemKind::NoDll;
      problem.dll = std::string(text);
      return false;
    }
    const Located& located = Locate(target.dll, *module);
    if (!Reach(located, problem)) return false;
    const LoadModule* next = located.choice.module;
    Step(module, next, delay);
    if (!FindExport(*next, {target.byOrdinal, target.name, target.ordinal}, ordinal)) {
      problem.kind = LoadProblemKind::NotExported;
      problem.module = next;
      return false;
    }
    module = next;
    if (!seen.emplace(module, ordinal).second) {
      problem.kind = LoadProblemKind::ForwardLoop;
      problem.module = module;
      return false;
    }
  }
}

void CModuleCheckRun::CheckImport(const ModuleImport& import) {
  LoadProblem problem;
  problem.import = import;
  const Located& located = Locate(import.dll, m_module);
  if (!Reach(located, problem)) return m_check.problems.push_back(std::move(problem));
  const LoadModule* module = located.choice.module;
  Step(&m_module, module, import.table == ImportTable::DelayImport);
  std::uint32_t ordinal = 0;
  if (!FindExport(*module, {import.byOrdinal, import.name, import.ordinal}, ordinal)) {
    problem.kind = LoadProblemKind::NotExported;
    problem.module = module;
    return m_check.problems.push_back(std::move(problem));
  }
  if (!Follow(module, ordinal, problem)) m_check.problems.push_back(std::move(problem));
}

ModuleCheck CModuleCheckRun::Run() {
  for (const ModuleImport& import : m_module.imports) CheckImport(import);
  return std::move(m_check);
}

// A module reached from another: by an import of `trigger`'s (from == trigger),
// or by a forward of `from`'s export taken for such an import.
struct Edge {
  std::size_t from;
  std::size_t to;
  std::size_t trigger;
  bool delay;
};

struct Pending {
  const LoadProblem* problem;
  std::size_t importer;
};

class CLoadWalk {
 public:
  CLoadWalk(const LoadModule& program, CModuleProvider& provider, CModuleChecks& checks)
      : m_program(program), m_provider(provider), m_checks(checks) {
    Enter(&program);
  }

  LoadReport Run();

 private:
  std::size_t Enter(const LoadModule* module);
  void Replay(std::size_t at, const ModuleCheck& check);
  std::vector<std::size_t> ShortestParents() const;
  std::vector<bool> LoadedAtStart() const;

  const LoadModule& m_program;
  CModuleProvider& m_provider;
  CModuleChecks& m_checks;
  ModuleCheck m_programCheck;  // the program's own: never kept
  std::vector<std::string> m_failures;
  std::vector<const LoadModule*> m_modules;
  std::unordered_map<const LoadModule*, std::size_t> m_indices;
  std::vector<Edge> m_edges;
  std::vector<Pending> m_pending;
};

std::size_t CLoadWalk::Enter(const LoadModule* module) {
  const auto found = m_indices.find(module);
  if (found != m_indices.end()) return found->second;
  m_indices.emplace(module, m_modules.size());
  m_modules.push_back(module);
  return m_modules.size() - 1;
}

// A module's check as this walk meets it: the modules it reaches entered in
// the order it reached them, its problems pending.
void CLoadWalk::Replay(std::size_t at, const ModuleCheck& check) {
  for (const ModuleCheck::Step& step : check.steps) {
    const std::size_t from = Enter(step.from);
    m_edges.push_back({from, Enter(step.to), at, step.delay});
  }
  for (const LoadProblem& problem : check.problems) m_pending.push_back({&problem, at});
  for (const std::string& failure : check.failures) {
    bool known = false;
    for (const std::string& had : m_failures) known = known || had == failure;
    if (!known) m_failures.push_back(failure);
  }
}

// Breadth first over the edges found, in the order found: each module's
// parent on a shortest way from the program.
std::vector<std::size_t> CLoadWalk::ShortestParents() const {
  std::vector<std::vector<std::size_t>> next(m_modules.size());
  for (const Edge& edge : m_edges) next[edge.from].push_back(edge.to);
  std::vector<std::size_t> parent(m_modules.size(), m_modules.size());
  std::vector<bool> seen(m_modules.size(), false);
  std::deque<std::size_t> queue{0};
  seen[0] = true;
  while (!queue.empty()) {
    const std::size_t at = queue.front();
    queue.pop_front();
    for (std::size_t to : next[at]) {
      if (seen[to]) continue;
      seen[to] = true;
      parent[to] = at;
      queue.push_back(to);
    }
  }
  return parent;
}

// The modules loaded when the program starts: reached from it by imports
// (and the forwards they take) that are none of them delay imports.
std::vector<bool> CLoadWalk::LoadedAtStart() const {
  std::vector<bool> atStart(m_modules.size(), false);
  atStart[0] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Edge& edge : m_edges) {
      if (edge.delay || atStart[edge.to] || !atStart[edge.from] || !atStart[edge.trigger]) continue;
      atStart[edge.to] = true;
      grew = true;
    }
  }
  return atStart;
}

LoadReport CLoadWalk::Run() {
  // m_modules grows as DLLs are found: each is checked once, in the order found.
  m_programCheck = CModuleCheckRun(m_program, m_provider, m_checks).Run();
  Replay(0, m_programCheck);
  for (std::size_t at = 1; at < m_modules.size(); ++at)
    Replay(at, m_checks.Of(*m_modules[at], m_provider));
  const std::vector<std::size_t> parent = ShortestParents();
  const std::vector<bool> atStart = LoadedAtStart();
  LoadReport report;
  report.modules = m_modules;
  report.failures = m_failures;
  for (const Pending& pending : m_pending) {
    LoadProblem problem = *pending.problem;
    for (std::size_t at = pending.importer; at < m_modules.size(); at = parent[at])
      problem.chain.insert(problem.chain.begin(), m_modules[at]);
    problem.delay = problem.import.table == ImportTable::DelayImport || !atStart[pending.importer];
    report.problems.push_back(std::move(problem));
  }
  return report;
}

}  // namespace

const char* LoadProblemWords(LoadProblemKind kind) {
  switch (kind) {
    case LoadProblemKind::NotExported:
      return "not exported";
    case LoadProblemKind::NoDll:
      return "no DLL";
    case LoadProblemKind::OtherMachine:
      return "other machine";
    case LoadProblemKind::ForwardLoop:
      return "forward loop";
    case LoadProblemKind::NotRead:
      return "not read";
  }
  return "";
}

int LoadReport::Status() const {
  bool notExported = false;
  bool noDll = false;
  for (const LoadProblem& problem : problems) {
    if (problem.kind == LoadProblemKind::NotRead) return kAgainstNotRead;
    if (problem.kind == LoadProblemKind::NoDll)
      noDll = true;
    else
      notExported = true;
  }
  if (!failures.empty()) return kAgainstNotRead;
  return notExported ? kAgainstNotExported : noDll ? kAgainstDllsMissing : kAgainstAllFound;
}

const ModuleCheck& CModuleChecks::Of(const LoadModule& module, CModuleProvider& provider) {
  Slot* slot = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::unique_ptr<Slot>& made = m_checks[&module];
    if (!made) made = std::make_unique<Slot>();
    slot = made.get();
  }
  // Checking a module asks Known and Keep, never Of: no lock is taken twice.
  std::lock_guard<std::mutex> lock(slot->making);
  if (!slot->made) {
    slot->check = CModuleCheckRun(module, provider, *this).Run();
    slot->made = true;
  }
  return slot->check;
}

const Located* CModuleChecks::Known(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto found = m_located.find(key);
  return found == m_located.end() ? nullptr : &found->second;
}

const Located& CModuleChecks::Keep(std::string key, Located located) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_located.emplace(std::move(key), std::move(located)).first->second;
}

LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider, CModuleChecks& checks) {
  return CLoadWalk(program, provider, checks).Run();
}

LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider) {
  CModuleChecks checks;
  return WalkLoad(program, provider, checks);
}
