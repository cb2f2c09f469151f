/*
 * Sorts the records of a library walk into one DefFile per DLL and machine, and counts the objects
 * that are not import descriptors. A record passes a chain of early returns (cut short, GNU
 * problem, object, repeated offset), and what is left becomes a new import. Files refer to imports
 * by index into one shared list.
 */
#include "def/def_import.h"

#include "def/def_objects.h"
#include "import_line.h"

void CDefCollector::OnImportRecord(const ImportRecord& record) {
  if (record.cutShort) {
    // Only the first cut member is kept; later ones are dropped without replacing it.
    if (!m_cutShort)
      m_cutShort = DefCutMember{record.index, record.offset, std::string(record.problem)};
    return;
  }
  // A GNU import's problem is named by the run, from the read's problems; a
  // Microsoft-format one's (an export-as name missing) by the checks below.
  if (!record.problem.empty() && record.format == LibraryFormat::Gnu) return;
  if (record.kind != MemberKind::Import) {
    if (!m_descriptors || !m_descriptors->IsDescriptorAt(record.offset)) ++m_objects;
    return;
  }
  const auto seen = m_importAt.find(record.offset);
  if (seen != m_importAt.end()) {
    // The repeated entry keeps its own member-table index but points at the import made the first
    // time.
    m_files[m_imports[seen->second].file].members.push_back({record.index, seen->second});
    return;
  }
  DefImport import;
  import.machine = record.machine;
  import.type = record.type;
  import.nameType = record.nameType;
  import.ordinalOrHint = record.ordinalOrHint;
  import.symbol = record.symbol;
  import.exportName = record.exportName;
  import.namesWhole = record.namesWhole;

  // emplace offers the next free file index and keeps the old one if the pair is known: with two
  // files present, a new pair gets 2. DLL names compare byte for byte, so "A.dll" and "a.dll" make
  // two files.
  const auto placed =
      m_fileOf.emplace(std::make_pair(std::string(record.dll), record.machine), m_files.size());
  if (placed.second) {
    m_files.emplace_back();
    m_files.back().dll = record.dll;
    m_files.back().machine = record.machine;
  }
  import.file = placed.first->second;
  // The size is the index the import is about to get, so this line and the next must run before
  // the push_back.
  m_importAt.emplace(record.offset, m_imports.size());
  m_files[import.file].members.push_back({record.index, m_imports.size()});
  m_imports.push_back(std::move(import));
}

// The DLL name comes from the file, as a DefImport holds only the file's index.
std::string DisplayLine(const DefFile& file, const DefImport& import) {
  ImportRecord record;
  record.kind = MemberKind::Import;
  record.machine = import.machine;
  record.type = import.type;
  record.nameType = import.nameType;
  record.ordinalOrHint = import.ordinalOrHint;
  record.symbol = import.symbol;
  record.dll = file.dll;
  std::string line;
  FormatImportLine(record, line);
  return line;
}
