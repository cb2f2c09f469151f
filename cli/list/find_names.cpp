#include "list/find_names.h"

#include <optional>

#include "demangle/demangle.h"

namespace {

// The C compiler's prefix on i386 names ("_Ord3" for Ord3).
constexpr char kCPrefix = '_';

// The symbols of an import member as llvm-nm prints them: the IAT slot's is
// "__imp_" and the printed name. On ARM64EC the printed name is the symbol
// unmangled ("#name" as "name", a C++ name without its "$$h"), and code has
// three more: the thunk (the printed name), "__imp_aux_" and it, and the
// symbol as it is.
constexpr std::string_view kImpPrefix = coff::kImportSymbolPrefix;
constexpr std::string_view kAuxPrefix = coff::kAuxImportSymbolPrefix;
constexpr char kEcCPrefix = coff::kArm64ecCPrefix;
constexpr std::string_view kEcCppTag = coff::kArm64ecCppTag;
// What starts a Microsoft C++ name.
constexpr char kCppPrefix = '?';

bool IsArm64ec(std::uint16_t machine) {
  return machine == coff::kMachineArm64ec || machine == coff::kMachineArm64x;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The printed name, in two pieces around the "$$h" that unmangling drops.
struct PrintedName {
  std::string_view head, tail;
};

PrintedName PrintedNameOf(const ImportRecord& record) {
  const std::string_view symbol = record.symbol;
  if (!IsArm64ec(record.machine) || symbol.empty()) return {symbol, {}};
  if (symbol[0] == kEcCPrefix) return {symbol.substr(1), {}};
  if (symbol[0] != kCppPrefix) return {symbol, {}};
  // llvm-nm unmangles at the first "$$h", where something follows it.
  const std::size_t tag = symbol.find(kEcCppTag);
  if (tag == std::string_view::npos || tag + kEcCppTag.size() == symbol.size()) return {symbol, {}};
  return {symbol.substr(0, tag), symbol.substr(tag + kEcCppTag.size())};
}

bool IsPrefixed(std::string_view name, std::string_view prefix, const PrintedName& printed) {
  return name.size() == prefix.size() + printed.head.size() + printed.tail.size() &&
         StartsWith(name, prefix) &&
         name.substr(prefix.size(), printed.head.size()) == printed.head &&
         name.substr(prefix.size() + printed.head.size()) == printed.tail;
}

// Whether llvm-nm prints `name` among the member's symbols, but for the
// symbol itself.
bool IsPrintedSymbol(const ImportRecord& record, std::string_view name) {
  const PrintedName printed = PrintedNameOf(record);
  if (IsPrefixed(name, kImpPrefix, printed)) return true;
  if (!IsArm64ec(record.machine) || record.type == coff::kImportData) return false;
  return IsPrefixed(name, {}, printed) || IsPrefixed(name, kAuxPrefix, printed);
}

// The name after a prefix of the IAT slots' symbols, or nothing.
std::optional<std::string_view> AfterImpPrefix(std::string_view name) {
  if (StartsWith(name, kAuxPrefix)) return name.substr(kAuxPrefix.size());
  if (StartsWith(name, kImpPrefix)) return name.substr(kImpPrefix.size());
  return std::nullopt;
}

// An ARM64EC C++ symbol may hold "$$h" anywhere: its printed name is in no
// member's bytes, as no import name need be.
bool MayBeUnmangledCpp(std::string_view name) {
  const std::optional<std::string_view> rest = AfterImpPrefix(name);
  return StartsWith(name, std::string_view(&kCppPrefix, 1)) ||
         (rest && StartsWith(*rest, std::string_view(&kCppPrefix, 1)));
}

}  // namespace

bool AnswersTo(const ImportRecord& record, std::string_view name) {
  if (record.kind != MemberKind::Import) return false;
  std::string_view importName;
  if (record.symbol == name || (ImportNameOf(record, importName) && importName == name))
    return true;
  // An image's import is a name and no symbol: no prefix or slot of a
  // linker's names stands for it.
  if (record.format == LibraryFormat::Pe) return false;
  if (record.machine == coff::kMachineI386 && !record.symbol.empty() &&
      record.symbol[0] == kCPrefix && record.symbol.substr(1) == name) {
    return true;
  }
  return IsPrintedSymbol(record, name);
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
  for (const std::string& name : names) {
    if (MayBeUnmangledCpp(name)) return {};
    narrowing.push_back(kCPrefix + name);
    narrowing.push_back(kEcCPrefix + name);  // an ARM64EC thunk's
    if (const std::optional<std::string_view> rest = AfterImpPrefix(name)) {
      narrowing.emplace_back(*rest);
      narrowing.push_back(kEcCPrefix + std::string(*rest));
    }
  }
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
