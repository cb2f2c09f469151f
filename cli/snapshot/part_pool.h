// Helper threads that do the tasks of one round at a time: made once, so
// that a round costs a wake-up, not a thread's start. Each task is taken by
// the first thread free, the caller's among them once it waits, so that a
// helper the system holds up holds up no round: it finds the tasks taken.
// Where no thread can be had, the caller does every task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CPartPool {
 public:
  // A task's number, and the number of the thread doing it: each helper's
  // from 0, the caller's Threads().
  using Work = std::function<void(std::size_t task, unsigned thread)>;

  explicit CPartPool(unsigned threads);
  ~CPartPool();
  CPartPool(const CPartPool&) = delete;
  CPartPool& operator=(const CPartPool&) = delete;

  // How many helpers there are.
  unsigned Threads() const { return m_threads; }
  // Starts a round of `count` tasks; the one before is finished.
  void Start(std::size_t count, Work work);
  // Does the tasks no helper has taken, then waits for the ones they have.
  void Finish();

 private:
  void Serve(unsigned thread);

  std::vector<std::thread> m_helpers;
  unsigned m_threads = 0;
  std::mutex m_mutex;
  std::condition_variable m_wake;  // tasks to take, or the end
  std::condition_variable m_done;  // the round's last task done
  Work m_work;                     // not changed while a task of its round is undone
  std::size_t m_count = 0;         // the round's tasks
  std::size_t m_next = 0;          // the next task to take
  std::size_t m_doneCount = 0;
  bool m_stop = false;
};
