// --find: which imports answer to a name, and which names any library answered.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import_record.h"

// An import answers to NAME when its import name or its symbol is NAME, or on
// i386 its symbol is NAME with the C prefix "_" (an import by ordinal, such as
// `_Ord3`, has no import name to be found by), or NAME is one of the member's
// symbols as llvm-nm prints them: "__imp_" and the symbol (`__imp_CreateFileW`
// on x86-64, `__imp__CreateFileW@28` on i386), on ARM64EC from the symbol
// unmangled (`foo`, `__imp_foo` and `__imp_aux_foo` for `#foo`). An object
// member never does; a PE image's import answers to its name only.
bool AnswersTo(const ImportRecord& record, std::string_view name);

// The names a run searches for, and which of them an import answered to, in
// any library, on any thread.
class CFoundNames {
 public:
  explicit CFoundNames(std::vector<std::string> names);

  const std::vector<std::string>& Names() const { return m_names; }
  void MarkFound(std::size_t index) { m_found[index].store(true, std::memory_order_relaxed); }
  bool AnyFound() const;
  // The names no import answered to, in the order given.
  std::vector<std::string> Missing() const;

 private:
  std::vector<std::string> m_names;
  std::unique_ptr<std::atomic<bool>[]> m_found;
};

// What the reader may narrow its records to before AnswersTo decides: every
// record that answers to a name has a symbol or import name among these.
// None (every record decided by AnswersTo) where a name may be an ARM64EC C++
// symbol unmangled, which no member need hold.
std::vector<std::string> NarrowingNames(const std::vector<std::string>& names);

// Passes on the imports that answer to one of the names, marking which. With
// `demangled` (--demangle) an import also answers to its symbol demangled; no
// reader can narrow its records to such a name (it is in no member's bytes).
class CAnsweringImports : public ImportRecordSink {
 public:
  CAnsweringImports(ImportRecordSink& sink, const std::vector<std::string>& names,
                    CFoundNames* found, bool demangled = false)
      : m_sink(sink), m_names(names), m_found(found), m_demangled(demangled) {}
  void OnImportRecord(const ImportRecord& record) override;

 private:
  ImportRecordSink& m_sink;
  const std::vector<std::string>& m_names;
  CFoundNames* m_found;  // null: nothing is marked
  bool m_demangled;
  std::string m_text;  // the symbol demangled, once a record
};
