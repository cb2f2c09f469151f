// The tie from a long import to its DLL: the head symbol its .idata$7 names
// is defined in the .idata$2 of a head, whose import descriptor names a
// DLL-name symbol, defined in the .idata$7 of a tail, which holds the DLL's
// name. Both steps are one search: the member the symbol map gives for a
// symbol, and the symbol's definition there in a section of a given name.
// A broken tie is never guessed at: it is a problem in words. Only the ties
// are kept; heads and tails are read again when too many have been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ar_reader.h"
#include "coff_object.h"

class CByteStream;

struct Tie {
  std::string_view dll;    // the DLL's name, kept by the resolver
  std::string problem;     // why there is none
  std::uint64_t head = 0;  // member positions, for the cycle check
  std::uint64_t tail = 0;
};

// How members are read: whole up to `readWholeUpTo` bytes, else in parts of
// at most `mostHeld` bytes (the most read of one name, too); and how many
// bytes of the members read for ties are kept for the next ties.
struct MemberBounds {
  std::uint64_t readWholeUpTo = 0;
  std::size_t mostHeld = 0;
  std::size_t mostKept = 0;
};

class CTieResolver {
 public:
  CTieResolver(CArReader& archive, CByteStream& file, MemberBounds bounds);
  ~CTieResolver();

  // The tie of the imports whose .idata$7 names `headSymbol`, found once.
  // False when a member it reads is damaged.
  bool Resolve(const std::string& headSymbol, const Tie*& tie, ArchiveFault& fault);

 private:
  struct Loaded;
  struct Definition {
    Loaded* member = nullptr;
    std::string place;
    coff::Symbol symbol;
    int section = 0;
  };
  enum class Search { Found, Problem, Damaged };
  struct Role {
    std::string_view words;    // "head symbol"
    std::string_view section;  // where it must be defined
    std::string of;            // how the first messages name its context
    std::uint64_t notAt = 0;   // a member it must not be: the head, for a tail
    std::string_view cycle;    // the problem when it is
  };

  bool FindTie(const std::string& headSymbol, Tie& tie, ArchiveFault& fault);
  Search Define(const std::string& symbol, const Role& role, Definition& found,
                std::string& problem, ArchiveFault& fault);
  Search Pick(const std::string& symbol, const Role& role, std::uint64_t& at, std::string& problem);
  Search ReadDescriptor(Definition& head, std::string& nameSymbol, std::uint32_t& addend,
                        std::string& problem, ArchiveFault& fault);
  Search ReadDllName(Definition& tail, const std::string& nameSymbol, std::uint32_t addend,
                     Tie& tie, ArchiveFault& fault);
  bool Load(std::uint64_t at, const std::string& forSymbol, Loaded*& member, ArchiveFault& fault);
  bool Parse(Loaded& member, ArchiveFault& fault);
  ArchiveFault Damage(const Loaded& member, const coff::ObjectDamage& damage);

  CArReader& m_archive;
  CByteStream& m_file;
  const MemberBounds m_bounds;
  std::unordered_map<std::string, Tie> m_ties;
  // Each DLL name once, by its tail and its place there.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> m_dllNames;
  std::map<std::uint64_t, std::unique_ptr<Loaded>> m_members;
  std::size_t m_heldBytes = 0;
};
