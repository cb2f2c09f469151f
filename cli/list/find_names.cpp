#include "list/find_names.h"

#include "demangle/demangle.h"

namespace {

// The C compiler's prefix on i386 names ("_Ord3" for Ord3).
constexpr char kCPrefix = '_';

}  // namespace

bool AnswersTo(const ImportRecord& record, std::string_view name) {
  if (record.kind != MemberKind::Import) return false;
  std::string_view importName;
  if (record.symbol == name || (ImportNameOf(record, importName) && importName == name))
    return true;
  return record.machine == coff::kMachineI386 && !record.symbol.empty() &&
         record.symbol[0] == kCPrefix && record.symbol.substr(1) == name;
}

CFoundNames::CFoundNames(std::vector<std::string> names)
    : m_names(std::move(names)), m_found(new std::atomic<bool>[m_names.size()]) {
  for (std::size_t i = 0; i < m_names.size(); ++i) m_found[i].store(false);
}

bool CFoundNames::AnyFound() const {
  for (std::size_t i = 0; i < m_names.size(); ++i)
    if (m_found[i].load(std::memory_order_relaxed)) return true;
  return false;
}

std::vector<std::string> CFoundNames::Missing() const {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < m_names.size(); ++i)
    if (!m_found[i].load(std::memory_order_relaxed)) missing.push_back(m_names[i]);
  return missing;
}

std::vector<std::string> NarrowingNames(const std::vector<std::string>& names) {
  std::vector<std::string> narrowing = names;
  for (const std::string& name : names) narrowing.push_back(kCPrefix + name);
  return narrowing;
}

void CAnsweringImports::OnImportRecord(const ImportRecord& record) {
  if (record.kind != MemberKind::Import) return;
  const bool demangled = m_demangled && DemangleName(record.symbol, m_text);
  bool answered = false;
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    if (!AnswersTo(record, m_names[i]) && !(demangled && m_text == m_names[i])) continue;
    answered = true;
    if (!m_found) break;
    m_found->MarkFound(i);
  }
  if (answered) m_sink.OnImportRecord(record);
}
