// Output passed on a block at a time: one write per line costs more than the
// decoding of its member.
#pragma once

#include <cstddef>
#include <string>

class CBlockOutput {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // What one record may add past a full block before it is passed on.
  static constexpr std::size_t kBlockSlack = 4 * 1024;

  std::string& Pending() { return m_pending; }
  void PassOnIfFull() {
    if (m_pending.size() >= kBlockSize) PassOn();
  }
  void PassOn() {
    if (!m_pending.empty()) OnBlock(m_pending);
    m_pending.clear();
  }

 protected:
  ~CBlockOutput() = default;
  // Takes the block's bytes (it may move them out of `block`).
  virtual void OnBlock(std::string& block) = 0;

 private:
  std::string m_pending;
};

// What one job reports besides its output.
struct JobOutcome {
  bool failed = false;
  std::string messages;  // for standard error, after the job's output
};
