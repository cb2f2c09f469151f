// A sequence that grows a chunk at a time: past its first chunk nothing is
// copied as it grows, and memory is taken as elements come, never reserved
// for what an input says it holds. The first chunk grows as a vector does,
// so that a short sequence takes little.
#pragma once

#include <cstddef>
#include <vector>

template <class T>
class CChunkedVector {
 public:
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T& operator[](std::size_t at) { return m_chunks[at >> kChunkBits][at & (kChunkSize - 1)]; }
  const T& operator[](std::size_t at) const {
    return m_chunks[at >> kChunkBits][at & (kChunkSize - 1)];
  }
  T& push_back(const T& value) {
    if ((m_size & (kChunkSize - 1)) == 0) {
      m_chunks.emplace_back();
      if (m_size > 0) m_chunks.back().reserve(kChunkSize);
    }
    m_chunks.back().push_back(value);
    ++m_size;
    return m_chunks.back().back();
  }

 private:
  static constexpr std::size_t kChunkBits = 10;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

  std::vector<std::vector<T>> m_chunks;
  std::size_t m_size = 0;
};
