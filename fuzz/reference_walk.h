// A second, deliberately plain reading of an import library held in memory:
// the fuzz target compares every record, every line and the outcome of the real
// reader with it. It shares no code with the reader (its own Size parse, byte
// access, name fields and hex formatting), so a fault in one is not hidden by
// the same fault in the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import_lib_reader.h"

// The fuzzer is to be guided by the reader's branches, not by this model's,
// and tracing the model's byte loops would only slow every run.
#if defined(__clang__)
#define QUENLARK_NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#define QUENLARK_NOT_TRACED
#endif

class CReferenceWalk {
 public:
  QUENLARK_NOT_TRACED CReferenceWalk(const std::uint8_t* data, std::size_t size)
      : m_data(data), m_size(size) {
    Walk();
  }

  // The outcome when the walk ends before the first member; ReadResult::Complete otherwise.
  const LoadResult& Preamble() const { return m_preamble; }
  std::uint32_t MemberCount() const { return m_memberCount; }

  // What this reading says of one listed member.
  struct Record {
    std::uint32_t index = 0;   // in the member table
    std::uint64_t offset = 0;  // of its 60-byte header
    bool shortImport = false;  // Sig1 0, Sig2 0xffff, Version 0
    std::uint16_t machine = 0;
    unsigned type = 0;
    unsigned nameType = 0;
    std::uint16_t ordinalOrHint = 0;
    std::string symbol;
    std::string dll;
    std::string exportName;
    bool exportNameMissing = false;  // an export-as import whose names end before it
    bool namesWhole = false;
    bool cutShort = false;  // the file ends before the member does
  };

  // Member `index`: true with what it holds, or false with the failure it ends in.
  QUENLARK_NOT_TRACED bool Read(std::uint32_t index, Record& record, LoadResult& failure) const {
    const std::uint32_t offset = Le32(m_offsetTable + 4 * std::uint64_t{index});
    if (offset >= 0x80000000u) return Fail(10, failure);
    const std::uint64_t header = offset;
    if (header + 60 > m_size) return Fail(11, failure);
    if (header + 80 > m_size) return Fail(12, failure);
    const std::uint64_t import = header + 60;
    const std::uint16_t sig1 = Le16(import);
    const std::uint16_t sig2 = Le16(import + 2);
    const std::uint16_t version = Le16(import + 4);
    const std::uint32_t sizeOfData = Le32(import + 12);
    const std::uint16_t info = Le16(import + 18);
    record.index = index;
    record.offset = offset;
    record.shortImport = sig1 == 0 && sig2 == 0xffff && version == 0;
    record.machine = sig1 == 0 && sig2 == 0xffff ? Le16(import + 6) : sig1;
    record.type = info & 3u;
    record.nameType = (info >> 2) & 7u;
    record.ordinalOrHint = Le16(import + 16);
    std::uint64_t p = import + 20;
    TakeName(p, record.symbol);
    PassZero(p);
    const std::uint64_t dllAt = p;
    TakeName(p, record.dll);
    record.exportName.clear();
    record.exportNameMissing = false;
    std::uint64_t namesSize = record.symbol.size() + 1 + record.dll.size() + 1;
    // Cut short: an import's last name that can run into the end of the file
    // does (it has no zero byte of its own there), or the member's Size field
    // or the import header's SizeOfData reach past the end. An object's first
    // bytes are no names: only its Size counts.
    bool ranOut = false;
    if (record.shortImport && record.nameType == 4) {
      // The DLL name, past its zero byte: an export-as name after it ends
      // within the names' size, or is missing; it cannot run out.
      PassZero(p);
      ranOut = p >= m_size && (p == dllAt || m_data[p - 1] != 0);
      const std::uint64_t exportAt = p;
      TakeName(p, record.exportName);
      namesSize += record.exportName.size() + 1;
      // The name counts only where its zero byte lies within the SizeOfData
      // bytes the import header gives the names.
      const void* zero =
          exportAt < m_size ? std::memchr(m_data + exportAt, 0, m_size - exportAt) : nullptr;
      const std::uint64_t zeroAt =
          zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - m_data)
               : UINT64_MAX;
      record.exportNameMissing = zeroAt >= import + 20 + std::uint64_t{sizeOfData};
    } else if (record.shortImport) {
      const bool zeroEnded = record.dll.size() < 500 && p < m_size && m_data[p] == 0;
      const std::uint64_t dllEnd = zeroEnded ? p + 1 : p;
      ranOut = dllEnd >= m_size && (dllEnd == dllAt || m_data[dllEnd - 1] != 0);
    }
    record.namesWhole = namesSize == sizeOfData && !record.exportNameMissing;
    char field[11] = {};
    std::memcpy(field, m_data + header + 48, 10);
    const long long size = std::strtoll(field, nullptr, 10);
    const std::uint64_t dataEnd = header + 60 +
                                  static_cast<std::uint64_t>(size < 0            ? 0
                                                             : size > 2147483647 ? 2147483647
                                                                                 : size);
    const std::uint64_t namesEnd = record.shortImport ? import + 20 + sizeOfData : 0;
    record.cutShort = ranOut || std::max(dataEnd, namesEnd) > m_size;
    return true;
  }

  // The display line of a member, from its fields by the line's rules.
  QUENLARK_NOT_TRACED static std::string Line(const Record& record) {
    static const char* const kTypes[] = {"code", "data", "const", "???"};
    static const char* const kNameTypes[] = {"ordinal", "name", "noprefix", "undecorate"};
    char tags[64];
    std::snprintf(tags, sizeof tags, "[%s] [%s] [%x] ", kTypes[record.type & 3u],
                  record.nameType < 4 ? kNameTypes[record.nameType] : "???",
                  static_cast<unsigned>(record.ordinalOrHint));
    return tags + record.symbol + " (" + record.dll + ")";
  }

  // Member `index`: true with its line, or false with the failure it ends in.
  QUENLARK_NOT_TRACED bool Member(std::uint32_t index, std::string& line,
                                  LoadResult& failure) const {
    Record record;
    if (!Read(index, record, failure)) return false;
    line = Line(record);
    return true;
  }

 private:
  static bool Fail(int number, LoadResult& failure) {
    failure = ParseErrorResult(number);
    return false;
  }

  QUENLARK_NOT_TRACED std::uint32_t Le32(std::uint64_t at) const {
    return m_data[at] | m_data[at + 1] << 8 | m_data[at + 2] << 16 |
           std::uint32_t{m_data[at + 3]} << 24;
  }
  QUENLARK_NOT_TRACED std::uint16_t Le16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(m_data[at] | m_data[at + 1] << 8);
  }

  QUENLARK_NOT_TRACED void TakeName(std::uint64_t& p, std::string& name) const {
    name.clear();
    while (name.size() < 500 && p < m_size && m_data[p] != 0)
      name += static_cast<char>(m_data[p++]);
  }

  // Past the zero byte that ends a name field: a name that filled its 500 bytes
  // loses the rest of itself, zero byte included; or to the end of the file.
  QUENLARK_NOT_TRACED void PassZero(std::uint64_t& p) const {
    const void* zero = p < m_size ? std::memchr(m_data + p, 0, m_size - p) : nullptr;
    p = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - m_data) + 1
             : std::max<std::uint64_t>(p, m_size);
  }

  QUENLARK_NOT_TRACED void Walk() {
    if (m_size < 8) return Stop(1);
    if (std::memcmp(m_data, "!<arch>\n", 8) != 0) return Stop(2);
    if (m_size < 68) return Stop(3);
    // strtol is the reference for the Size field; ten characters, no more.
    char field[11] = {};
    std::memcpy(field, m_data + 8 + 48, 10);
    long long size = std::strtoll(field, nullptr, 10);
    if (size > 2147483647) size = 2147483647;
    std::int64_t p = 68 + size;
    if (p < 0) return Stop(4);
    if (p % 2 != 0) ++p;
    if (static_cast<std::uint64_t>(p) + 60 > m_size) return Stop(5);
    p += 60;
    if (static_cast<std::uint64_t>(p) + 4 > m_size) return Stop(6);
    m_memberCount = Le32(p);
    p += 4;
    const std::uint64_t offsetBytes = std::uint64_t{m_memberCount} * 4;
    if (offsetBytes > 0xffffffffu) return NoMemory();
    if (p + offsetBytes > m_size) return Stop(7);
    m_offsetTable = p;
    p += offsetBytes;
    if (static_cast<std::uint64_t>(p) + 4 > m_size) return Stop(8);
    const std::uint64_t indexBytes = std::uint64_t{Le32(p)} * 2;
    p += 4;
    if (indexBytes > 0xffffffffu) return NoMemory();
    if (p + indexBytes > m_size) return Stop(9);
  }

  void Stop(int number) {
    m_preamble = ParseErrorResult(number);
    m_memberCount = 0;
  }
  void NoMemory() {
    m_preamble = LoadResult();
    m_preamble.outcome = ReadResult::NoMemory;
    m_memberCount = 0;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
  LoadResult m_preamble;
  std::uint32_t m_memberCount = 0;
  std::uint64_t m_offsetTable = 0;
};
