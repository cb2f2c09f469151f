// A second, deliberately plain reading of an import library held in memory:
// the fuzz target compares every line and the outcome of the real reader with
// it. It shares no code with the reader (its own Size parse, byte access and
// hex formatting), so a fault in one is not hidden by the same fault in the other.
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

class ReferenceWalk {
 public:
  QUENLARK_NOT_TRACED ReferenceWalk(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {
    Walk();
  }

  // The outcome when the walk ends before the first member; LoadOk otherwise.
  const LoadResult& Preamble() const { return preamble_; }
  std::uint32_t MemberCount() const { return memberCount_; }

  // Member `index`: true with its line, or false with the failure it ends in.
  QUENLARK_NOT_TRACED bool Member(std::uint32_t index, std::string& line,
                                  LoadResult& failure) const {
    const std::uint32_t offset = Le32(offsetTable_ + 4 * std::uint64_t{index});
    if (offset >= 0x80000000u) return Fail(10, failure);
    const std::uint64_t header = offset;
    if (header + 60 > size_) return Fail(11, failure);
    if (header + 80 > size_) return Fail(12, failure);
    const std::uint16_t hint = Le16(header + 60 + 16);
    const std::uint16_t info = Le16(header + 60 + 18);
    std::uint64_t p = header + 80;
    const std::string name = TakeName(p);
    // A name that filled its field loses the rest of itself, zero byte included.
    const void* zero = p < size_ ? std::memchr(data_ + p, 0, size_ - p) : nullptr;
    p = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - data_) + 1
             : std::max<std::uint64_t>(p, size_);
    const std::string dll = TakeName(p);

    static const char* const kTypes[] = {"code", "data", "const", "???"};
    static const char* const kNameTypes[] = {"ordinal", "name", "noprefix", "undecorate"};
    const unsigned nameType = (info >> 2) & 7u;
    char tags[64];
    std::snprintf(tags, sizeof tags, "[%s] [%s] [%x] ", kTypes[info & 3u],
                  nameType < 4 ? kNameTypes[nameType] : "???", static_cast<unsigned>(hint));
    line = tags + name + " (" + dll + ")";
    return true;
  }

 private:
  static bool Fail(int number, LoadResult& failure) {
    failure = LoadResult{LoadParseError, number};
    return false;
  }

  QUENLARK_NOT_TRACED std::uint32_t Le32(std::uint64_t at) const {
    return data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16 |
           std::uint32_t{data_[at + 3]} << 24;
  }
  QUENLARK_NOT_TRACED std::uint16_t Le16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
  }

  QUENLARK_NOT_TRACED std::string TakeName(std::uint64_t& p) const {
    std::string name;
    while (name.size() < 500 && p < size_ && data_[p] != 0) name += static_cast<char>(data_[p++]);
    return name;
  }

  QUENLARK_NOT_TRACED void Walk() {
    if (size_ < 8) return Stop(1);
    if (std::memcmp(data_, "!<arch>\n", 8) != 0) return Stop(2);
    if (size_ < 68) return Stop(3);
    // strtol is the reference for the Size field; ten characters, no more.
    char field[11] = {};
    std::memcpy(field, data_ + 8 + 48, 10);
    long long size = std::strtoll(field, nullptr, 10);
    if (size > 2147483647) size = 2147483647;
    std::int64_t p = 68 + size;
    if (p < 0) return Stop(4);
    if (p % 2 != 0) ++p;
    if (static_cast<std::uint64_t>(p) + 60 > size_) return Stop(5);
    p += 60;
    if (static_cast<std::uint64_t>(p) + 4 > size_) return Stop(6);
    memberCount_ = Le32(p);
    p += 4;
    const std::uint64_t offsetBytes = std::uint64_t{memberCount_} * 4;
    if (offsetBytes > 0xffffffffu) return NoMemory();
    if (p + offsetBytes > size_) return Stop(7);
    offsetTable_ = p;
    p += offsetBytes;
    if (static_cast<std::uint64_t>(p) + 4 > size_) return Stop(8);
    const std::uint64_t indexBytes = std::uint64_t{Le32(p)} * 2;
    p += 4;
    if (indexBytes > 0xffffffffu) return NoMemory();
    if (p + indexBytes > size_) return Stop(9);
  }

  void Stop(int number) {
    preamble_ = LoadResult{LoadParseError, number};
    memberCount_ = 0;
  }
  void NoMemory() {
    preamble_ = LoadResult{LoadNoMemory, 0};
    memberCount_ = 0;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  LoadResult preamble_;
  std::uint32_t memberCount_ = 0;
  std::uint64_t offsetTable_ = 0;
};
