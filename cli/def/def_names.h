// The names of the files one run writes, and of the libraries their commands
// write: never a file the run reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "inputs/input_walker.h"
#include "platform/platform.h"

// The files a run reads, known by their identity, not by how they are named:
// a rebuild command that names one of them would replace it.
class CInputFiles {
 public:
  // Every input the walk will give, walked ahead on a copy of it.
  explicit CInputFiles(CInputWalker inputs);

  // Whether the path names one of them (through any spelling or link).
  bool Holds(const std::filesystem::path& path) const;

 private:
  std::set<native::FileIdentity> m_files;
};

// What a .def file is named: STEM.def, whose command writes the library.
struct DefFileName {
  std::string stem;
  std::string def;      // STEM.def
  std::string library;  // STEM.rebuilt.lib, or STEM.rebuilt.a after a library named so
};

// Hands out file stems within one run: each once, compared without regard to
// ASCII case (as Windows and macOS compare names), so that no file of the run
// overwrites another, and none whose .def file or rebuilt library in the
// folder is a file the run reads.
class CDefFileNames {
 public:
  CDefFileNames(const std::filesystem::path& folder, const CInputFiles& inputs)
      : m_folder(folder), m_inputs(inputs) {}

  // A name for the DLL's file: the DLL name without its extension, with every
  // byte that is not safe in a file name or a shell word made '_', never
  // starting with '.' or '-', never a Windows device name, at most
  // kMaxStemBytes long. When that is taken: "-MACHINE" after it if it was
  // taken for another machine, then "-2", "-3", ... until one is free. The
  // library's extension follows the source's name (".a" after ".a", else
  // ".lib"); `source` is empty for standard input.
  DefFileName Claim(const std::string& dll, std::uint16_t machine,
                    const std::filesystem::path& source);

  static constexpr std::size_t kMaxStemBytes = 120;

 private:
  bool Take(const std::string& stem, std::uint16_t machine, DefFileName& name);

  std::filesystem::path m_folder;
  const CInputFiles& m_inputs;
  std::string m_extension;                       // of the library being claimed for
  std::map<std::string, std::uint16_t> m_taken;  // lower-cased, with its machine
};
