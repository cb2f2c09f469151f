// What quenlark-dump writes for one file: its lines (text), JSON Lines, or
// tab-separated rows, and its messages for standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dump_inputs.h"

class CByteStream;

enum class OutputForm { Text, Json, Tsv };

struct DumpFormat {
  OutputForm form = OutputForm::Text;
  bool prefixed = false;  // text lines and messages start with "PATH:"
};

// One file's output bytes, passed on a block at a time: one write per line
// costs more than the decoding of its member.
class CBlockOutput {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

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

struct FileOutcome {
  bool failed = false;
  std::string messages;  // for standard error, after the file's output
};

// The header line of --tsv, the names of the fields of --json.
std::string TsvHeader();

// Reads one input through `stream` (which keeps its buffer for the next) and
// writes its output to `out` (the last block may stay pending); a failure adds
// its output (JSON object, TSV row) there too.
FileOutcome DumpFile(const DumpInput& input, const DumpFormat& format, CByteStream& stream,
                     CBlockOutput& out);

// Bytes as JSON string text: each byte is the code point of the same value
// (Latin-1), so any bytes give valid JSON and come back unchanged.
void AppendJsonString(std::string& out, std::string_view bytes);

// Bytes as a TSV field: tab, line feed, carriage return and backslash written
// \t, \n, \r and \\, every other byte as it is.
void AppendTsvField(std::string& out, std::string_view bytes);
