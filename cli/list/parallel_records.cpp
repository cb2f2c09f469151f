#include "list/parallel_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "demangle/demangle.h"
#include "shared/packed_record.h"
#include "shared/ready_locks.h"

namespace {

// A record as a batch holds it, followed there by its DLL (unless it is the
// one before) and its names: a third of an ImportRecord's bytes, as what the
// reading thread writes costs most where another thread has read it before.
struct Copied {
  PackedRecord fields;
  std::uint32_t dllSize;
  bool sameDll;
};

void Put(std::string& copies, std::string_view bytes) {
  copies.append(bytes.data(), bytes.size());
}

// Adds `bytes` to the output a block at a time, as its own sinks fill it.
void Append(CBlockOutput& out, std::string_view bytes) {
  while (!bytes.empty()) {
    std::string& pending = out.Pending();
    const std::size_t room =
        CBlockOutput::kBlockSize - std::min(pending.size(), CBlockOutput::kBlockSize);
    const std::size_t take = std::min(room, bytes.size());
    pending.append(bytes.data(), take);
    bytes.remove_prefix(take);
    out.PassOnIfFull();
  }
}

}  // namespace

void CParallelRecords::CBatchText::WriteTo(CBlockOutput& out) {
  for (const std::string& block : m_blocks) Append(out, block);
  Append(out, Pending());
  Clear();
}

void CParallelRecords::CBatchText::Clear() {
  m_blocks.clear();
  Pending().clear();
}

void CParallelRecords::CBatchText::OnBlock(std::string& block) {
  m_blocks.push_back(std::move(block));
}

CParallelRecords::CParallelRecords(RecordFormatter format, unsigned helpers, CBlockOutput& out)
    : m_format(std::move(format)),
      m_maxHelpers(static_cast<unsigned>(std::min<std::size_t>(helpers, kMaxBatchesInFlight - 1))),
      m_out(out),
      // Two batches a thread: one being formatted, the next waiting for it.
      m_slots(std::min<std::size_t>(kMaxBatchesInFlight, 2 * (std::size_t{m_maxHelpers} + 1))) {
  m_helpers.reserve(m_maxHelpers);
  MakeReady(m_mutex, m_ready);
  MakeReady(m_mutex, m_done);
}

CParallelRecords::~CParallelRecords() {
  Stop();
}

void CParallelRecords::OnImportRecord(const ImportRecord& record) {
  Batch& batch = Filling();
  Copied copied;
  copied.fields = Pack(record);
  copied.dllSize = static_cast<std::uint32_t>(record.dll.size());
  copied.sameDll = batch.count > 0 && record.dll == m_lastDll;
  if (!copied.sameDll) m_lastDll.assign(record.dll.data(), record.dll.size());
  batch.copies.append(reinterpret_cast<const char*>(&copied), sizeof copied);
  if (!copied.sameDll) Put(batch.copies, record.dll);
  ForEachName(record, [&batch](std::string_view name) { Put(batch.copies, name); });
  ++batch.count;
  batch.mostText += MostDemangledBytes(record.symbol);
  if (batch.count >= kBatchRecords || batch.copies.size() >= kBatchBytes ||
      batch.mostText >= kBatchMostText) {
    Seal(true);
  }
}

void CParallelRecords::Finish() {
  if (m_filling && m_filling->count > 0) Seal(false);
  WriteDone(m_sealed);
  Stop();
}

CParallelRecords::Batch& CParallelRecords::Filling() {
  if (m_filling) return *m_filling;
  // Every slot in flight: the oldest batch is written first (waited for).
  if (m_sealed - m_written == m_slots.size()) WriteDone(m_written + 1);
  std::unique_ptr<Batch>& slot = m_slots[m_sealed % m_slots.size()];
  if (!slot) {
    auto batch = std::make_unique<Batch>();
    batch->copies.reserve(kBatchBytes + kBatchSlack);
    slot = std::move(batch);
  }
  m_filling = slot.get();
  return *m_filling;
}

void CParallelRecords::Seal(bool more) {
  Batch& batch = *m_filling;
  m_filling = nullptr;
  bool wake = false;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    batch.done = false;
    batch.failure = nullptr;
    ++m_sealed;
    // Threads are woken, or started, only while the batches wait for more
    // than those awake take next: each waking costs this thread a system call.
    if (m_sealed - m_taken > m_awake) {
      if (m_awake < m_helpers.size()) {
        ++m_awake;
        ++m_wakings;
        wake = true;
      } else if (more && m_helpers.size() < m_maxHelpers) {
        ++m_awake;
        start = true;
      }
    }
  }
  if (wake) m_ready.notify_one();
  if (start) StartHelper();
  WriteDone(m_written);
}

void CParallelRecords::StartHelper() {
  try {
    m_helpers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    NoMoreHelpers();
  } catch (const std::bad_alloc&) {
    NoMoreHelpers();
  }
}

// No more threads to be had: those there are do the work, or this one.
void CParallelRecords::NoMoreHelpers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxHelpers = static_cast<unsigned>(m_helpers.size());
  --m_awake;
}

void CParallelRecords::Format(Batch& batch, std::vector<ImportRecord>& records) {
  try {
    records.clear();
    const char* at = batch.copies.data();
    std::string_view dll;
    for (std::size_t i = 0; i < batch.count; ++i) {
      Copied copied;
      std::memcpy(&copied, at, sizeof copied);
      at += sizeof copied;
      if (!copied.sameDll) {
        dll = std::string_view(at, copied.dllSize);
        at += copied.dllSize;
      }
      records.push_back(Unpack(copied.fields, at, dll));
      at += copied.fields.NamesSize();
    }
    m_format(records.data(), records.size(), batch.text);
  } catch (...) {
    // Thrown on the reading thread when the batch's turn comes, as its own
    // sink would have thrown it there.
    batch.failure = std::current_exception();
    batch.text.Clear();
  }
}

void CParallelRecords::Work() {
  std::vector<ImportRecord> records;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    if (m_taken == m_sealed) {
      // Asleep until woken, which counts this thread awake again.
      --m_awake;
      m_ready.wait(lock, [this] { return m_stop || m_wakings > 0; });
      if (m_stop) return;
      --m_wakings;
      continue;
    }
    Batch& batch = Slot(m_taken++);
    lock.unlock();
    Format(batch, records);
    lock.lock();
    batch.done = true;
    m_done.notify_one();
  }
}

void CParallelRecords::WriteDone(std::size_t waitBelow) {
  while (m_written < m_sealed) {
    Batch& head = Slot(m_written);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      while (!head.done) {
        if (m_written >= waitBelow) return;
        if (m_taken < m_sealed) {
          Batch& next = Slot(m_taken++);
          lock.unlock();
          Format(next, m_records);
          lock.lock();
          next.done = true;
        } else {
          m_done.wait(lock);
        }
      }
    }
    if (head.failure) std::rethrow_exception(head.failure);
    head.text.WriteTo(m_out);
    head.copies.clear();
    head.count = 0;
    head.mostText = 0;
    ++m_written;
  }
}

void CParallelRecords::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_ready.notify_all();
  for (std::thread& helper : m_helpers) helper.join();
  m_helpers.clear();
}
