#include "ar_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "byte_stream.h"
#include "coff_format.h"
#include "fault_words.h"
#include "little_endian.h"

namespace {

// The most bytes of a long member name read for a message.
constexpr std::size_t kMaxMemberNameChars = 256;

}  // namespace

std::string ArchiveFault::Words() const {
  std::string words = place + ": " + what;
  if (!noMemory && placeAt != at) words += " (at byte " + std::to_string(at) + ")";
  return PrintableWords(words);
}

ArchiveFault CArReader::Fault(const ArMember& member, std::string what, std::uint64_t at) {
  ArchiveFault fault;
  fault.place = Place(member, true);
  fault.placeAt = member.at;
  fault.what = std::move(what);
  fault.at = at;
  return fault;
}

bool CArReader::ReadSignature(ArchiveFault& fault) {
  char signature[sizeof coff::kArchiveMagic];
  if (m_file.SeekTo(0) && m_file.Read(signature, sizeof signature) == sizeof signature &&
      std::memcmp(signature, coff::kArchiveMagic, sizeof signature) == 0) {
    return true;
  }
  fault = ArchiveFault();
  fault.place = "the file";
  fault.what = "not an archive (no \"!<arch>\" signature)";
  return false;
}

ArMember::Role CArReader::RoleOf(std::uint64_t at, std::string_view rawName) const {
  if (at == sizeof coff::kArchiveMagic &&
      (rawName == coff::kSymbolMapName || rawName == coff::kSymbolMap64Name)) {
    return ArMember::SymbolMap;
  }
  if (rawName == coff::kLongNamesName && !m_hasLongNames) return ArMember::LongNames;
  return ArMember::Member;
}

bool CArReader::ReadHeader(std::uint64_t at, std::optional<std::uint32_t> number, ArMember& member,
                           bool& end, ArchiveFault& fault) {
  // Field by field: the name's room is kept from member to member.
  member.role = ArMember::Member;
  member.at = at;
  member.data = 0;
  member.size = 0;
  member.rawName.clear();
  member.number = number;
  end = false;
  unsigned char bytes[coff::kMemberHeaderSize];
  if (!m_file.SeekTo(static_cast<std::int64_t>(at))) {
    fault = HeaderFault(member, "no such position", at);
    return false;
  }
  const std::size_t got = m_file.Read(bytes, sizeof bytes);
  if (got == 0) {
    end = true;
    return true;
  }
  std::size_t nameLength = std::min(got, coff::kMemberNameChars);
  while (nameLength > 0 && bytes[nameLength - 1] == ' ') --nameLength;
  member.rawName.assign(reinterpret_cast<const char*>(bytes), nameLength);
  member.role = RoleOf(at, member.rawName);
  if (got < sizeof bytes) {
    fault = HeaderFault(member,
                        "its header is cut short (" + BytesWords(got) + " of " +
                            std::to_string(coff::kMemberHeaderSize) + ")",
                        at);
    return false;
  }
  if (std::memcmp(bytes + coff::kHeaderEndOffset, coff::kMemberHeaderEnd,
                  sizeof coff::kMemberHeaderEnd) != 0) {
    fault = HeaderFault(member, "its header does not end in \"`\\n\"", at + coff::kHeaderEndOffset);
    return false;
  }
  const unsigned char* sizeField = bytes + coff::kSizeFieldOffset;
  const std::optional<std::uint64_t> size = coff::ArSize(sizeField);
  if (!size) {
    fault = HeaderFault(
        member,
        "its size field \"" +
            std::string(reinterpret_cast<const char*>(sizeField), coff::kSizeFieldChars) +
            "\" is not a decimal number",
        at + coff::kSizeFieldOffset);
    return false;
  }
  member.size = *size;
  member.data = at + coff::kMemberHeaderSize;
  if (!CheckLongName(member, fault)) return false;
  if (!m_file.SeekTo(static_cast<std::int64_t>(member.data)) || !m_file.HasBytes(member.size)) {
    fault = HeaderFault(member,
                        "its size of " + BytesWords(member.size) + " runs past the end of the file",
                        at + coff::kSizeFieldOffset);
    return false;
  }
  return true;
}

// A "/N" name must point into the long-name table.
bool CArReader::CheckLongName(const ArMember& member, ArchiveFault& fault) {
  const std::optional<std::uint64_t> offset = coff::SlashNumber(member.rawName);
  if (!offset || member.role != ArMember::Member) return true;
  if (!m_hasLongNames) {
    fault = HeaderFault(
        member, "its name " + member.rawName + " points into a long-name table the archive lacks",
        member.at);
    return false;
  }
  if (*offset >= m_longNamesSize) {
    fault = HeaderFault(member,
                        "its name " + member.rawName + " points past the long-name table of " +
                            BytesWords(m_longNamesSize),
                        member.at);
    return false;
  }
  return true;
}

bool CArReader::ReadData(const ArMember& member, std::uint64_t from, std::uint64_t count,
                         std::vector<unsigned char>& out, ArchiveFault& fault) {
  const auto noMemory = [&] {
    fault = Fault(member, "no memory for its " + BytesWords(count), member.at);
    fault.noMemory = true;
    return false;
  };
  if (count > std::numeric_limits<std::size_t>::max()) return noMemory();
  try {
    out.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return noMemory();
  }
  m_file.SeekTo(static_cast<std::int64_t>(member.data + from));
  if (count > 0 && m_file.Read(out.data(), out.size()) != out.size()) {
    fault = Fault(member, "its data could not be read whole", member.data + from);
    return false;
  }
  return true;
}

bool CArReader::ReadSymbolMap(const ArMember& member, ArchiveFault& fault) {
  const std::size_t entrySize = member.rawName == coff::kSymbolMapName
                                    ? coff::kSymbolMapEntrySize
                                    : coff::kSymbolMap64EntrySize;
  if (member.size < entrySize) {
    fault = Fault(member, "its count is cut short (" + BytesWords(member.size) + ")", member.data);
    return false;
  }
  unsigned char count[coff::kSymbolMap64EntrySize];
  m_file.SeekTo(static_cast<std::int64_t>(member.data));
  m_file.Read(count, entrySize);
  const std::uint64_t symbols = ReadBigEndian(count, entrySize);
  // Checked before anything is taken for it: a count never claims memory the
  // member does not back.
  const std::uint64_t room = (member.size - entrySize) / entrySize;
  if (symbols > room) {
    fault = Fault(member,
                  "its count of " + std::to_string(symbols) +
                      " symbols runs past its end: their positions need " +
                      BytesWords(symbols * entrySize) + ", it holds " +
                      BytesWords(member.size - entrySize),
                  member.data);
    return false;
  }
  if (!ReadMapTables(member, entrySize, symbols, fault)) return false;
  m_hasMap = true;
  m_mapAt = member.at;
  return true;
}

// The positions, then the names: every symbol has its name.
bool CArReader::ReadMapTables(const ArMember& member, std::size_t entrySize, std::uint64_t count,
                              ArchiveFault& fault) {
  const std::uint64_t tableSize = count * entrySize;
  std::vector<unsigned char> table;
  if (!ReadData(member, entrySize, tableSize, table, fault) ||
      !ReadData(member, entrySize + tableSize, member.size - entrySize - tableSize, m_mapNames,
                fault)) {
    return false;
  }
  m_mapOffsets.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < m_mapOffsets.size(); ++i)
    m_mapOffsets[i] = ReadBigEndian(table.data() + i * entrySize, entrySize);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const void* zero = at < m_mapNames.size()
                           ? std::memchr(m_mapNames.data() + at, 0, m_mapNames.size() - at)
                           : nullptr;
    if (!zero) {
      fault = Fault(member,
                    "the name of symbol " + std::to_string(i) + " of " + std::to_string(count) +
                        " runs past its end",
                    member.data + entrySize + tableSize + at);
      return false;
    }
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - m_mapNames.data()) + 1;
  }
  return true;
}

bool CArReader::MapNamesAnImport() const {
  const std::string_view names(reinterpret_cast<const char*>(m_mapNames.data()), m_mapNames.size());
  for (std::size_t found = names.find(coff::kImportSymbolPrefix); found != std::string_view::npos;
       found = names.find(coff::kImportSymbolPrefix, found + 1)) {
    if (found == 0 || names[found - 1] == '\0') return true;
  }
  return false;
}

void CArReader::IndexMap() {
  m_mapIndexed = true;
  std::size_t at = 0;
  for (std::uint64_t offset : m_mapOffsets) {
    const auto* name = reinterpret_cast<const char*>(m_mapNames.data() + at);
    const std::size_t length = std::strlen(name);  // ended: checked when read
    at += length + 1;
    Definers& definers = m_mapIndex[std::string_view(name, length)];
    if (definers.count == 0) {
      definers.first = offset;
      definers.count = 1;
    } else if (offset != definers.first && (definers.count == 1 || offset != definers.second)) {
      if (definers.count == 1) definers.second = offset;
      ++definers.count;
    }
  }
}

CArReader::Definers CArReader::Lookup(std::string_view symbol) {
  if (!m_mapIndexed) IndexMap();
  const auto found = m_mapIndex.find(symbol);
  return found == m_mapIndex.end() ? Definers() : found->second;
}

void CArReader::TakeLongNames(const ArMember& member) {
  m_hasLongNames = true;
  m_longNamesAt = member.data;
  m_longNamesSize = member.size;
}

std::string CArReader::Name(const ArMember& member) {
  const std::string& raw = member.rawName;
  const std::optional<std::uint64_t> offset = coff::SlashNumber(raw);
  if (member.role != ArMember::Member) return raw;
  if (!offset) {
    if (raw.size() > 1 && raw.back() == coff::kMemberNameEnd) return raw.substr(0, raw.size() - 1);
    return raw;
  }
  if (!m_hasLongNames || *offset >= m_longNamesSize) return raw;
  const std::uint64_t room =
      std::min<std::uint64_t>(m_longNamesSize - *offset, kMaxMemberNameChars);
  std::string name(static_cast<std::size_t>(room), '\0');
  m_file.SeekTo(static_cast<std::int64_t>(m_longNamesAt + *offset));
  name.resize(m_file.Read(&name[0], name.size()));
  name = name.substr(0, name.find_first_of(std::string_view("\n\0", 2)));
  if (!name.empty() && name.back() == coff::kMemberNameEnd) name.pop_back();
  return name;
}

ArchiveFault CArReader::HeaderFault(const ArMember& member, std::string what, std::uint64_t at) {
  ArchiveFault fault = Fault(member, std::move(what), at);
  fault.place = Place(member, false);
  return fault;
}

std::string CArReader::Place(const ArMember& member, bool named) {
  const std::string at = " at byte " + std::to_string(member.at);
  switch (member.role) {
    case ArMember::SymbolMap:
      return "the symbol map" + at;
    case ArMember::LongNames:
      return "the long-name table" + at;
    case ArMember::Member:
      break;
  }
  std::string place = member.number ? "member " + std::to_string(*member.number) : "the member";
  place += at;
  const std::string name = named ? Name(member) : std::string();
  if (!name.empty()) place += " (" + name + ")";
  return place;
}
