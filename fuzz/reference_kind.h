// A second, plain reading of the kind rule over bytes in memory, sharing no
// code with reader/archive_kind.cpp: where it says GNU, quenlark-dump gives the
// GNU reader's answer; everywhere else it gives the dialog's. The dialog
// agreement fuzzer holds quenlark-dump to that on every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reference_walk.h"  // QUENLARK_NOT_TRACED

class CReferenceKind {
 public:
  // True where the rule sends the bytes to the GNU reader.
  QUENLARK_NOT_TRACED static bool IsGnu(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || std::memcmp(data, "!<arch>\n", 8) != 0) return false;
    if (size == 8) return true;  // the empty archive
    if (size < 68) return false;
    const CReferenceKind file(data, size);
    return !file.HasSecondLinkerMember() && file.GnuStart();
  }

 private:
  CReferenceKind(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  // The header at `at` as text, or empty where the file ends inside it.
  QUENLARK_NOT_TRACED std::string Header(std::uint64_t at) const {
    if (at + 60 > m_size) return std::string();
    return std::string(reinterpret_cast<const char*>(m_data) + at, 60);
  }

  QUENLARK_NOT_TRACED std::uint32_t Le32(std::uint64_t at) const {
    return m_data[at] | m_data[at + 1] << 8 | m_data[at + 2] << 16 |
           std::uint32_t{m_data[at + 3]} << 24;
  }

  // As the dialog's walk reads it: a second member named "/", or a member
  // count and symbol count whose tables (under 4 GiB each) fit the file.
  QUENLARK_NOT_TRACED bool HasSecondLinkerMember() const {
    char field[11] = {};
    std::memcpy(field, m_data + 56, 10);
    long long size = std::strtoll(field, nullptr, 10);
    if (size > 2147483647) size = 2147483647;
    if (size < -2147483647 - 1) size = -2147483647 - 1;
    long long second = 68 + size;
    if (second < 0) return false;
    if (second % 2 != 0) ++second;
    const auto at = static_cast<std::uint64_t>(second);
    if (at + 16 <= m_size && std::memcmp(m_data + at, "/               ", 16) == 0) return true;
    std::uint64_t p = at + 60;
    if (p + 4 > m_size) return false;
    const std::uint64_t offsetBytes = std::uint64_t{Le32(p)} * 4;
    p += 4;
    if (offsetBytes > 0xffffffffu || p + offsetBytes + 4 > m_size) return false;
    p += offsetBytes;
    const std::uint64_t indexBytes = std::uint64_t{Le32(p)} * 2;
    p += 4;
    return indexBytes <= 0xffffffffu && p + indexBytes <= m_size;
  }

  // An ar header's size: digits, then blanks to the field's end.
  QUENLARK_NOT_TRACED static bool ArSize(const std::string& header, std::uint64_t& size) {
    const std::string field = header.substr(48, 10);
    const std::size_t digits = field.find_first_not_of("0123456789");
    if (digits == 0) return false;
    if (digits != std::string::npos && field.find_first_not_of(' ', digits) != std::string::npos) {
      return false;
    }
    size = std::strtoull(field.substr(0, digits).c_str(), nullptr, 10);
    return size <= 2147483647;
  }

  // The members from the start: an exact symbol map first, or text long
  // names, then an object file's member, each whole in the file.
  QUENLARK_NOT_TRACED bool GnuStart() const {
    std::uint64_t at = 8;
    bool longNames = false;
    for (int index = 0; index < 3; ++index) {
      const std::string header = Header(at);
      std::uint64_t size = 0;
      if (header.empty() || header.compare(58, 2, "`\n") != 0 || !ArSize(header, size))
        return false;
      const std::uint64_t data = at + 60;
      if (data + size > m_size) return false;
      std::string name = header.substr(0, 16);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name == "/" || name == "/SYM64/") {
        if (index != 0 || !ExactMap(data, size, name == "/" ? 4 : 8)) return false;
      } else if (name == "//") {
        if (longNames || std::memchr(m_data + data, 0, size < 64 ? size : 64)) return false;
        longNames = true;
      } else if (IsMemberName(name, longNames)) {
        return ObjectStart(data, size) && MemberOrEnd(data + size + size % 2, longNames);
      } else {
        return false;
      }
      at = data + size + size % 2;
    }
    return false;
  }

  // "/N" after long names, or "name/".
  QUENLARK_NOT_TRACED static bool IsMemberName(const std::string& name, bool longNames) {
    if (name.size() > 1 && name[0] == '/' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
      return longNames;
    }
    return name.size() > 1 && name.find('/') == name.size() - 1 &&
           name.find('\0') == std::string::npos && name.find('\n') == std::string::npos;
  }

  // The end of the file, or a member header as ar writes it, its data whole.
  QUENLARK_NOT_TRACED bool MemberOrEnd(std::uint64_t at, bool longNames) const {
    if (at >= m_size) return true;
    const std::string header = Header(at);
    std::uint64_t size = 0;
    if (header.empty() || header.compare(58, 2, "`\n") != 0 || !ArSize(header, size) ||
        at + 60 + size > m_size) {
      return false;
    }
    std::string name = header.substr(0, 16);
    name.erase(name.find_last_not_of(' ') + 1);
    return IsMemberName(name, longNames);
  }

  // A big-endian count, its positions, exactly that many names, at most 7
  // zero bytes after them.
  QUENLARK_NOT_TRACED bool ExactMap(std::uint64_t data, std::uint64_t size, int entry) const {
    if (size < static_cast<std::uint64_t>(entry)) return false;
    std::uint64_t count = 0;
    for (int i = 0; i < entry; ++i) count = count << 8 | m_data[data + i];
    if (count > (size - entry) / entry) return false;
    std::uint64_t p = data + entry + count * entry;
    const std::uint64_t end = data + size;
    for (std::uint64_t name = 0; name < count; ++name) {
      while (p < end && m_data[p] != 0) ++p;
      if (p == end) return false;
      ++p;
    }
    if (end - p > 7) return false;
    for (; p < end; ++p)
      if (m_data[p] != 0) return false;
    return true;
  }

  QUENLARK_NOT_TRACED bool ObjectStart(std::uint64_t data, std::uint64_t size) const {
    if (size < 4) return false;
    const std::uint8_t* d = m_data + data;
    if (std::memcmp(d,
                    "\x7f"
                    "ELF",
                    4) == 0 ||
        std::memcmp(d, "BC\xc0\xde", 4) == 0 || std::memcmp(d, "\0\0\xff\xff", 4) == 0) {
      return true;
    }
    const unsigned machine = d[0] | d[1] << 8;
    return machine == 0x14c || machine == 0x1c4 || machine == 0x8664 || machine == 0xaa64 ||
           machine == 0xa641 || machine == 0xa64e;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
};
