// The long import form, one member of it: a COFF object that defines one
// "__imp_" symbol in .idata$5, whose .idata$4 and .idata$5 slots name its
// hint/name entry in .idata$6 (or hold its ordinal), and whose .idata$7 ties
// it to a head by a relocation to the head symbol. A COFF object in; what it
// imports and the head symbol out, or where it is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "coff_object.h"

struct LongImport {
  std::uint16_t machine = 0;
  unsigned type = 0;      // code with a thunk (a global symbol in .text), else data
  unsigned nameType = 0;  // the one whose rule gives the import name from the symbol
  std::uint16_t ordinalOrHint = 0;
  std::string_view symbol;  // the __imp_ symbol without "__imp_", whole, in the object
  std::string importName;   // the name in .idata$6; empty for an import by ordinal
  // The head symbol its .idata$7 refers to, or why there is none.
  std::string headSymbol;
  std::string tieProblem;
};

enum class LongImportOutcome { NotAnImport, Import, Damaged };

class CLongImportDecoder {
 public:
  // Reads at most `mostNameBytes` bytes for the import name (more is damage).
  explicit CLongImportDecoder(std::size_t mostNameBytes) : m_mostNameBytes(mostNameBytes) {}
  LongImportOutcome Decode(coff::CCoffObject& object, LongImport& import,
                           coff::ObjectDamage& damage);

 private:
  const std::size_t m_mostNameBytes;
  std::vector<coff::Relocation> m_relocations;  // kept from import to import
};
