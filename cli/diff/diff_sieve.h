// The imports two large libraries have in common, found without keeping their
// names: a first reading of both takes a fingerprint of each member, a second
// reading of the old library keeps only the members of imports that may have
// changed. Names are most of a library's bytes, and memory taken fresh is
// dear: kept whole, two 60,000-member libraries cost several times their reading.
//
// An import is left out of the comparison when it is one member on each side
// and the two agree in all CompareImports compares; every other member of
// both sides is kept, so comparing what is kept gives what comparing all would.
// A new member left out for an import that then gets a second new member is
// stood in for by a copy of the old one: CompareImports shows the last of
// duplicates, so the copy counts and is never shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import_record.h"
#include "import_store.h"

class CSieve {
 public:
  // `oldSize`: the old library's size in bytes, which bounds its member count.
  explicit CSieve(std::uintmax_t oldSize);

  // The readings, in this order; each a sink for one reading of one side.
  ImportRecordSink& OldFirst() { return m_oldFirst; }
  // Keeps the new members that are not the same as an old one in `kept`.
  ImportRecordSink& NewFirst(CImportStore& kept);
  // Keeps the old members of imports that may have changed in `kept`, and the
  // stand-ins in the new side's store.
  ImportRecordSink& OldSecond(CImportStore& kept);

  // False when the second reading did not meet the first: the file changed.
  bool Consistent() const;

 private:
  // 64 bits of two hash lanes of different make. Two identities that share
  // one only keep more members; a member is left out only when its identity's
  // and its variant's both equal an old member's.
  using Fingerprint = std::uint64_t;
  static constexpr std::uint32_t kNone = 0xffffffffu;
  // An identity of the old side: how many members it has on each side, and
  // the variant of its first old member. Small: there is one per import.
  struct Entry {
    Fingerprint identity = 0;
    Fingerprint variant = 0;
    std::uint32_t leftOut = kNone;  // the new member found the same, by import number
    std::uint8_t oldCount = 0;      // 0, 1, or 2 for more
    std::uint8_t newCount = 0;
    bool differs = false;  // a new member of another variant
    bool Kept() const { return oldCount != 1 || newCount != 1 || differs; }
  };

  // One reading: numbers the import members, hands the objects on or not.
  class CReading : public ImportRecordSink {
   public:
    using Handler = void (CSieve::*)(const ImportRecord&, std::uint32_t);
    CReading(CSieve& sieve, Handler onImport, bool passObjects)
        : m_sieve(sieve), m_onImport(onImport), m_passObjects(passObjects) {}
    void OnImportRecord(const ImportRecord& record) override;
    std::uint32_t Imports() const { return m_imports; }
    bool Ran() const { return m_ran; }
    void Start() { m_ran = true; }

   private:
    CSieve& m_sieve;
    Handler m_onImport;
    bool m_passObjects;
    bool m_ran = false;
    std::uint32_t m_imports = 0;
  };

  Fingerprint Hash(std::string_view bytes) const;
  // The fingerprints of a member's identity and variant.
  void Take(const ImportRecord& record, Fingerprint& identity, Fingerprint& variant);
  // The entry of an identity, or kNone; Insert adds it if missing.
  std::uint32_t Find(const Fingerprint& identity) const;
  std::uint32_t Insert(const Fingerprint& identity, const Fingerprint& variant);

  void OnOldFirst(const ImportRecord& record, std::uint32_t number);
  void OnNewFirst(const ImportRecord& record, std::uint32_t number);
  void OnOldSecond(const ImportRecord& record, std::uint32_t number);

  std::uint64_t m_seedA;
  std::uint64_t m_seedB;
  std::vector<Entry> m_entries;
  std::vector<std::uint32_t> m_slots;     // open addressing over m_entries
  std::vector<std::uint32_t> m_oldEntry;  // each old import's entry, by import number
  CImportStore* m_kept = nullptr;         // of the reading going on
  CImportStore* m_newKept = nullptr;
  bool m_consistent = true;
  // The last DLL seen and its fingerprints, folded and as it is: most members
  // name the DLL the one before named.
  bool m_haveDll = false;
  std::string m_lastDll;
  Fingerprint m_lastDllFolded;
  Fingerprint m_lastDllBytes;

  CReading m_oldFirst;
  CReading m_newFirst;
  CReading m_oldSecond;
};
