// A DLL's exports as --against looks them up: by name, and by ordinal. Built
// from the export reader's records, then frozen: sorted once, so that every
// library that names the DLL looks it up without another reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe_exports.h"

class CExportTable : public ExportRecordSink {
 public:
  // Takes a record; an address of 0 that is no forwarder exports nothing.
  void OnExportRecord(const ExportRecord& record) override;
  // Sorts what was taken. Called once, after the reading and before any look-up.
  void Freeze();

  // The ordinal `name` is exported under (the lowest, where a name is given
  // twice), or false.
  bool FindName(std::string_view name, std::uint32_t& ordinal) const;
  // Whether `ordinal` is exported, and under which name (the lowest of its
  // names, or "" for an export by number only).
  bool FindOrdinal(std::uint32_t ordinal, std::string_view& name) const;
  // Where `ordinal` is forwarded, its forwarder's text ("NTDLL.RtlAllocateHeap",
  // "DLL.#12"); "" for an ordinal that is not forwarded or not exported.
  std::string_view ForwarderOf(std::uint32_t ordinal) const;

 private:
  struct Export {
    std::uint32_t ordinal;
    std::size_t nameAt;  // in m_names
    std::size_t nameLength;
    std::size_t forwarderAt;  // in m_names; forwarderLength 0: not forwarded
    std::size_t forwarderLength;
  };
  std::string_view NameOf(const Export& entry) const {
    return std::string_view(m_names).substr(entry.nameAt, entry.nameLength);
  }

  std::string m_names;              // every name and forwarder, one after another
  std::vector<Export> m_byName;     // the named ones, by name then ordinal
  std::vector<Export> m_byOrdinal;  // all, by ordinal then name
};
