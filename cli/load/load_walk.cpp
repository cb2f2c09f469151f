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

// Where a DLL name led: the provider's choice, under the name looked up.
struct Located {
  ModuleChoice choice;
  std::string dll;      // the file name looked up: the name, or its API set's host
  std::string apiSet;   // the API set name, where it was one
  bool noHost = false;  // an API set the schema does not know, or without a host
};

// A module reached from another: by an import of `trigger`'s (from == trigger),
// or by a forward of `from`'s export taken for such an import.
struct Edge {
  std::size_t from;
  std::size_t to;
  std::size_t trigger;
  bool delay;
};

// An export asked for, by name or by ordinal.
struct Wanted {
  bool byOrdinal = false;
  std::string_view name;
  std::uint32_t ordinal = 0;
};

struct Pending {
  LoadProblem problem;
  std::size_t importer;
};

class CLoadWalk {
 public:
  CLoadWalk(const LoadModule& program, CModuleProvider& provider)
      : m_provider(provider), m_machine(program.machine) {
    Enter(&program);
  }

  LoadReport Run();

 private:
  std::size_t Enter(const LoadModule* module);
  void AddEdge(std::size_t from, std::size_t to, std::size_t trigger, bool delay);
  const Located& Locate(std::string_view dllName, const LoadModule& importer);
  bool Reach(const Located& located, LoadProblem& problem);
  bool FindExport(const LoadModule& module, const Wanted& wanted, std::uint32_t& ordinal) const;
  void CheckImport(std::size_t importer, const ModuleImport& import);
  bool Follow(std::size_t importer, const LoadModule*& module, std::uint32_t& ordinal,
              LoadProblem& problem);
  void Report(std::size_t importer, LoadProblem problem);
  std::vector<std::size_t> ShortestParents() const;
  std::vector<bool> LoadedAtStart() const;

  CModuleProvider& m_provider;
  std::uint16_t m_machine;
  bool m_schemaAsked = false;
  const CApiSetSchema* m_schema = nullptr;
  std::vector<std::string> m_failures;
  std::vector<const LoadModule*> m_modules;
  std::unordered_map<const LoadModule*, std::size_t> m_indices;
  std::vector<Edge> m_edges;
  std::set<std::tuple<std::size_t, std::size_t, std::size_t, bool>> m_edgeSet;
  std::unordered_map<std::string, Located> m_located;
  std::vector<Pending> m_pending;
};

std::size_t CLoadWalk::Enter(const LoadModule* module) {
  const auto found = m_indices.find(module);
  if (found != m_indices.end()) return found->second;
  m_indices.emplace(module, m_modules.size());
  m_modules.push_back(module);
  return m_modules.size() - 1;
}

void CLoadWalk::AddEdge(std::size_t from, std::size_t to, std::size_t trigger, bool delay) {
  if (m_edgeSet.emplace(from, to, trigger, delay).second)
    m_edges.push_back({from, to, trigger, delay});
}

const Located& CLoadWalk::Locate(std::string_view dllName, const LoadModule& importer) {
  if (!m_schemaAsked) {
    m_schemaAsked = true;
    std::string failure;
    m_schema = m_provider.Schema(m_machine, failure);
    if (!failure.empty()) m_failures.push_back(failure);
  }
  const bool apiSet = m_schema && CApiSetSchema::IsApiSetName(dllName);
  // An API set's host depends on the importer; any other name's does not.
  const std::string key = FoldAscii(dllName) + (apiSet ? "\n" + FoldAscii(importer.fileName) : "");
  const auto cached = m_located.find(key);
  if (cached != m_located.end()) return cached->second;
  Located located;
  located.dll = std::string(dllName);
  if (apiSet) {
    located.apiSet = located.dll;
    const ApiSetResolution resolution = m_schema->Resolve(dllName, importer.fileName);
    located.noHost = resolution.kind != ApiSetResolution::Host;
    if (!located.noHost) located.dll = std::string(resolution.host);
  }
  if (!located.noHost) located.choice = m_provider.Find(located.dll, m_machine);
  return m_located.emplace(key, std::move(located)).first->second;
}

// Fills in the problem where the name led to no module of the machine.
bool CLoadWalk::Reach(const Located& located, LoadProblem& problem) {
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

bool CLoadWalk::FindExport(const LoadModule& module, const Wanted& wanted,
                           std::uint32_t& ordinal) const {
  if (!module.exports) return false;
  if (!wanted.byOrdinal) return module.exports->FindName(wanted.name, ordinal);
  std::string_view name;
  ordinal = wanted.ordinal;
  return module.exports->FindOrdinal(wanted.ordinal, name);
}

// Follows the forwarders from `module`'s export `ordinal` to the export that
// is none; false, with the problem filled in, where the chain breaks.
bool CLoadWalk::Follow(std::size_t importer, const LoadModule*& module, std::uint32_t& ordinal,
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
    const std::size_t from = Enter(module);
    const LoadModule* next = located.choice.module;
    AddEdge(from, Enter(next), importer, delay);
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

void CLoadWalk::CheckImport(std::size_t importer, const ModuleImport& import) {
  LoadProblem problem;
  problem.import = import;
  const Located& located = Locate(import.dll, *m_modules[importer]);
  if (!Reach(located, problem)) return Report(importer, std::move(problem));
  const LoadModule* module = located.choice.module;
  AddEdge(importer, Enter(module), importer, import.table == ImportTable::DelayImport);
  std::uint32_t ordinal = 0;
  if (!FindExport(*module, {import.byOrdinal, import.name, import.ordinal}, ordinal)) {
    problem.kind = LoadProblemKind::NotExported;
    problem.module = module;
    return Report(importer, std::move(problem));
  }
  if (!Follow(importer, module, ordinal, problem)) Report(importer, std::move(problem));
}

void CLoadWalk::Report(std::size_t importer, LoadProblem problem) {
  m_pending.push_back({std::move(problem), importer});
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
  for (std::size_t at = 0; at < m_modules.size(); ++at)
    for (const ModuleImport& import : m_modules[at]->imports) CheckImport(at, import);
  const std::vector<std::size_t> parent = ShortestParents();
  const std::vector<bool> atStart = LoadedAtStart();
  LoadReport report;
  report.modules = m_modules;
  report.failures = m_failures;
  for (Pending& pending : m_pending) {
    LoadProblem& problem = pending.problem;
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

LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider) {
  return CLoadWalk(program, provider).Run();
}
