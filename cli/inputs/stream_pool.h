// A stream lent to one job of a run and kept for the next job once it is
// given back, so that its buffer serves file after file on any thread.
// Not thread_local: the Windows builds run a thread's destructors of its
// thread_local objects after the memory that held them is gone (a helper
// thread's stream was closed from freed memory at its end, in 1 run of 12).
#pragma once

#include <cstdint>
#include <memory>

#include "byte_stream.h"

class CPooledStream {
 public:
  // A stream that reads files of up to `wholeFileLimit` bytes whole.
  explicit CPooledStream(std::int64_t wholeFileLimit = CByteStream::kWholeFileLimit);
  ~CPooledStream();  // given back, for the next job
  CPooledStream(const CPooledStream&) = delete;
  CPooledStream& operator=(const CPooledStream&) = delete;

  CByteStream& operator*() { return *m_stream; }
  CByteStream* operator->() { return m_stream.get(); }

 private:
  std::int64_t m_limit;
  std::unique_ptr<CByteStream> m_stream;
};
