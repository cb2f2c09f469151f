// Helper threads that read the parts of one batch at a time: made once, so
// that a batch costs a wake-up, not a thread's start. Where no thread can be
// had, the parts are read on the caller's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CPartPool {
 public:
  explicit CPartPool(unsigned threads);
  ~CPartPool();
  CPartPool(const CPartPool&) = delete;
  CPartPool& operator=(const CPartPool&) = delete;

  // How many parts a batch is cut into: one per thread.
  unsigned Parts() const { return m_parts; }
  // Starts `read(part)` for every part; Wait() returns when all are read.
  void Start(std::function<void(unsigned)> read);
  void Wait();

 private:
  void Serve(unsigned part);

  std::vector<std::thread> m_helpers;
  unsigned m_parts = 1;
  std::mutex m_mutex;
  std::condition_variable m_wake;  // a batch to read, or the end
  std::condition_variable m_done;  // a part read
  std::function<void(unsigned)> m_read;
  std::uint64_t m_batch = 0;  // counts the batches started
  unsigned m_partsRead = 0;
  bool m_running = false;
  bool m_stop = false;
};
