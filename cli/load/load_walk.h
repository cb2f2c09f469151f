// The whole load of a program, as the loader would make it: every import of
// the program bound to its DLL's export (forwarders followed to their end,
// API set names mapped to their hosts), then every DLL found, in turn, the
// same way, each checked once. Delay-imported DLLs and DLLs reached only
// through forwarders are checked too.
//
//   CFolderModules modules(dlls, importSource);   // or any CModuleProvider
//   LoadReport report = WalkLoad(program, modules);
//   for (const LoadProblem& problem : report.problems) ...
//   return report.Status();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "load/load_module.h"
#include "shared/ready_locks.h"

enum class LoadProblemKind {
  NotExported,   // the DLL lacks the name or the ordinal, also at the end of a forward
  NoDll,         // no file of the name, also for a forward's DLL or an API set without a host
  OtherMachine,  // files of the name, none of the program's machine
  ForwardLoop,   // a forward chain that comes back on itself
  NotRead,       // the file of the name could not be read
};

// The words for a kind: "not exported", "no DLL", "other machine", "forward
// loop", "not read".
const char* LoadProblemWords(LoadProblemKind kind);

struct LoadProblem {
  LoadProblemKind kind = LoadProblemKind::NotExported;
  ModuleImport import;  // as the importing module's table gives it
  // The shortest way from the program to the importing module: the program
  // first, the importing module last.
  std::vector<const LoadModule*> chain;
  // The forward steps taken, as their texts ("NTDLL.RtlAllocateHeap").
  std::vector<std::string> forwarded;
  // The DLL name the problem is with: the import's, or the last forward's;
  // for an API set with a host, the host's.
  std::string dll;
  std::string apiSet;                  // the API set name it was reached through, if any
  const LoadModule* module = nullptr;  // NotExported, ForwardLoop: the module searched last
  // Fails at the first call, not at start: a delay import, or one of a module
  // that only delay imports load.
  bool delay = false;
  std::string file;               // NotRead, OtherMachine: the file, as messages name it
  std::string fileText;           // OtherMachine: the file, as JSON and TSV name it
  std::uint16_t fileMachine = 0;  // OtherMachine: that file's machine
  std::string failure;            // NotRead: why
};

struct LoadReport {
  // In the order the modules were checked (the program first, then the
  // DLLs as they were found), each module's in the order of its imports.
  std::vector<LoadProblem> problems;
  // Every module loaded, in the order found: the program first.
  std::vector<const LoadModule*> modules;
  // What could not be read besides the DLLs: the API set schema.
  std::vector<std::string> failures;

  // --against's statuses: 1 a file not read, 12 a name not exported (or
  // another machine's DLL, or a forward loop), 4 only DLLs not found, 0 the
  // program loads whole.
  int Status() const;
};

// What checking one module's imports finds, whatever program loads it: the
// modules it reaches, in the order reached (by its imports, and by the
// forwards they take: `from` the forwarding module), and its problems
// (without their chain and delay mark, which are the program's).
struct ModuleCheck {
  struct Step {
    const LoadModule* from;
    const LoadModule* to;
    bool delay;  // for a delay import
  };
  std::vector<Step> steps;
  std::vector<LoadProblem> problems;
  std::vector<std::string> failures;  // the API set schema not read
};

// Where a DLL name led: the provider's choice, under the name looked up.
struct Located {
  ModuleChoice choice;
  std::string dll;      // the file name looked up: the name, or its API set's host
  std::string apiSet;   // the API set name, where it was one
  bool noHost = false;  // an API set the schema does not know, or without a host
};

// Each module's check, found once and kept for every walk after it, on any
// thread: a run of programs checks each DLL's imports once, however many of
// them load it. The modules are the provider's, and last as long as it.
class CModuleChecks {
 public:
  CModuleChecks() { MakeReady(m_lock); }
  CModuleChecks(const CModuleChecks&) = delete;
  CModuleChecks& operator=(const CModuleChecks&) = delete;

  const ModuleCheck& Of(const LoadModule& module, CModuleProvider& provider);

  // Where a name led (its key: the machine, the name folded, and for an API
  // set the importer's), each looked up once for every module and walk; null
  // before.
  // What is kept stays where it is.
  const Located* Known(const std::string& key);
  const Located& Keep(std::string key, Located located);

 private:
  // A module's check, made by the first walk that asks, under its own lock:
  // the others wait for it rather than check the module too.
  struct Slot {
    Slot() { MakeReady(making); }
    std::mutex making;
    bool made = false;
    ModuleCheck check;
  };

  std::mutex m_lock;  // over both maps
  std::unordered_map<const LoadModule*, std::unique_ptr<Slot>> m_checks;
  std::unordered_map<std::string, Located> m_located;
};

// Checks the whole load of `program`, on its own machine. Each problem is
// reported once, at the import it is met by. `checks` keeps the DLLs' checks
// for the walks after it (over the same provider).
LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider, CModuleChecks& checks);
LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider);
