#include "inputs/read_input.h"

#include <cstdio>
#include <optional>

#include "ar_reader.h"
#include "byte_stream.h"
#include "gnu_archive.h"
#include "inputs/stream_pool.h"
#include "load_failure_reason.h"
#include "pe_imports.h"
#include "platform/platform.h"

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

// Words the problem of each record that has one, naming its member.
class CProblemSink : public ImportRecordSink {
 public:
  CProblemSink(ImportRecordSink& sink, std::vector<std::string>& problems)
      : m_sink(sink), m_problems(problems) {}
  void OnImportRecord(const ImportRecord& record) override {
    m_sink.OnImportRecord(record);
    if (!record.problem.empty()) m_problems.push_back(ProblemWords(record));
  }

 private:
  ImportRecordSink& m_sink;
  std::vector<std::string>& m_problems;
};

// Passes on only the imports whose import name or symbol is a name searched for.
class CFindSink : public ImportRecordSink {
 public:
  CFindSink(ImportRecordSink& sink, const std::vector<std::string>& names)
      : m_sink(sink), m_names(names) {}
  void OnImportRecord(const ImportRecord& record) override {
    if (record.kind != MemberKind::Import) return;
    std::string_view importName;
    const bool named = ImportNameOf(record, importName);
    for (const std::string& name : m_names) {
      if (record.symbol == name || (named && importName == name)) {
        m_sink.OnImportRecord(record);
        return;
      }
    }
  }

 private:
  ImportRecordSink& m_sink;
  const std::vector<std::string>& m_names;
};

// The kind rule's reads of a regular file, with the C runtime's own reads.
class CFileProbe : public CArchiveProbe {
 public:
  CFileProbe(std::FILE* file, std::int64_t size) : m_file(file), m_size(size) {}
  std::size_t ReadAt(std::int64_t at, unsigned char* out, std::size_t size) override {
    return SeekFile(m_file, at) ? std::fread(out, 1, size, m_file) : 0;
  }
  bool Holds(std::int64_t at, std::uint64_t count) override {
    return at >= 0 && at <= m_size && count <= static_cast<std::uint64_t>(m_size - at);
  }

 private:
  std::FILE* m_file;
  std::int64_t m_size;
};

// The kind of a large regular file opened at its start, told with a few small
// reads, and the file put back at its start, so that no stream has read it
// whole yet. Nothing for a small file or a pipe: their stream tells the kind.
std::optional<ArchiveKind> KindBeforeReading(std::FILE* file) {
  // A pipe or FIFO cannot be put back.
  const std::optional<std::int64_t> size = native::RegularFileSize(file);
  if (!size) return std::nullopt;
  // Where blocks would take the whole file in their first read anyway, the
  // stream tells the kind from what it reads: no reads and seeks of our own.
  if (*size <= static_cast<std::int64_t>(CByteStream::kBlockSize)) return std::nullopt;
  CFileProbe probe(file, *size);
  const ArchiveKind kind = ArchiveKindOf(probe);
  SeekFile(file, 0);
  return kind;
}

InputResult CannotOpen(std::string reason) {
  InputResult read;
  read.outcome = ReadResult::CannotOpen;
  read.message = LoadResultMessage(read);
  read.error = std::move(reason);
  return read;
}

// A stream that did not open: out of memory (`noMemoryWords`), or a file
// that opened but cannot be read as one (a folder).
InputResult NotOpened(const CByteStream& stream, const char* noMemoryWords) {
  InputResult read;
  read.outcome = stream.OutOfMemory() ? ReadResult::NoMemory : ReadResult::CannotOpen;
  read.message = LoadResultMessage(read);
  read.error = read.outcome == ReadResult::CannotOpen ? native::FolderReason() : noMemoryWords;
  return read;
}

// What a member must hold for an import of it to answer to one of `names`:
// a member that holds a name holds every part of it, so a name that holds
// another one of them ("_CreateFileW", "CreateFileW") adds nothing but a search.
std::vector<std::string> SearchedParts(const std::vector<std::string>& names) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool holdsAnother = false;
    for (std::size_t k = 0; k < names.size() && !holdsAnother; ++k) {
      // Of two equal names the first is searched for.
      const bool other = names[k].size() < names[i].size() || (names[k] == names[i] && k < i);
      holdsAnother = k != i && other && names[i].find(names[k]) != std::string::npos;
    }
    if (!holdsAnother) parts.push_back(names[i]);
  }
  return parts;
}

InputResult ReadGnu(CByteStream& stream, ImportRecordSink& sink, const ReadOptions& options) {
  InputResult read;
  read.kind = ArchiveKind::Gnu;
  CProblemSink problems(sink, read.problems);
  CFindSink found(problems, options.find);
  CCountingSink counted(options.find.empty() ? static_cast<ImportRecordSink&>(problems) : found);
  GnuReadOptions gnu;
  gnu.memberMustHold = SearchedParts(options.find);
  gnu.names = options.names;
  const GnuLoadResult loaded = CGnuArchiveReader::Load(stream, counted, gnu);
  read.records = counted.Count();
  // Words that say where and what; the dialog's numbered messages are about
  // the Microsoft format.
  static_cast<ReadResult&>(read) = loaded;
  return read;
}

// Where the GNU reader finds an archive damaged, read for its place and words
// only; Complete where it reads the archive whole.
ReadResult GnuDamage(CByteStream& stream) {
  class CNoRecords : public ImportRecordSink {
   public:
    void OnImportRecord(const ImportRecord&) override {}
  } none;
  GnuReadOptions options;
  options.names = NameReading::Display;
  const GnuLoadResult loaded = CGnuArchiveReader::Load(stream, none, options);
  return loaded;
}

// What is wrong with the header after the signature, in the GNU reader's
// words; empty where it is a header as ar writes one, or where the file ends
// after the signature (the archive of no members that ar writes).
std::string HeaderAfterSignatureFault(CByteStream& stream) {
  CArReader archive(stream);
  ArMember member;
  bool end = false;
  ArchiveFault fault;
  if (archive.ReadHeader(sizeof coff::kArchiveMagic, 0, member, end, fault)) return std::string();
  return fault.Words();
}

// A GNU archive too large to read whole: in blocks, never whole when opened,
// so that a static library is read no further than its symbol map.
InputResult ReadGnuInBlocks(native::CFile file, ImportRecordSink& sink,
                            const ReadOptions& options) {
  CPooledStream pooled(0);
  CByteStream& blocks = *pooled;
  if (blocks.Open(file.release())) return ReadGnu(blocks, sink, options);
  return NotOpened(blocks, "no memory");
}

// A PE image: its imports, in the import reader's words where it is damaged
// or no image (it has no dialog's message).
InputResult ReadPe(CByteStream& stream, ImportRecordSink& sink, const ReadOptions& options) {
  InputResult read;
  read.kind = ArchiveKind::PeImage;
  CFindSink found(sink, options.find);
  CCountingSink counted(options.find.empty() ? sink : found);
  const PeImportResult loaded = CPeImportReader::Load(stream, counted);
  read.records = counted.Count();
  static_cast<ReadResult&>(read) = loaded;
  return read;
}

// An image too large for one block: read in blocks, never whole, as its
// reader reads its headers and tables, not its code.
InputResult ReadPeInBlocks(native::CFile file, ImportRecordSink& sink, const ReadOptions& options) {
  CPooledStream pooled(0);
  CByteStream& blocks = *pooled;
  if (!blocks.Open(file.release())) return NotOpened(blocks, "no memory");
  // The headers take a small block; a first fill of 64 KiB would be mostly code.
  blocks.JumpNext();
  return ReadPe(blocks, sink, options);
}

// An input opened as `stream` (or not: `opened`), read by the reader of its
// kind, which `kind` gives where it was told before reading.
InputResult ReadOpened(bool opened, std::optional<ArchiveKind> kind, CByteStream& stream,
                       ImportRecordSink& sink, const ReadOptions& options) {
  if (!opened) {
    InputResult read = NotOpened(stream, "");
    if (read.outcome == ReadResult::NoMemory)
      read.error = LoadFailureReason(read, read.kind, read.records);
    return read;
  }
  const ArchiveKind detected = kind ? *kind : DetectArchiveKind(stream);
  if (detected == ArchiveKind::Gnu) return ReadGnu(stream, sink, options);
  if (detected == ArchiveKind::PeImage) return ReadPe(stream, sink, options);
  // Nothing of the Microsoft format's records goes to standard error: a member
  // the file's end cuts short is listed as the dialog lists it, and only its
  // record says so.
  InputResult read;
  read.kind = detected;
  CFindSink found(sink, options.find);
  CCountingSink counted(options.find.empty() ? sink : found);
  static_cast<LoadResult&>(read) = CImportLibReader::Load(stream, counted, options.names);
  read.records = counted.Count();
  // The dialog's walk reads no header's end: zero bytes after the signature
  // are a library of no members to it.
  if (read.Ok() && read.records == 0) read.headerFault = HeaderAfterSignatureFault(stream);
  if (read.Ok()) return read;
  read.message = LoadResultMessage(read);
  // An archive whose start shows no kind, the dialog's walk having listed
  // nothing of it: the GNU reader's words say where its members break, if
  // they do (an archive cut inside its first member, such as a symbol map).
  if (read.kind == ArchiveKind::Damaged && read.records == 0 && !stream.OutOfMemory()) {
    const ReadResult gnu = GnuDamage(stream);
    if (!gnu.Ok()) {
      read.place = gnu.place;
      read.error = gnu.error;
    }
  }
  return read;
}

}  // namespace

std::string MemberPlace(std::uint32_t index, std::uint64_t offset) {
  return "member " + std::to_string(index) + " at byte " + std::to_string(offset);
}

std::string ProblemWords(const ImportRecord& record) {
  std::string words = MemberPlace(record.index, record.offset);
  if (!record.memberName.empty()) words += " (" + std::string(record.memberName) + ")";
  words += (record.dll.empty() ? ": no DLL: " : ": ") + std::string(record.problem);
  return words;
}

std::string ReasonWords(const DumpInput& input, const InputResult& read) {
  if (read.outcome == ReadResult::CannotOpen && IsFolderWithoutRecursive(input))
    return read.error + "; " + kAddRecursive;
  return read.error;
}

std::string FailureWords(const DumpInput& input, const InputResult& read) {
  std::string words = ReasonWords(input, read);
  if (read.outcome != ReadResult::CannotOpen && read.message) {
    words += " (";
    words += read.message;
    words += ")";
  }
  return words;
}

InputResult ReadInput(const DumpInput& input, CByteStream& stream, ImportRecordSink& sink,
                      const ReadOptions& options) {
  if (!input.folderError.empty()) {
    InputResult read = CannotOpen(input.folderError);
    read.message = nullptr;
    return read;
  }
  if (input.unnamable) return CannotOpen("the name is not valid Unicode text");

  CStreamUse use(stream);
  if (input.standardInput) {
    // A file given as standard input may be named twice, and read on two threads.
    native::CFile own = native::ReopenStandardInput();
    if (own) std::setvbuf(own.get(), nullptr, _IONBF, 0);
    const bool opened = own ? stream.Open(own.release()) : stream.Attach(stdin);
    return ReadOpened(opened, std::nullopt, stream, sink, options);
  }
  std::string reason;
  native::CFile file = native::OpenForReading(input.path, reason);
  if (!file) return CannotOpen(reason);
  // Our own buffer does the buffering; a second one in the C stream would only copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const std::optional<ArchiveKind> kind = KindBeforeReading(file.get());
  if (kind == ArchiveKind::Gnu) return ReadGnuInBlocks(std::move(file), sink, options);
  if (kind == ArchiveKind::PeImage) return ReadPeInBlocks(std::move(file), sink, options);
  const bool opened = stream.Open(file.release());  // the stream closes it
  return ReadOpened(opened, kind, stream, sink, options);
}
