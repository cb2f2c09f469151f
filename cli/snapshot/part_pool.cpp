#include "snapshot/part_pool.h"

#include <new>
#include <system_error>

#include "shared/ready_locks.h"

CPartPool::CPartPool(unsigned threads) {
  MakeReady(m_mutex, m_wake);
  MakeReady(m_mutex, m_done);
  try {
    for (unsigned thread = 0; thread < threads; ++thread)
      m_helpers.emplace_back([this, thread] { Serve(thread); });
  } catch (const std::system_error&) {
    // Fewer threads: the caller does what they do not.
  } catch (const std::bad_alloc&) {
    // No room for one more: the same, and the threads made are joined as ever.
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_threads = static_cast<unsigned>(m_helpers.size());
}

CPartPool::~CPartPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& helper : m_helpers) helper.join();
}

void CPartPool::Start(std::size_t count, Work work) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work = std::move(work);
    m_count = count;
    m_next = 0;
    m_doneCount = 0;
  }
  // One helper woken; each wakes the next while tasks are left, so that the
  // caller pays for one wake-up, not one a helper.
  if (!m_helpers.empty()) m_wake.notify_one();
}

void CPartPool::Finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_next < m_count) {
    const std::size_t task = m_next++;
    lock.unlock();
    m_work(task, m_threads);
    lock.lock();
    ++m_doneCount;
  }
  m_done.wait(lock, [this] { return m_doneCount == m_count; });
}

void CPartPool::Serve(unsigned thread) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_next < m_count; });
    if (m_stop) return;
    const std::size_t task = m_next++;
    const bool more = m_next < m_count;
    lock.unlock();
    if (more) m_wake.notify_one();
    m_work(task, thread);
    lock.lock();
    if (++m_doneCount == m_count) m_done.notify_all();
  }
}
