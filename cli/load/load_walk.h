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
#include <string>
#include <vector>

#include "load/load_module.h"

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

// Checks the whole load of `program`, on its own machine. Each problem is
// reported once, at the import it is met by.
LoadReport WalkLoad(const LoadModule& program, CModuleProvider& provider);
