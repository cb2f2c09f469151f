#include "read_input.h"

#include <cstdio>

#include "byte_stream.h"
#include "load_failure_reason.h"
#include "platform.h"

namespace {

// Counts what passes on to the sink, for the reasons that name a member.
class CCountingSink : public ImportRecordSink {
 public:
  explicit CCountingSink(ImportRecordSink& sink) : m_sink(sink) {}
  void OnImportRecord(const ImportRecord& record) override {
    m_sink.OnImportRecord(record);
    ++m_count;
  }
  std::uint32_t Count() const { return m_count; }

 private:
  ImportRecordSink& m_sink;
  std::uint32_t m_count = 0;
};

// Closes what the stream read on every way out, and lets go of the file.
class CStreamUse {
 public:
  explicit CStreamUse(CByteStream& stream) : m_stream(stream) {}
  ~CStreamUse() { m_stream.Close(); }
  CStreamUse(const CStreamUse&) = delete;
  CStreamUse& operator=(const CStreamUse&) = delete;

 private:
  CByteStream& m_stream;
};

InputResult CannotOpen(std::string reason) {
  InputResult read;
  read.result.failure = LoadCannotOpen;
  read.message = LoadResultMessage(read.result);
  read.reason = std::move(reason);
  return read;
}

}  // namespace

InputResult ReadInput(const DumpInput& input, CByteStream& stream, ImportRecordSink& sink,
                      NameReading names) {
  if (!input.folderError.empty()) {
    InputResult read = CannotOpen(input.folderError);
    read.message = nullptr;
    return read;
  }
  if (input.unnamable) return CannotOpen("the name is not valid Unicode text");

  CStreamUse use(stream);
  bool opened;
  if (input.standardInput) {
    opened = stream.Attach(stdin);
  } else {
    std::string reason;
    native::CFile file = native::OpenForReading(input.path, reason);
    if (!file) return CannotOpen(reason);
    // Our own buffer does the buffering; a second one in the C stream would only copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    opened = stream.Open(file.release());  // the stream closes it
  }

  InputResult read;
  CCountingSink counted(sink);
  if (!opened) {
    read.result.failure = stream.OutOfMemory() ? LoadNoMemory : LoadCannotOpen;
  } else {
    read.kind = DetectArchiveKind(stream);
    read.result = CImportLibReader::Load(stream, counted, names);
  }
  read.records = counted.Count();
  if (!read.result.Ok()) {
    read.message = LoadResultMessage(read.result);
    // A file that opened but cannot be read as one is a folder.
    read.reason = read.result.failure == LoadCannotOpen
                      ? native::FolderReason()
                      : LoadFailureReason(read.result, read.kind, read.records);
  }
  return read;
}
