#include "inputs/stream_pool.h"

#include <map>
#include <mutex>
#include <vector>

#include "shared/ready_locks.h"

namespace {

// The streams given back, by the whole-file limit they were made with; they
// live until the program ends, after its threads.
class CStreamPool {
 public:
  CStreamPool() { MakeReady(m_mutex); }

  std::unique_ptr<CByteStream> Take(std::int64_t limit) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<std::unique_ptr<CByteStream>>& free = m_free[limit];
      if (!free.empty()) {
        std::unique_ptr<CByteStream> stream = std::move(free.back());
        free.pop_back();
        return stream;
      }
    }
    return std::make_unique<CByteStream>(limit);
  }

  void GiveBack(std::int64_t limit, std::unique_ptr<CByteStream> stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free[limit].push_back(std::move(stream));
  }

 private:
  std::mutex m_mutex;
  std::map<std::int64_t, std::vector<std::unique_ptr<CByteStream>>> m_free;
};

CStreamPool& Pool() {
  static CStreamPool pool;
  return pool;
}

}  // namespace

CPooledStream::CPooledStream(std::int64_t wholeFileLimit)
    : m_limit(wholeFileLimit), m_stream(Pool().Take(wholeFileLimit)) {}

CPooledStream::~CPooledStream() {
  m_stream->Close();
  try {
    Pool().GiveBack(m_limit, std::move(m_stream));
  } catch (...) {
    // No room to keep it: it goes with this object.
  }
}
