// --against with a program: an input that is a PE image is checked as the
// loader would load it (load/load_walk.h) against the DLLs of the PATHs,
// every problem of its whole load written as a line, object or row.
#pragma once

#include <cstdint>
#include <string>

#include "against/against_run.h"
#include "against/dll_set.h"
#include "inputs/input_walker.h"
#include "inputs/stream_pool.h"
#include "load/folder_modules.h"
#include "load/load_walk.h"
#include "load/pe_module_imports.h"
#include "runner/block_output.h"

class CByteStream;

// An input opened in blocks and told by its content, as the listing tells it
// (a file that starts "MZ", whatever its name, is an image), or not. A
// program is read on from the same opening. Standard input is never one here:
// its imports are checked as a library's are.
class CProgramProbe {
 public:
  explicit CProgramProbe(const DumpInput& input);
  CProgramProbe(const CProgramProbe&) = delete;
  CProgramProbe& operator=(const CProgramProbe&) = delete;

  bool IsProgram() const { return m_program; }
  CByteStream& Stream() { return *m_blocks; }

 private:
  CPooledStream m_blocks{0};  // in blocks: a library's start is all it reads
  bool m_program = false;
};

bool IsProgramInput(const DumpInput& input);

// A TSV table has one header, written before any input is read: a run's
// inputs are looked at first, and a table is of programs' problems where
// every input is a program, of libraries' where none is. Standard input
// counts as a library.
enum class TsvTable { Libraries, Programs, Mixed };
TsvTable TsvTableOf(CInputWalker inputs);
// A run of --tsv that mixes them is a usage error: status 2, said so.
int MixedTsvTables();
// An input met in the other kind's table (a program on standard input):
// not checked, and the job failed.
JobOutcome OtherTable(const DumpInput& input, bool program);

// The TSV header of a table of programs' problems: a library problem's
// columns, then chain, forwarded, delay and api_set.
std::string LoadTsvHeader(bool withDemangled = false);

// The whole loads of a run's programs over one set of DLLs, each DLL read
// once however many programs load it; on any thread.
class CProgramCheck {
 public:
  CProgramCheck(CDllSet& dlls, const AgainstFormat& format, CAgainstTally& tally)
      : m_modules(dlls, m_imports), m_format(format), m_tally(tally) {}
  CProgramCheck(const CProgramCheck&) = delete;
  CProgramCheck& operator=(const CProgramCheck&) = delete;

  // Checks one program, read on from its probe, its problems to `out`; what
  // could not be read (the program, a DLL, the schema) comes back for
  // standard error, and fails the job.
  JobOutcome Check(const DumpInput& input, CProgramProbe& probe, CBlockOutput& out);

 private:
  CPeModuleImports m_imports;
  CFolderModules m_modules;
  CModuleChecks m_checks;
  const AgainstFormat& m_format;
  CAgainstTally& m_tally;
};
