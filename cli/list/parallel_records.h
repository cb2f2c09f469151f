// One library's records formatted on several threads, for --demangle: the
// thread that reads the library copies its records into batches, other threads
// demangle and format a batch each into text of its own, and the reading
// thread writes the batches' text in order. The output is the one a single
// thread makes, byte for byte.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "import_record.h"
#include "runner/block_output.h"

// Formats `count` records into `out` as a listing's sinks do. Called on any
// thread, on one batch at a time there, so it may keep no state between calls.
using RecordFormatter =
    std::function<void(const ImportRecord* records, std::size_t count, CBlockOutput& out)>;

class CParallelRecords final : public ImportRecordSink {
 public:
  // Records a batch holds at most, and the bytes of its copies that fill it
  // sooner (long names).
  static constexpr std::size_t kBatchRecords = 512;
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  static constexpr std::size_t kBatchSlack = 4 * 1024;  // room for a record of short names
  // The demangled text a batch may make at the most, each name counted as
  // long as its budget lets it grow (MostDemangledBytes): a batch of crafted
  // names is sealed sooner, so that the batches held (kMaxBatchesInFlight)
  // stay small however their names unfold.
  static constexpr std::size_t kBatchMostText = 2 * 1024 * 1024;
  // Batches copied, being formatted or waiting to be written, at most: with
  // a batch's bounds this bounds the memory, whatever the library's size.
  static constexpr std::size_t kMaxBatchesInFlight = 16;

  // Up to `helpers` threads besides the caller's, started while the batches
  // come faster than those there are format them: a library of one batch
  // starts none.
  CParallelRecords(RecordFormatter format, unsigned helpers, CBlockOutput& out);
  ~CParallelRecords();  // the helpers stopped, what was not written dropped
  CParallelRecords(const CParallelRecords&) = delete;
  CParallelRecords& operator=(const CParallelRecords&) = delete;

  void OnImportRecord(const ImportRecord& record) override;
  // Formats what is left and writes every batch to the output, in order. What
  // a batch's formatting threw (std::bad_alloc) is thrown when the batch's
  // turn to be written comes (here, or from OnImportRecord), after the batches
  // before it are written; the batch itself is not.
  void Finish();

 private:
  // A batch's text: its blocks, kept until the batch's turn to be written.
  class CBatchText final : public CBlockOutput {
   public:
    ~CBatchText() = default;
    void WriteTo(CBlockOutput& out);
    void Clear();

   protected:
    void OnBlock(std::string& block) override;

   private:
    std::vector<std::string> m_blocks;
  };

  struct Batch {
    // Each record's fields packed, then its DLL and names (see parallel_records.cpp).
    std::string copies;
    std::size_t count = 0;
    std::size_t mostText = 0;  // what its records may make, at the most
    CBatchText text;
    bool done = false;  // formatted: `text` or `failure` holds the outcome
    std::exception_ptr failure;
  };

  Batch& Slot(std::size_t number) { return *m_slots[number % m_slots.size()]; }
  Batch& Filling();
  // Hands the filling batch to the threads; `more`: records may follow.
  void Seal(bool more);
  void StartHelper();
  void NoMoreHelpers();
  // `records`: the formatting thread's own, the batch's records made again.
  void Format(Batch& batch, std::vector<ImportRecord>& records);
  void Work();
  // Writes the batches in order while they are done; waits for those numbered
  // below `waitBelow`, formatting one itself where no thread has taken it.
  void WriteDone(std::size_t waitBelow);
  void Stop();

  const RecordFormatter m_format;
  unsigned m_maxHelpers;  // fewer once the system refuses a thread
  CBlockOutput& m_out;
  std::vector<std::unique_ptr<Batch>> m_slots;  // a ring: batch N in slot N % size
  Batch* m_filling = nullptr;
  std::string m_lastDll;                // the filling batch's last DLL name: copied once a run
  std::vector<ImportRecord> m_records;  // for the batches this thread formats
  std::size_t m_written = 0;            // batches written; only the reading thread counts them
  std::mutex m_mutex;
  std::condition_variable m_ready;  // a batch is ready to format, or the run stops
  std::condition_variable m_done;   // a batch is formatted
  std::size_t m_sealed = 0;         // batches handed over; the reading thread counts them
  std::size_t m_taken = 0;          // batches taken to format
  std::size_t m_awake = 0;          // helpers working or about to, woken or started
  std::size_t m_wakings = 0;        // helpers woken that have not woken up yet
  bool m_stop = false;
  std::vector<std::thread> m_helpers;
};
