#include "snapshot/part_pool.h"

#include <system_error>

#include "shared/ready_locks.h"

CPartPool::CPartPool(unsigned threads) {
  MakeReady(m_mutex, m_wake);
  MakeReady(m_mutex, m_done);
  try {
    for (unsigned part = 0; part < threads; ++part)
      m_helpers.emplace_back([this, part] { Serve(part); });
  } catch (const std::system_error&) {
    // Fewer threads: the parts are as many as there are.
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parts = m_helpers.empty() ? 1 : static_cast<unsigned>(m_helpers.size());
}

CPartPool::~CPartPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& helper : m_helpers) helper.join();
}

void CPartPool::Start(std::function<void(unsigned)> read) {
  if (m_helpers.empty()) {
    read(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_read = std::move(read);
    m_partsRead = 0;
    m_running = true;
    ++m_batch;
  }
  m_wake.notify_all();
}

void CPartPool::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [this] { return !m_running || m_partsRead == m_parts; });
  m_running = false;
}

void CPartPool::Serve(unsigned part) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || m_batch != seen; });
    if (m_stop) return;
    seen = m_batch;
    // Left alone until every part is read: Start comes after Wait.
    const std::function<void(unsigned)>& read = m_read;
    lock.unlock();
    read(part);
    lock.lock();
    ++m_partsRead;
    if (m_partsRead == m_parts) m_done.notify_all();
  }
}
