// A library's import members as much as a .def file must rebuild them,
// gathered by DLL and machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import_record.h"

class CDescriptorObjects;

// One short import member.
struct DefImport {
  std::uint16_t machine = 0;
  unsigned type = 0;
  unsigned nameType = 0;
  std::uint16_t ordinalOrHint = 0;
  std::string symbol;
  std::string exportName;  // export-as imports only
  std::size_t file = 0;    // its DefFile, by DLL and machine
  bool namesWhole = true;
};

// The tool and options that rebuild a .def file.
struct DefCommand {
  bool lib = false;           // llvm-lib rather than llvm-dlltool
  const char* machine = "";   // as the tool names it
  bool killAt = false;        // -k: stdcall and fastcall imports by undecorated name
  bool noUnderscore = false;  // --no-leading-underscore: i386 names as written
};

// A place in the member table and the import found there. Offsets listed more
// than once share one import, so a table that lists one member a million
// times costs a million of these, not a million copies of its names.
struct DefMember {
  std::uint32_t index = 0;
  std::size_t import = 0;
};

// One .def file: the imports of one DLL for one machine, in member-table order.
struct DefFile {
  std::string dll;
  std::uint16_t machine = 0;
  std::vector<DefMember> members;

  // Filled by PlanDefFile:
  DefCommand command;
  std::size_t way = 0;       // which of the i386 ways the command is
  std::size_t writable = 0;  // members that get a line
};

// A member the end of the file cuts short: the library was not read whole.
struct DefCutMember {
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::string problem;
};

// Gathers a library's members: imports by DLL and machine, and the objects
// that hold something no .def line rebuilds counted (told apart by
// `descriptors` where given; without it every object counts).
class CDefCollector : public ImportRecordSink {
 public:
  explicit CDefCollector(CDescriptorObjects* descriptors = nullptr) : m_descriptors(descriptors) {}

  void OnImportRecord(const ImportRecord& record) override;

  std::vector<DefFile>& Files() { return m_files; }
  const std::vector<DefImport>& Imports() const { return m_imports; }
  std::uint32_t ObjectCount() const { return m_objects; }
  // The first member cut short, if any.
  const std::optional<DefCutMember>& CutShort() const { return m_cutShort; }

 private:
  CDescriptorObjects* m_descriptors;
  std::optional<DefCutMember> m_cutShort;
  std::vector<DefFile> m_files;  // in the order their DLL first appears
  std::vector<DefImport> m_imports;
  std::map<std::uint64_t, std::size_t> m_importAt;                        // by member offset
  std::map<std::pair<std::string, std::uint16_t>, std::size_t> m_fileOf;  // DLL, machine
  std::uint32_t m_objects = 0;
};

// The import's display line, to name it in a message.
std::string DisplayLine(const DefFile& file, const DefImport& import);
