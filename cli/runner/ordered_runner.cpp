#include "runner/ordered_runner.h"
#include "shared/ready_locks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Output a batch being read ahead of the one being written may hold before its
// job waits; with the number of batches started ahead, this bounds the memory.
// A batch of large export tables gives about 1 MiB: a smaller bound would
// stop its thread until the batches before it are written.
constexpr std::size_t kHeldAhead = 1024 * 1024;
// Written blocks kept for the next ones: as many as the files ahead may hold.
constexpr std::size_t kSpareBlocks = 64;

bool Write(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// A file's messages follow its lines, also where both streams are one terminal.
// Written whole: a reason may quote a damaged field's bytes, zero bytes too.
void WriteMessages(std::FILE* out, std::FILE* messages, const std::string& text) {
  if (text.empty()) return;
  std::fflush(out);
  std::fwrite(text.data(), 1, text.size(), messages);
  std::fflush(messages);
}

class CDirectOutput : public CBlockOutput {
 public:
  explicit CDirectOutput(std::FILE* out) : m_out(out) {}
  bool Failed() const { return m_failed; }

 protected:
  void OnBlock(std::string& block) override {
    if (!m_failed && !Write(m_out, block)) m_failed = true;
  }

 private:
  std::FILE* m_out;
  bool m_failed = false;
};

// One thread: the jobs one after another, their output gathered into blocks
// across jobs (a write per file would cost more than a small file's reading).
RunSummary RunHere(const JobSource& jobs, std::FILE* out, std::FILE* messages) {
  RunSummary summary;
  CDirectOutput output(out);
  Job job;
  while (!output.Failed() && jobs(job)) {
    const JobOutcome outcome = job(output);
    summary.anyFailed = summary.anyFailed || outcome.failed;
    if (!outcome.messages.empty()) {
      output.PassOn();
      WriteMessages(out, messages, outcome.messages);
    }
  }
  output.PassOn();
  summary.writeFailed = output.Failed();
  return summary;
}

// Several threads, each taking the next run of consecutive inputs (a batch, so
// that threads meet seldom however small the files are). There is no writer
// thread: the thread whose batch is the one to be written next writes it as it
// goes, and the thread that finishes that batch writes the ones after it that
// are done. The calling thread first walks the folders, handing out inputs as
// it finds them.
class CThreadedRun {
 public:
  CThreadedRun(unsigned threads, std::FILE* out, std::FILE* messages)
      : m_threads(threads), m_window(std::size_t{threads} * 2), m_out(out), m_messages(messages) {
    MakeReady(m_mutex, m_workReady);
    MakeReady(m_mutex, m_headMoved);
  }

  RunSummary Run(const JobSource& jobs);

 private:
  static constexpr std::size_t kBatch = 16;

  struct Block {
    std::string bytes;
    bool messages = false;  // for standard error
  };
  struct Slot {
    std::vector<Block> blocks;
    std::size_t held = 0;
    bool done = false;
  };

  class CSlotOutput : public CBlockOutput {
   public:
    explicit CSlotOutput(CThreadedRun& run) : m_run(run) {}
    void Start(std::size_t batch) { m_batch = batch; }

   protected:
    void OnBlock(std::string& block) override { m_run.Deliver(m_batch, block, false); }

   private:
    CThreadedRun& m_run;
    std::size_t m_batch = 0;
  };

  void Walk(const JobSource& jobs);
  void Work();
  void Deliver(std::size_t batch, std::string& bytes, bool messages);
  void Finish(std::size_t batch, bool anyFailed);
  void WriteWhatIsReady(std::unique_lock<std::mutex>& lock);
  bool WorkWaits() const { return m_taken < m_jobs.size() && m_slots.size() < m_head + m_window; }

  const unsigned m_threads;
  std::mutex m_mutex;
  // Two, so that a change wakes only the threads it concerns: with many
  // threads on small files, waking them all at every block costs more than
  // the reading.
  std::condition_variable m_workReady;  // inputs to take, room to take them, or the end
  std::condition_variable m_headMoved;  // the batch to write moved on, or the writer let go
  // Deques: what they hold stays where it is as they grow.
  std::deque<Job> m_jobs;            // found so far
  bool m_walked = false;             // and that is all
  std::size_t m_taken = 0;           // jobs handed to a batch
  std::deque<Slot> m_slots;          // one per batch started
  std::vector<std::string> m_spare;  // written blocks, kept for their memory
  std::size_t m_head = 0;            // the next batch to write
  bool m_writing = false;            // a thread is writing; only one may
  bool m_stop = false;               // standard output failed
  bool m_anyFailed = false;
  const std::size_t m_window;  // batches started ahead of m_head
  std::FILE* m_out;
  std::FILE* m_messages;
};

void CThreadedRun::Walk(const JobSource& jobs) {
  std::vector<Job> found;
  Job job;
  bool more = true;
  while (more) {
    more = jobs(job);
    if (more) found.push_back(std::move(job));
    if (found.size() < kBatch && more) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Job& one : found) m_jobs.push_back(std::move(one));
    found.clear();
    m_walked = !more;
    // While walking, a run of inputs is one batch, for one thread.
    if (m_walked)
      m_workReady.notify_all();
    else
      m_workReady.notify_one();
    if (m_stop) return;
  }
}

void CThreadedRun::Work() {
  CSlotOutput output(*this);
  std::vector<const Job*> batchJobs;
  for (;;) {
    std::size_t batch;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_workReady.wait(
          lock, [&] { return m_stop || (m_walked && m_taken == m_jobs.size()) || WorkWaits(); });
      if (m_stop || m_taken == m_jobs.size()) return;
      // While the walk goes on, what it has found; after it, a share of the rest.
      const std::size_t left = m_jobs.size() - m_taken;
      const std::size_t count =
          m_walked ? std::clamp<std::size_t>(left / (std::size_t{m_threads} * 4), 1, kBatch)
                   : std::min(left, kBatch);
      batchJobs.clear();
      for (std::size_t i = 0; i < count; ++i) batchJobs.push_back(&m_jobs[m_taken + i]);
      m_taken += count;
      batch = m_slots.size();
      m_slots.emplace_back();
      // What is left is the next waiting thread's; after the last, they all end.
      if (WorkWaits())
        m_workReady.notify_one();
      else if (m_walked && m_taken == m_jobs.size())
        m_workReady.notify_all();
    }
    output.Start(batch);
    bool anyFailed = false;
    for (const Job* job : batchJobs) {
      JobOutcome outcome = (*job)(output);
      anyFailed = anyFailed || outcome.failed;
      if (!outcome.messages.empty()) {
        output.PassOn();
        Deliver(batch, outcome.messages, true);
      }
    }
    output.PassOn();
    Finish(batch, anyFailed);
  }
}

void CThreadedRun::Deliver(std::size_t batch, std::string& bytes, bool messages) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Slot& slot = m_slots[batch];
  if (m_stop) return;
  slot.held += bytes.size();
  slot.blocks.push_back(Block{std::move(bytes), messages});
  bytes.clear();
  if (!messages && !m_spare.empty()) {
    bytes.swap(m_spare.back());
    m_spare.pop_back();
  } else if (!messages) {
    // Sized once: growing block by doubling would ask the system for fresh
    // memory each time, and every fresh page costs a fault.
    lock.unlock();
    bytes.reserve(CBlockOutput::kBlockSize + CBlockOutput::kBlockSlack);
    lock.lock();
  }
  for (;;) {
    if (m_stop) return;
    if (batch == m_head && !m_writing) {
      m_writing = true;
      WriteWhatIsReady(lock);
      return;
    }
    // The batch being written is picked up by its writer; one ahead waits for room.
    if (batch == m_head || slot.held < kHeldAhead) return;
    m_headMoved.wait(lock);
  }
}

void CThreadedRun::Finish(std::size_t batch, bool anyFailed) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_slots[batch].done = true;
  m_anyFailed = m_anyFailed || anyFailed;
  if (batch == m_head && !m_writing) {
    m_writing = true;
    WriteWhatIsReady(lock);
  }
}

// Writes the head batch's blocks and, once it is done, moves on to the next;
// stops at a batch still being read. The lock is let go while writing.
void CThreadedRun::WriteWhatIsReady(std::unique_lock<std::mutex>& lock) {
  while (m_head < m_slots.size() && !m_stop) {
    Slot& slot = m_slots[m_head];
    if (!slot.blocks.empty()) {
      std::vector<Block> blocks;
      blocks.swap(slot.blocks);
      slot.held = 0;
      lock.unlock();
      bool written = true;
      for (const Block& block : blocks) {
        if (block.messages)
          WriteMessages(m_out, m_messages, block.bytes);
        else
          written = written && Write(m_out, block.bytes);
      }
      lock.lock();
      m_stop = !written;
      for (Block& block : blocks) {
        block.bytes.clear();
        if (!block.messages && m_spare.size() < kSpareBlocks)
          m_spare.push_back(std::move(block.bytes));
      }
      continue;
    }
    if (!slot.done) break;
    ++m_head;
    // Room for one more batch ahead, and a waiting one may now be written.
    if (WorkWaits()) m_workReady.notify_one();
    m_headMoved.notify_all();
  }
  m_writing = false;
  m_headMoved.notify_all();
  if (m_stop) m_workReady.notify_all();
}

RunSummary CThreadedRun::Run(const JobSource& jobs) {
  std::vector<std::thread> helpers;
  // A thread the system refuses (no memory for its stack) is done without:
  // the run goes on with those it has, this one at least.
  try {
    for (unsigned i = 1; i < m_threads; ++i) helpers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  Walk(jobs);
  Work();
  for (std::thread& helper : helpers) helper.join();
  RunSummary summary;
  summary.anyFailed = m_anyFailed;
  summary.writeFailed = m_stop;
  return summary;
}

}  // namespace

RunSummary RunInOrder(const JobSource& jobs, unsigned threads, std::FILE* out,
                      std::FILE* messages) {
  if (threads <= 1) return RunHere(jobs, out, messages);
  CThreadedRun run(threads, out, messages);
  return run.Run(jobs);
}
