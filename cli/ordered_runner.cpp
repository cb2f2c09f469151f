/*
 * Runs a job per file index and writes the results in index order. With one thread, blocks go
 * straight to the output. With more, workers claim files in order and fill a slot for each, while
 * the calling thread only writes: it drains the slot at m_head, then its messages, then moves on.
 * One mutex guards the slots and counters; the writer and the workers each wait on their own
 * condition variable.
 */
#include "ordered_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Output a file being read ahead of the writer may hold before its job waits.
constexpr std::size_t kHeldAhead = 1024 * 1024;

bool Write(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// A file's messages follow its lines, also where both streams are one terminal.
void WriteMessages(std::FILE* out, std::FILE* messages, const std::string& text) {
  if (text.empty()) return;
  std::fflush(out);
  std::fputs(text.c_str(), messages);
  std::fflush(messages);
}

class CDirectOutput : public CBlockOutput {
 public:
  explicit CDirectOutput(std::FILE* out) : m_out(out) {}
  bool Failed() const { return m_failed; }

 protected:
  void OnBlock(std::string& block) override {
    // After the first failed write later blocks are dropped, and RunHere starts no further file.
    if (!m_failed && !Write(m_out, block)) m_failed = true;
  }

 private:
  std::FILE* m_out;
  bool m_failed = false;
};

RunSummary RunHere(std::size_t files, const FileJob& job, std::FILE* out, std::FILE* messages) {
  RunSummary summary;
  CDirectOutput output(out);
  for (std::size_t i = 0; i < files && !output.Failed(); ++i) {
    const FileOutcome outcome = job(i, output);
    output.PassOn();
    summary.anyFailed = summary.anyFailed || outcome.failed;
    WriteMessages(out, messages, outcome.messages);
  }
  summary.writeFailed = output.Failed();
  return summary;
}

class CThreadedRun {
 public:
  CThreadedRun(std::size_t files, unsigned threads, const FileJob& job)
      : m_slots(files), m_window(std::size_t{threads} * 2), m_job(job) {}

  RunSummary Run(unsigned threads, std::FILE* out, std::FILE* messages);

 private:
  struct Slot {
    std::deque<std::string> blocks;
    // Bytes delivered since the writer last emptied the slot.
    std::size_t held = 0;
    bool done = false;
    FileOutcome outcome;
  };

  class CSlotOutput : public CBlockOutput {
   public:
    CSlotOutput(CThreadedRun& run, std::size_t file) : m_run(run), m_file(file) {}

   protected:
    void OnBlock(std::string& block) override { m_run.Deliver(m_file, block); }

   private:
    CThreadedRun& m_run;
    std::size_t m_file;
  };

  void Work();
  void Deliver(std::size_t file, std::string& block);

  std::mutex m_mutex;
  std::condition_variable m_writerWakes;
  std::condition_variable m_workersWake;
  std::vector<Slot> m_slots;
  std::size_t m_next = 0;  // the next file to start
  std::size_t m_head = 0;  // the file being written
  bool m_stop = false;
  const std::size_t m_window;  // files started ahead of the one being written
  const FileJob& m_job;
};

void CThreadedRun::Work() {
  for (;;) {
    std::size_t file;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_workersWake.wait(
          lock, [&] { return m_stop || m_next >= m_slots.size() || m_next < m_head + m_window; });
      if (m_stop || m_next >= m_slots.size()) return;
      // Claimed under the lock, so no two workers get the same file.
      file = m_next++;
    }
    CSlotOutput output(*this, file);
    FileOutcome outcome = m_job(file, output);
    // Must come before `done` is set: once the writer has seen that flag, it takes no more blocks
    // from this slot.
    output.PassOn();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_slots[file].outcome = std::move(outcome);
      m_slots[file].done = true;
    }
    m_writerWakes.notify_one();
  }
}

void CThreadedRun::Deliver(std::size_t file, std::string& block) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Slot& slot = m_slots[file];
  slot.held += block.size();
  slot.blocks.push_back(std::move(block));
  m_writerWakes.notify_one();
  // The block is added before the wait, so a slot can pass the bound by up to one block. A file
  // past it waits until it becomes the head or the run stops. This cannot deadlock, as files start
  // in order and the head's own worker never waits here.
  m_workersWake.wait(lock, [&] { return m_stop || file == m_head || slot.held < kHeldAhead; });
}

RunSummary CThreadedRun::Run(unsigned threads, std::FILE* out, std::FILE* messages) {
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });

  RunSummary summary;
  for (std::size_t file = 0; file < m_slots.size() && !summary.writeFailed; ++file) {
    Slot& slot = m_slots[file];
    bool done = false;
    while (!done && !summary.writeFailed) {
      std::deque<std::string> blocks;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_writerWakes.wait(lock, [&] { return !slot.blocks.empty() || slot.done; });
        // Swapped out so that the slow writes happen without the lock. `done` is read under the
        // same lock, so when it is true these blocks are the last.
        blocks.swap(slot.blocks);
        slot.held = 0;
        done = slot.done;
      }
      m_workersWake.notify_all();
      for (const std::string& block : blocks) {
        if (!Write(out, block)) {
          summary.writeFailed = true;
          break;
        }
      }
    }
    // The outcome is read without the lock, which is sound only after `done`: the worker no longer
    // touches the slot. If a write failed earlier than that, the outcome is left alone.
    if (done) {
      summary.anyFailed = summary.anyFailed || slot.outcome.failed;
      WriteMessages(out, messages, slot.outcome.messages);
      slot.outcome = FileOutcome();
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Moving the head both opens the window by one file and releases the new head's worker if it
      // waits in Deliver, hence notify_all.
      m_head = file + 1;
      m_stop = summary.writeFailed;
    }
    m_workersWake.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_workersWake.notify_all();
  // Workers use the slots and the job by reference, so they must end before this object goes.
  // After a failed write, jobs already running still finish, with Deliver no longer blocking them.
  for (std::thread& worker : workers) worker.join();
  return summary;
}

}  // namespace

RunSummary RunInOrder(std::size_t files, unsigned threads, const FileJob& job, std::FILE* out,
                      std::FILE* messages) {
  // 8 threads for 3 files become 3; zero or one thread runs everything on the calling thread.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, files));
  if (threads <= 1) return RunHere(files, job, out, messages);
  CThreadedRun run(files, threads, job);
  return run.Run(threads, out, messages);
}
