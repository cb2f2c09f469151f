#include "against/export_table.h"

#include <algorithm>
#include <tuple>

void CExportTable::OnExportRecord(const ExportRecord& record) {
  // A gap of the address table bound to a name: the loader finds no code there.
  if (record.address == 0 && !record.forwarded) return;
  const std::size_t forwarderLength = record.forwarded ? record.forwarder.size() : 0;
  const Export entry{record.ordinal, m_names.size(), record.name.size(),
                     m_names.size() + record.name.size(), forwarderLength};
  m_names.append(record.name.data(), record.name.size());
  m_names.append(record.forwarder.data(), forwarderLength);
  m_byOrdinal.push_back(entry);
  if (!record.name.empty()) m_byName.push_back(entry);
}

void CExportTable::Freeze() {
  std::sort(m_byName.begin(), m_byName.end(), [this](const Export& a, const Export& b) {
    return std::make_tuple(NameOf(a), a.ordinal) < std::make_tuple(NameOf(b), b.ordinal);
  });
  std::sort(m_byOrdinal.begin(), m_byOrdinal.end(), [this](const Export& a, const Export& b) {
    return std::make_tuple(a.ordinal, NameOf(a)) < std::make_tuple(b.ordinal, NameOf(b));
  });
}

bool CExportTable::FindName(std::string_view name, std::uint32_t& ordinal) const {
  const auto found = std::lower_bound(
      m_byName.begin(), m_byName.end(), name,
      [this](const Export& entry, std::string_view wanted) { return NameOf(entry) < wanted; });
  if (found == m_byName.end() || NameOf(*found) != name) return false;
  ordinal = found->ordinal;
  return true;
}

bool CExportTable::FindOrdinal(std::uint32_t ordinal, std::string_view& name) const {
  const auto found = std::lower_bound(
      m_byOrdinal.begin(), m_byOrdinal.end(), ordinal,
      [](const Export& entry, std::uint32_t wanted) { return entry.ordinal < wanted; });
  if (found == m_byOrdinal.end() || found->ordinal != ordinal) return false;
  // The reader gives an ordinal either names or one record without: the
  // first is its lowest name, or "".
  name = NameOf(*found);
  return true;
}

std::string_view CExportTable::ForwarderOf(std::uint32_t ordinal) const {
  const auto found = std::lower_bound(
      m_byOrdinal.begin(), m_byOrdinal.end(), ordinal,
      [](const Export& entry, std::uint32_t wanted) { return entry.ordinal < wanted; });
  if (found == m_byOrdinal.end() || found->ordinal != ordinal) return {};
  // Every record of an ordinal carries the same address entry, so its forwarder.
  return std::string_view(m_names).substr(found->forwarderAt, found->forwarderLength);
}
