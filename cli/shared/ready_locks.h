// Locks and conditions made ready by the thread that makes them, before any
// other thread uses them. On the Windows builds std::mutex and
// std::condition_variable stand on winpthreads, which sets a statically
// initialized one up on its first use, and two first uses at once race:
// --against and --diff on 8 threads crashed in RtlEnterCriticalSection under
// Wine, in 2 runs of 12. Elsewhere this costs a lock and a wait of no time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

inline void MakeReady(std::mutex& mutex) {
  std::lock_guard<std::mutex> lock(mutex);
}

inline void MakeReady(std::mutex& mutex, std::condition_variable& condition) {
  std::unique_lock<std::mutex> lock(mutex);
  condition.wait_for(lock, std::chrono::seconds(0));
  condition.notify_all();
}
