// Module-definition (.def) files that rebuild a library's import members: one
// file per DLL and machine, each with the llvm-dlltool (or llvm-lib) command
// that turns it back into an import library.
//
// What the tools make of a .def line was found by running llvm-dlltool-19 and
// llvm-lib-19; tests/def checks every rule here by rebuilding and comparing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "import_line.h"
#include "import_member.h"

// One short import member, as much of it as a .def line must rebuild.
struct DefImport {
  ImportObjectHeader header;
  std::string symbol;
  std::string exportName;  // export-as imports only
  std::size_t file = 0;    // its DefFile, by DLL and machine
  bool namesWhole = true;  // the names read fill the header's SizeOfData exactly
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

// Gathers a library's members: imports by DLL and machine, objects counted.
class CDefCollector : public ListedMemberSink {
 public:
  void OnListedMember(const ListedMember& member) override;

  std::vector<DefFile>& Files() { return m_files; }
  const std::vector<DefImport>& Imports() const { return m_imports; }
  std::uint32_t ObjectCount() const { return m_objects; }
  std::uint32_t ListedCount() const { return m_listed; }

 private:
  std::vector<DefFile> m_files;  // in the order their DLL first appears
  std::vector<DefImport> m_imports;
  std::map<std::uint32_t, std::size_t> m_importAt;                        // by member offset
  std::map<std::pair<std::string, std::uint16_t>, std::size_t> m_fileOf;  // DLL, machine
  std::uint32_t m_objects = 0;
  std::uint32_t m_listed = 0;
};

// Hands out file stems within one run: each once, compared without regard to
// ASCII case (as Windows and macOS compare names), so that no file of the run
// overwrites another.
class CDefFileNames {
 public:
  // A stem for the DLL's file: the DLL name without its extension, with every
  // byte that is not safe in a file name or a shell word made '_', never
  // starting with '.' or '-', never a Windows device name, at most
  // kMaxStemBytes long. When that is taken: "-MACHINE" after it if it was
  // taken for another machine, then "-2", "-3", ... until one is free.
  std::string Claim(const std::string& dll, std::uint16_t machine);

  static constexpr std::size_t kMaxStemBytes = 120;

 private:
  bool Take(const std::string& stem, std::uint16_t machine);
  std::map<std::string, std::uint16_t> m_taken;  // lower-cased, with its machine
};

// Chooses the tool and options that rebuild the most of the file's members:
// all of them, where any way can.
void PlanDefFile(DefFile& file, const std::vector<DefImport>& imports);

// The line under EXPORTS that rebuilds the import with the file's command; or
// false, and why no line does.
bool DefEntry(const DefFile& file, const DefImport& import, std::string& entry,
              std::string& reason);

// The import's display line, to name it in a message.
std::string DisplayLine(const DefFile& file, const DefImport& import);

// The file's first lines, down to EXPORTS, its command naming STEM.def and
// STEM.lib; the entries of its members follow.
std::string DefFileHeading(const DefFile& file, const std::string& stem);
