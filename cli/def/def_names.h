// The names of the .def files one run writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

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
