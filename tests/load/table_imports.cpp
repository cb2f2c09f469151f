/*
 * Parses a tab-separated import table into lists keyed by file name, then answers import queries
 * from them without opening the queried file. The constructor reads the table once. ReadImports
 * then copies a stored list out, or sets a failure text and leaves the caller's list as it was.
 */
#include "table_imports.h"

#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

CTableImports::CTableImports(const std::string& table) {
  std::ifstream in(table);
  m_opened = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 4) continue;
    // Indexing creates the entry before the "-" test, so a file without imports is still found,
    // with an empty list.
    std::vector<ModuleImport>& imports = m_imports[fields[0]];
    if (fields[1] == "-") {
      m_names.push_back(fields[0]);
      continue;
    }
    ModuleImport import;
    import.table = fields[1] == "DelayImport" ? ImportTable::DelayImport : ImportTable::Import;
    import.dll = fields[2];
    import.byOrdinal = fields[3][0] == '#';
    if (import.byOrdinal)
      import.ordinal = static_cast<std::uint32_t>(std::stoul(fields[3].substr(1)));
    else
      import.name = fields[3];
    imports.push_back(import);
  }
}

bool CTableImports::ReadImports(const std::filesystem::path& path,
                                std::vector<ModuleImport>& imports, std::string& failure) {
  // The folder plays no part in the key, so same-named files in different folders share one list.
  const auto found = m_imports.find(native::TextOfName(path.filename()));
  if (found == m_imports.end()) {
    failure = "not a PE image to llvm-readobj";
    return false;
  }
  imports = found->second;
  return true;
}
