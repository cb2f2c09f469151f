// How --against writes a problem: a text line (the library's line and what
// is wrong with it), a JSON object or a TSV row whose import is written by the
// listing's own field writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "against/dll_set.h"
#include "against/import_check.h"
#include "import_record.h"
#include "list/listing.h"
#include "runner/block_output.h"

enum class ProblemKind {
  NotExported,    // the DLL does not export it (or there is no name to look up)
  OtherFunction,  // by ordinal: the ordinal names another function than the symbol
  NoDll,          // no DLL of that name given
  OtherMachine,   // only DLLs of that name of another machine given
};

struct ImportProblem {
  ProblemKind kind = ProblemKind::NotExported;
  const CDllFile* dll = nullptr;  // checked against, or of another machine; null for no DLL
  ImportCheck check;
};

// "not exported by kernel32.dll", "ordinal 7 is exported as Other by w.dll, and
// Open as ordinal 1", "no DLL named widgets.dll given", ...; with `imports`,
// what is said once for that many imports of a DLL not given: "no DLL named
// widgets.dll given (961 imports)".
std::string ProblemMessage(const ImportRecord& record, const ImportProblem& problem,
                           std::uint64_t imports = 0);

// The TSV header: the problem's own fields, then the import's, each prefixed
// "import_" (`import_demangled` among them with --demangle), then `imports`
// (not with --each-import).
std::string AgainstTsvHeader(bool withDemangled = false, bool eachImport = false);

// Writes the problems of one library.
class CProblemWriter {
 public:
  // `prefix`: what starts a text line ("PATH:" or nothing); `file`: the
  // library's path as JSON and TSV give it. With `demangle` a text line shows
  // the import's name demangled, and the import has the `demangled` field.
  // With `eachImport` the objects and rows have no `imports` field.
  CProblemWriter(OutputForm form, std::string prefix, std::string_view file, CBlockOutput& out,
                 bool demangle = false, bool eachImport = false);

  // One import's problem: its line and what is wrong.
  void Write(const ImportRecord& record, const ImportProblem& problem);
  // The problem of `imports` imports from one DLL not given, said once:
  // "PATH:" and the message; `record` the first of them.
  void WriteCount(const ImportRecord& record, const ImportProblem& problem, std::uint64_t imports);

 private:
  template <class Writer>
  void WriteFields(const ImportRecord& record, const ImportProblem& problem, std::uint64_t imports);

  OutputForm m_form;
  bool m_demangle;
  bool m_eachImport;
  std::string m_prefix;
  std::string m_file;  // escaped for the form, once
  CBlockOutput& m_out;
  std::string m_line;
  std::string m_demangled;
};
