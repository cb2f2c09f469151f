// The imports two libraries have in common, found while the new one is read,
// so that only the old library is kept whole: each new member is looked up
// among the old imports as it comes, and a new member that is the only one of
// its import and the same in every field CompareVariant compares as the only
// old member goes by unkept. Every other member of both sides is kept, so
// comparing what is kept gives what comparing all would.
//
// Exact: identities and fields are compared byte for byte; the hash only
// picks a table slot (tests pass in a weak one). A new member that went by
// and then meets a second new member of its import comes back as a stand-in:
// the old member's fields, which were found equal to its own, with its own
// index, position and format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff/diff_model.h"
#include "diff/import_store.h"
#include "import_record.h"

class CSieve {
 public:
  explicit CSieve(IdentityHasher hash = SeededIdentityHash);
  CSieve(const CSieve&) = delete;
  CSieve& operator=(const CSieve&) = delete;

  // The readings, in this order: the old library whole, then the new one,
  // whose members that may have changed are kept in `kept`.
  ImportRecordSink& Old() { return m_old; }
  ImportRecordSink& New(CImportStore& kept);
  // The old members of imports that may have changed, and the object members'
  // count, into `kept`.
  void KeepOldRest(CImportStore& kept) const;

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // The old members of one identity, and what the new library has of it.
  struct Group {
    std::uint32_t first = 0;    // the first old member
    std::uint8_t oldCount = 0;  // old members: 1, or 2 for more
    std::uint8_t newCount = 0;  // new members so far: 0, 1, or 2 for more
    // The one new member went by unkept: what a stand-in needs of it.
    bool leftOut = false;
    bool newNamesWhole = true;
    LibraryFormat newFormat = LibraryFormat::Microsoft;
    std::uint32_t newIndex = 0;
    std::uint64_t newOffset = 0;
  };

  // The new library's reading.
  class CNewReading : public ImportRecordSink {
   public:
    explicit CNewReading(CSieve& sieve) : m_sieve(sieve) {}
    void OnImportRecord(const ImportRecord& record) override { m_sieve.OnNew(record); }

   private:
    CSieve& m_sieve;
  };

  void OnNew(const ImportRecord& record);
  // Groups the old imports by identity, once the old library is read.
  void Index();
  // The packed identity of old import `old`, and its name.
  std::uint64_t PackedOf(const ImportRecord& old, std::uint32_t number) const;
  // The number of a DLL folded to lower case, or kNone where the old library
  // has no such DLL.
  std::uint32_t DllNumber(std::string_view dll);
  // Whether old import `old` has the identity of `packed` and `name`.
  bool SameIdentity(std::uint32_t old, std::uint64_t packed, std::string_view name) const;
  // The slot of an identity: where its group stands, or the empty one where it would.
  std::size_t Slot(std::uint64_t packed, std::string_view name, std::uint64_t hash) const;
  // The group of an identity, or kNone.
  std::uint32_t Find(std::uint64_t packed, std::string_view name, std::uint64_t hash) const;
  ImportRecord StandIn(const Group& group) const;

  IdentityHasher m_hash;
  CImportStore m_old;
  std::vector<Group> m_groups;
  std::vector<std::uint32_t> m_groupOf;  // each old import's
  // Open addressing over m_groups, at most half the slots taken: each slot a
  // group's number in its low 32 bits and its hash's high 32 bits above, so
  // that most slots of other identities are passed by without reading them.
  std::vector<std::uint64_t> m_slots;
  // The DLL number of each of the old store's DLL fields, and of each DLL
  // name folded to lower case.
  std::vector<std::uint32_t> m_dllNumberOf;
  std::unordered_map<std::string, std::uint32_t> m_dllNumbers;
  // The last DLL field a new member had, and its number: most members name
  // the DLL the one before named.
  std::string m_lastDll;
  std::uint32_t m_lastDllNumber = kNone;
  // The old import a new member most likely matches: the one after the last
  // matched, as libraries of two versions list most members in one order.
  std::uint32_t m_guess = 0;
  CImportStore* m_newKept = nullptr;
  CNewReading m_newReading;
};
