// libFuzzer target: quenlark-dump's listing of every input against the
// dialog's walk. Each input is written to a file, and again padded with zero
// bytes past 64 KiB (where quenlark-dump tells the kind with reads of its own
// and reads a GNU archive in blocks). For each, quenlark-dump's text output,
// status and last message must be the dialog's lines, status and message;
// only where CReferenceKind says the bytes are a GNU archive must they be the
// GNU reader's lines and status instead. Any difference aborts the run, so
// libFuzzer keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "gnu_archive.h"
#include "import_lib_reader.h"
#include "import_line.h"
#include "input_file.h"
#include "list/listing.h"
#include "reference_kind.h"

namespace {

// Past the block that quenlark-dump reads a large file's kind from.
constexpr std::size_t kPaddedSize = CByteStream::kBlockSize + 1;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "dialog_agreement_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

// What a user sees of one file: standard output, the last line of standard
// error, failed or not.
struct Answer {
  std::string out;
  std::string lastMessage;
  bool failed = false;
};

QUENLARK_NOT_TRACED std::string Describe(const Answer& answer) {
  return (answer.failed ? "failed, " : "listed, ") + std::to_string(answer.out.size()) +
         " bytes of lines, message \"" + answer.lastMessage + "\"\n" + answer.out.substr(0, 2000);
}

class CLines : public ImportLineSink {
 public:
  void OnImportLine(const std::string& line) override { text += line + "\n"; }
  std::string text;
};

// The dialog's walk, as "Open Lib" runs it.
Answer Dialog() {
  CLines lines;
  const LoadResult result = CImportLibReader::Load(CFuzzInputFile::Path().c_str(), lines);
  return Answer{lines.text, result.Ok() ? "" : LoadResultMessage(result), !result.Ok()};
}

class CRecordLines : public ImportRecordSink {
 public:
  void OnImportRecord(const ImportRecord& record) override {
    AppendImportLine(record, text);
    text += '\n';
  }
  std::string text;
};

// The GNU reader's listing: its lines, and a failure for damage or an
// import whose DLL is not known.
Answer Gnu() {
  CByteStream stream;
  if (!stream.Open(CFuzzInputFile::Path().c_str()))
    Fail("cannot open the input", CFuzzInputFile::Path());
  CRecordLines lines;
  GnuReadOptions options;
  options.names = NameReading::Display;
  const GnuLoadResult result = CGnuArchiveReader::Load(stream, lines, options);
  return Answer{lines.text, "", !result.Ok() || result.problems > 0};
}

class CStringOutput : public CBlockOutput {
 public:
  std::string text;

 protected:
  void OnBlock(std::string& block) override { text += block; }
};

// quenlark-dump PATH.
Answer Dump() {
  DumpInput input;
  input.shown = CFuzzInputFile::Path();
  input.text = CFuzzInputFile::Path();
  input.path = CFuzzInputFile::Path();
  static CByteStream stream;  // its buffer serves input after input, as a job's does
  CStringOutput out;
  ListFormat format;
  format.dialogMessages = true;  // one library, text lines: the dialog's answer is promised
  const JobOutcome outcome = ListInput(input, format, stream, out);
  out.PassOn();
  Answer answer{out.text, "", outcome.failed};
  const std::string& messages = outcome.messages;
  if (!messages.empty()) {
    if (messages.back() != '\n') Fail("messages not ended by a line feed", messages);
    const std::size_t start = messages.rfind('\n', messages.size() - 2);
    answer.lastMessage = messages.substr(start == std::string::npos ? 0 : start + 1);
    answer.lastMessage.pop_back();
  }
  return answer;
}

void WriteInput(const std::uint8_t* data, std::size_t size, std::size_t fileSize) {
  if (!CFuzzInputFile::Write(data, size, fileSize))
    Fail("cannot write the input file", CFuzzInputFile::Path());
}

// The file as written now: quenlark-dump's answer is the one the kind rule names.
void Compare(const std::uint8_t* bytes, std::size_t size) {
  // A file that starts as a PE image does is the import reader's, whose own
  // target checks it: the dialog lists no programs.
  if (size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return;
  const bool gnu = CReferenceKind::IsGnu(bytes, size);
  const Answer dump = Dump();
  if (gnu) {
    const Answer expected = Gnu();
    if (dump.out != expected.out || dump.failed != expected.failed) {
      Fail("not the GNU reader's answer for a GNU archive",
           "got " + Describe(dump) + "\n  expected " + Describe(expected));
    }
    return;
  }
  const Answer expected = Dialog();
  // Where the dialog reads a library of no members, quenlark-dump may add
  // what is wrong with the header after the signature (the GNU reader's
  // words, placed at byte 8): beside the dialog's answer, not instead of it.
  const std::string prefix = "quenlark-dump: " + CFuzzInputFile::Path() + ": ";
  const bool headerFault = expected.out.empty() && !expected.failed &&
                           expected.lastMessage.empty() && dump.lastMessage.rfind(prefix, 0) == 0 &&
                           dump.lastMessage.find(" at byte 8") != std::string::npos;
  if (dump.out != expected.out || dump.failed != expected.failed ||
      (dump.lastMessage != expected.lastMessage && !headerFault)) {
    Fail("not the dialog's answer", "got " + Describe(dump) + "\n  expected " + Describe(expected));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("agreement", ".lib"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size, size);
  Compare(data, size);
  if (size < kPaddedSize) {
    static std::vector<std::uint8_t> padded(kPaddedSize);
    std::memset(padded.data(), 0, padded.size());
    std::memcpy(padded.data(), data, size);
    WriteInput(data, size, kPaddedSize);
    Compare(padded.data(), padded.size());
  }
  return 0;
}
