// Little-endian values (and the one big-endian form GNU ar uses) assembled from
// bytes, never read through a cast pointer.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint16_t ReadLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t ReadLE64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ReadLE32(p)) |
         (static_cast<std::uint64_t>(ReadLE32(p + 4)) << 32);
}

// The archive GNU ar writes keeps its symbol map big-endian: `bytes` of them.
inline std::uint64_t ReadBigEndian(const unsigned char* p, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}
