#include "snapshot/snapshot_reader.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "snapshot/part_pool.h"
#include "snapshot/snapshot_object.h"

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The lines in order, each read as its object: which record is due, the
// module it belongs to, and what it must agree with.
class CSequence {
 public:
  // One line's object; false once the snapshot is found unsound.
  bool Take(SnapshotObject& object);
  // The line after the last taken was longer than the bound.
  void LongLine() {
    ++m_lineNumber;
    Fail(LongWords());
  }
  // The line after the last taken could not be read for want of memory.
  void NoMemory() {
    ++m_lineNumber;
    Fail("not enough memory");
  }
  void Unreadable() { Fail("the file could not be read to here"); }
  bool Ok() const { return m_error.empty(); }
  SnapshotResult Finish();
  std::deque<SnapshotModule>& Modules() { return m_modules; }
  // A module's exports as their lines give them, kept until its table is
  // built: the table is made on the helper threads, not in the order's.
  struct LineExports {
    struct Entry {
      std::uint32_t ordinal, rva;
      std::uint32_t nameSize, forwarderSize;  // a line holds less than 4 GiB
      bool forwarded;
    };
    std::vector<Entry> entries;
    std::string names;  // each entry's name, then its forwarder, one after another
  };
  // A module whose lines are all taken, and its exports: its table may be
  // built on any thread while later lines are taken.
  struct Ended {
    SnapshotModule* module;
    LineExports* exports;
  };
  // The modules ended since the last call.
  void TakeEnded(std::vector<Ended>& ended) {
    ended.clear();
    ended.swap(m_ended);
  }
  // Builds and freezes the module's exports from its lines'.
  static void BuildExports(const Ended& ended);

 private:
  static std::string LongWords() {
    return "longer than " + std::to_string(kMaxSnapshotLineBytes) +
           " bytes, more than any snapshot line needs";
  }
  bool Fail(const std::string& words) {
    if (m_error.empty()) m_error = "line " + std::to_string(m_lineNumber) + ": " + words;
    return false;
  }
  // Whether the module's records are not all read.
  bool RecordsDue() const {
    const SnapshotObject& counts = m_moduleObject;
    return m_module && (m_exportsRead < counts.exports || m_importsRead < counts.imports ||
                        m_apiSetsRead < counts.apiSets);
  }
  std::string Due() const;
  bool CheckDue(const SnapshotObject& object);
  bool Echoes(const SnapshotObject& object, bool withDll, bool withMachine);
  bool OnModule(SnapshotObject& object);
  bool OnExport(SnapshotObject& object);
  bool OnImport(SnapshotObject& object);
  bool OnApiSet(SnapshotObject& object);
  bool OnEnd(const SnapshotObject& object);
  void EndModule();

  std::uint64_t m_lineNumber = 0;
  std::string m_error;
  std::deque<SnapshotModule> m_modules;
  std::deque<LineExports> m_exports;  // one per module
  std::vector<Ended> m_ended;         // since the last TakeEnded
  // Which of the last record's fields were found equal to its module's: a
  // line whose field is its own line before's need not compare it again.
  struct Echoed {
    bool file, dll, machine;
  };
  Echoed m_echoed = {};
  Echoed m_echoedBefore = {};  // the line before's, while a line is taken
  std::unordered_map<std::string, std::uint64_t> m_lineOfFile;
  SnapshotModule* m_module = nullptr;  // the one whose records are read
  SnapshotObject m_moduleObject;       // its fields, as its records repeat them
  std::uint64_t m_exportsRead = 0, m_importsRead = 0, m_apiSetsRead = 0;
  std::uint32_t m_lastOrdinal = 0;
  bool m_setNoHost = false;  // the last API set's object said it has no host
  std::uint64_t m_endLine = 0;
};

std::string CSequence::Due() const {
  const SnapshotObject& counts = m_moduleObject;
  const std::string of =
      " that the module of line " + std::to_string(m_module ? m_module->line : 0);
  if (m_module && m_exportsRead < counts.exports)
    return "export " + std::to_string(m_exportsRead + 1) + " of the " +
           std::to_string(counts.exports) + of + " gives";
  if (m_module && m_importsRead < counts.imports)
    return "import " + std::to_string(m_importsRead + 1) + " of the " +
           std::to_string(counts.imports) + of + " gives";
  if (m_module && m_apiSetsRead < counts.apiSets)
    return "api-set " + std::to_string(m_apiSetsRead + 1) + " of the " +
           std::to_string(counts.apiSets) + of + " gives";
  return "a module or the snapshot's end";
}

bool CSequence::CheckDue(const SnapshotObject& object) {
  const SnapshotObject& counts = m_moduleObject;
  const bool exportDue = m_module && m_exportsRead < counts.exports;
  const bool importDue = m_module && !exportDue && m_importsRead < counts.imports;
  const bool apiSetDue = m_module && !exportDue && !importDue && m_apiSetsRead < counts.apiSets;
  bool due = !exportDue && !importDue && !apiSetDue;  // a module or the end
  switch (object.kind) {
    case SnapshotKind::Export:
      due = exportDue;
      break;
    case SnapshotKind::Import:
    case SnapshotKind::DelayImport:
      due = importDue;
      break;
    case SnapshotKind::ApiSet:
      due = apiSetDue;
      break;
    default:
      break;
  }
  if (due) return true;
  return Fail("an object of kind " + Quoted(object.kindWord) + " where " + Due() + " is due");
}

bool CSequence::Take(SnapshotObject& object) {
  ++m_lineNumber;
  // A line that is no record (a blank one too) leaves none of its fields found equal.
  m_echoedBefore = m_echoed;
  m_echoed = {};
  if (!m_error.empty()) return false;
  if (object.tooLong) return Fail(LongWords());
  if (object.kind == SnapshotKind::Blank && object.error.empty()) return true;
  if (m_endLine != 0)
    return Fail("a line after the snapshot's end (line " + std::to_string(m_endLine) + ")");
  if (object.errorFirst) return Fail(object.error);
  if (!CheckDue(object)) return false;
  if (!object.error.empty()) return Fail(object.error);
  switch (object.kind) {
    case SnapshotKind::Module:
      return OnModule(object);
    case SnapshotKind::Export:
      return OnExport(object);
    case SnapshotKind::Import:
    case SnapshotKind::DelayImport:
      return OnImport(object);
    case SnapshotKind::ApiSet:
      return OnApiSet(object);
    case SnapshotKind::End:
      return OnEnd(object);
    case SnapshotKind::Blank:
      break;
  }
  return true;
}

bool CSequence::OnModule(SnapshotObject& object) {
  EndModule();
  const auto [first, added] = m_lineOfFile.emplace(object.file, m_lineNumber);
  if (!added)
    return Fail("the module of file " + Quoted(object.file) + " is there twice (first at line " +
                std::to_string(first->second) + ")");
  m_modules.emplace_back();
  m_exports.emplace_back();
  m_echoed = {true, true, true};
  SnapshotModule& module = m_modules.back();
  module.file = object.file;
  module.line = m_lineNumber;
  module.hasMachine = !object.machineNull;
  module.machine = object.machineNumber;
  module.failure = std::move(object.failure);
  module.importsFailure = std::move(object.importsFailure);
  module.apiSetsFailure = std::move(object.apiSetsFailure);
  m_module = &module;
  m_moduleObject = std::move(object);
  m_exportsRead = m_importsRead = m_apiSetsRead = 0;
  m_lastOrdinal = 0;
  m_setNoHost = false;
  return true;
}

bool CSequence::Echoes(const SnapshotObject& object, bool withDll, bool withMachine) {
  const SnapshotObject& module = m_moduleObject;
  const Echoed before = m_echoedBefore;
  if (!(object.sameFile && before.file) && object.file != module.file)
    return Fail("its file is not its module's");
  m_echoed.file = true;
  if (withDll && !(object.sameDll && before.dll) &&
      (object.dllNull != module.dllNull || object.dll != module.dll))
    return Fail("its DLL name is not its module's");
  m_echoed.dll = withDll;
  if (withMachine && !(object.sameMachine && before.machine) &&
      (object.machineNull != module.machineNull || object.machine != module.machine))
    return Fail("its machine is not its module's");
  m_echoed.machine = withMachine;
  return true;
}

bool CSequence::OnExport(SnapshotObject& object) {
  ++m_exportsRead;
  if (object.ordinal < m_lastOrdinal)
    return Fail("ordinal " + std::to_string(object.ordinal) + " after " +
                std::to_string(m_lastOrdinal) + ": the exports are not in ordinal order");
  m_lastOrdinal = object.ordinal;
  if (!Echoes(object, true, true)) return false;
  LineExports& exports = m_exports.back();
  exports.entries.push_back(
      {object.ordinal, object.rva, static_cast<std::uint32_t>(object.name.size()),
       static_cast<std::uint32_t>(object.forwarder.size()), object.forwarded});
  exports.names += object.name;
  exports.names += object.forwarder;
  return true;
}

bool CSequence::OnImport(SnapshotObject& object) {
  ++m_importsRead;
  if (!Echoes(object, false, true)) return false;
  m_module->imports.push_back(std::move(object.import));
  return true;
}

bool CSequence::OnApiSet(SnapshotObject& object) {
  ++m_apiSetsRead;
  if (!Echoes(object, false, false)) return false;
  std::vector<ApiSet>& sets = m_module->apiSets;
  const std::uint64_t set = object.set;
  const bool same = !sets.empty() && set == sets.size() - 1;
  if (!same && set != sets.size())
    return Fail("set " + std::to_string(set) + " where set " + std::to_string(sets.size()) +
                (sets.empty() ? "" : " or " + std::to_string(sets.size() - 1)) + " is due");
  if (same && (object.noHost || m_setNoHost))
    return Fail("a second object of set " + std::to_string(set) + ", which has no host");
  if (same && (sets.back().name != object.setName || sets.back().compared != object.compared))
    return Fail("set " + std::to_string(set) + " named otherwise than before");
  if (!same) {
    sets.emplace_back();
    sets.back().name = std::move(object.setName);
    sets.back().compared = std::move(object.compared);
  }
  m_setNoHost = object.noHost;
  if (!object.noHost) sets.back().hosts.push_back(std::move(object.host));
  return true;
}

bool CSequence::OnEnd(const SnapshotObject& object) {
  EndModule();
  if (object.modules != m_modules.size())
    return Fail("the end counts " + std::to_string(object.modules) +
                " modules, where the snapshot holds " + std::to_string(m_modules.size()));
  m_endLine = m_lineNumber;
  return true;
}

// Its exports are built by whoever takes it from the ended (BuildExports).
void CSequence::EndModule() {
  if (m_module) m_ended.push_back({m_module, &m_exports.back()});
  m_module = nullptr;
}

void CSequence::BuildExports(const Ended& ended) {
  CExportTable& table = ended.module->exports;
  const std::string_view names = ended.exports->names;
  std::size_t at = 0;
  for (const LineExports::Entry& entry : ended.exports->entries) {
    ExportRecord record;
    record.ordinal = entry.ordinal;
    record.address = entry.rva;
    record.name = names.substr(at, entry.nameSize);
    record.forwarded = entry.forwarded;
    record.forwarder = names.substr(at + entry.nameSize, entry.forwarderSize);
    table.OnExportRecord(record);
    at += entry.nameSize + entry.forwarderSize;
  }
  table.Freeze();
  *ended.exports = LineExports();
}

SnapshotResult CSequence::Finish() {
  if (m_error.empty() && m_endLine == 0) {
    ++m_lineNumber;
    if (RecordsDue())
      Fail("the file ends where " + Due() + " is due: it is cut");
    else
      Fail("the file ends without the snapshot's end: it is cut");
  }
  SnapshotResult result;
  result.ok = m_error.empty();
  result.error = m_error;
  if (!result.ok) m_modules.clear();
  return result;
}

// The file read in blocks straight into two batches: while the helper
// threads read one batch's lines into objects, each part finding its own
// lines, the batch before is taken in order and the next is read in. A line
// the block cuts goes on at the start of the next batch; one past the bound
// is not read, and the reading stops at the first fault.
class CBatches {
 public:
  // Gives up to `room` bytes at `to`; 0 at the end.
  using Source = std::function<std::size_t(char* to, std::size_t room)>;
  explicit CBatches(Source source) : m_source(std::move(source)) {}
  // Reads every batch and takes its lines; then builds the modules' exports.
  void ReadAll();
  CSequence& Sequence() { return m_sequence; }
  // Memory ran out on a helper thread, where no line is to blame.
  bool OutOfMemory() const { return m_outOfMemory; }

 private:
  // A batch of fewer bytes is read on the caller's thread.
  static constexpr std::size_t kBytesForThreads = std::size_t{256} << 10;
  // A batch is read in parts of about this many bytes, each taken by the
  // next thread free: many more parts than threads.
  static constexpr std::size_t kPartBytes = std::size_t{64} << 10;
  static constexpr std::size_t kFirstBufferBytes = std::size_t{64} << 10;

  struct Part {
    std::vector<SnapshotObject> objects;  // kept from batch to batch, for their buffers
    std::size_t count = 0;                // how many are this batch's
    bool noMemory = false;                // the line after them could not be read
  };
  struct Batch {
    // Grown to kSnapshotBlockBytes as reading needs, then kept; never
    // cleared, as every byte is read into before it is read.
    std::unique_ptr<char[]> bytes;
    std::size_t room = 0;
    std::size_t size = 0;   // bytes read into it
    std::size_t lines = 0;  // the bytes of its whole lines: up to its last line end
    std::size_t parts = 0;  // how many parts it is read in
    std::vector<Part> part;
  };

  void Grow(Batch& batch, std::size_t room);
  void Fill(Batch& batch);
  // Starts reading `next` from what goes on past `read`'s lines, on the
  // filler's thread (or the caller's, if it comes first).
  void StartFill(const Batch& read, Batch& next);
  // Where the lines of `batch` split: the whole lines, and the parts.
  void Split(Batch& batch);
  std::size_t StartOfPart(const Batch& batch, std::size_t part) const;
  void ReadPart(Batch& batch, std::size_t part, CSnapshotLine& parser);
  // Starts reading the batch's parts; with them, building the exports of
  // the modules the batch before ended.
  void Start(Batch& batch);
  // Reads what parts are left on the caller's thread, then waits for the rest.
  void Finish(Batch& batch) {
    if (batch.parts > 1) m_pool->Finish();
  }
  void Take(Batch& batch);
  void Build(std::size_t module);
  void BuildTheRest();
  // Frees a batch's objects: each holds many strings.
  static void Free(Batch& batch);
  // Frees them on the helper threads.
  void Release(Batch& batch);

  Source m_source;
  bool m_end = false;  // the source gave its last byte
  Batch m_batches[2];
  CSequence m_sequence;
  std::vector<CSnapshotLine> m_parsers;      // one per thread: the helpers', then the caller's
  std::vector<CSequence::Ended> m_building;  // the modules whose exports are built now
  std::atomic<bool> m_outOfMemory{false};
  // Made for the first batch large enough; last, so that they end (their
  // threads joined) before what their tasks read.
  std::unique_ptr<CPartPool> m_pool;
  std::unique_ptr<CPartPool> m_filler;  // one thread
};

void CBatches::Grow(Batch& batch, std::size_t room) {
  std::unique_ptr<char[]> bytes(new char[room]);
  std::copy_n(batch.bytes.get(), batch.size, bytes.get());
  batch.bytes = std::move(bytes);
  batch.room = room;
}

void CBatches::Fill(Batch& batch) {
  while (!m_end && batch.size < kSnapshotBlockBytes) {
    if (batch.size == batch.room)
      Grow(batch, batch.size < kFirstBufferBytes ? kFirstBufferBytes : kSnapshotBlockBytes);
    const std::size_t got = m_source(batch.bytes.get() + batch.size, batch.room - batch.size);
    if (got == 0) m_end = true;
    batch.size += got;
  }
}

void CBatches::Split(Batch& batch) {
  const std::string_view bytes(batch.bytes.get(), batch.size);
  const std::size_t last = bytes.rfind('\n');
  batch.lines = m_end ? batch.size : last == std::string_view::npos ? 0 : last + 1;
  // The caller's thread reads parts too, once the batch before is taken.
  const unsigned cores = std::thread::hardware_concurrency();
  if (!m_pool && batch.lines >= kBytesForThreads)
    m_pool = std::make_unique<CPartPool>(std::max(1u, std::min(cores, 17u) - 1));
  const bool threads = m_pool && batch.lines >= kBytesForThreads;
  batch.parts = threads ? (batch.lines + kPartBytes - 1) / kPartBytes : 1;
  if (batch.part.size() < batch.parts) batch.part.resize(batch.parts);
  const std::size_t parsers = m_pool ? m_pool->Threads() + 1 : 1;
  if (m_parsers.size() < parsers) m_parsers.resize(parsers);
}

// The first line that starts at or after the part's share of the bytes.
std::size_t CBatches::StartOfPart(const Batch& batch, std::size_t part) const {
  const std::size_t share = batch.lines * part / batch.parts;
  if (share == 0) return 0;
  const std::string_view bytes(batch.bytes.get(), batch.lines);
  const std::size_t end = bytes.find('\n', share - 1);
  return end == std::string_view::npos ? batch.lines : end + 1;
}

void CBatches::ReadPart(Batch& batch, std::size_t part, CSnapshotLine& parser) {
  const std::string_view bytes(batch.bytes.get(), batch.lines);
  const std::size_t to = StartOfPart(batch, part + 1);
  Part& objects = batch.part[part];
  objects.count = 0;
  objects.noMemory = false;
  try {
    for (std::size_t at = StartOfPart(batch, part); at < to;) {
      const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
      if (objects.count == objects.objects.size()) objects.objects.emplace_back();
      SnapshotObject& object = objects.objects[objects.count];
      if (end - at > kMaxSnapshotLineBytes)
        MarkTooLong(object);
      else
        ReadObject(parser, bytes.substr(at, end - at), object);
      if (objects.count > 0) CompareEchoes(objects.objects[objects.count - 1], object);
      ++objects.count;
      at = end + 1;
    }
  } catch (const std::bad_alloc&) {
    objects.noMemory = true;  // the line after the part's last object
  }
}

void CBatches::Build(std::size_t module) {
  try {
    CSequence::BuildExports(m_building[module]);
  } catch (const std::bad_alloc&) {
    m_outOfMemory = true;
  }
}

void CBatches::Start(Batch& batch) {
  if (batch.parts == 1) {
    ReadPart(batch, 0, m_parsers[0]);
    return;
  }
  m_sequence.TakeEnded(m_building);
  m_pool->Start(batch.parts + m_building.size(), [this, &batch](std::size_t task, unsigned thread) {
    if (task < batch.parts)
      ReadPart(batch, task, m_parsers[thread]);
    else
      Build(task - batch.parts);
  });
}

void CBatches::Take(Batch& batch) {
  for (std::size_t part = 0; part < batch.parts && m_sequence.Ok(); ++part) {
    Part& objects = batch.part[part];
    for (std::size_t i = 0; i < objects.count; ++i)
      if (!m_sequence.Take(objects.objects[i])) return;
    if (objects.noMemory) m_sequence.NoMemory();
  }
}

void CBatches::StartFill(const Batch& read, Batch& next) {
  if (!m_filler) m_filler = std::make_unique<CPartPool>(1);
  m_filler->Start(1, [this, &read, &next](std::size_t, unsigned) {
    const std::size_t rest = read.size - read.lines;
    try {
      next.size = 0;
      if (next.room < rest) Grow(next, std::max(rest, kFirstBufferBytes));
      std::copy_n(read.bytes.get() + read.lines, rest, next.bytes.get());
      next.size = rest;
      Fill(next);
    } catch (const std::bad_alloc&) {
      m_outOfMemory = true;
      m_end = true;
    }
  });
}

void CBatches::ReadAll() {
  Batch* reading = &m_batches[0];
  Batch* taking = nullptr;
  Fill(*reading);
  for (;;) {
    Split(*reading);
    Start(*reading);
    // What goes on past the whole lines is a line begun; past the bound, it
    // is damage wherever it ends.
    const std::size_t rest = reading->size - reading->lines;
    const bool last = m_end || rest > kMaxSnapshotLineBytes;
    Batch& next = reading == &m_batches[0] ? m_batches[1] : m_batches[0];
    // The batch taken is read into next: its bytes are its objects' now.
    if (!last) StartFill(*reading, next);
    if (taking) Take(*taking);
    // The batch before the last is freed on the filler's thread meanwhile.
    if (last && taking) m_filler->Start(1, [taking](std::size_t, unsigned) { Free(*taking); });
    Finish(*reading);
    if (!m_sequence.Ok() || last || m_outOfMemory) {
      Take(*reading);
      if (rest > kMaxSnapshotLineBytes) m_sequence.LongLine();
      if (m_filler) m_filler->Finish();
      break;
    }
    m_filler->Finish();
    taking = reading;
    reading = &next;
  }
  if (m_sequence.Ok()) BuildTheRest();
  Release(*reading);
}

// The modules whose exports are not built yet, once every line is taken.
void CBatches::BuildTheRest() {
  m_sequence.TakeEnded(m_building);
  if (!m_pool) {
    for (std::size_t i = 0; i < m_building.size(); ++i) Build(i);
    return;
  }
  m_pool->Start(m_building.size(), [this](std::size_t task, unsigned) { Build(task); });
  m_pool->Finish();
}

void CBatches::Free(Batch& batch) {
  std::vector<Part>().swap(batch.part);
}

void CBatches::Release(Batch& batch) {
  if (!m_pool) return;  // the batch's own end frees its few objects
  m_pool->Start(batch.part.size(),
                [&batch](std::size_t task, unsigned) { batch.part[task] = Part(); });
  m_pool->Finish();
}

SnapshotResult Taken(CBatches& batches, std::deque<SnapshotModule>& modules) {
  if (batches.OutOfMemory()) return {false, "not enough memory"};
  SnapshotResult result = batches.Sequence().Finish();
  if (result.ok) modules.swap(batches.Sequence().Modules());
  return result;
}

}  // namespace

std::string_view SnapshotModule::FileName() const {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? std::string_view(file)
                                    : std::string_view(file).substr(slash + 1);
}

SnapshotResult ReadSnapshot(std::FILE* file, std::deque<SnapshotModule>& modules) {
  modules.clear();
  try {
    auto batches = std::make_unique<CBatches>(
        [file](char* to, std::size_t room) { return std::fread(to, 1, room, file); });
    batches->ReadAll();
    if (std::ferror(file)) batches->Sequence().Unreadable();
    return Taken(*batches, modules);
  } catch (const std::bad_alloc&) {
    modules.clear();
    return {false, "not enough memory"};
  }
}

SnapshotResult ReadSnapshot(std::string_view bytes, std::deque<SnapshotModule>& modules) {
  modules.clear();
  try {
    auto batches = std::make_unique<CBatches>([&bytes](char* to, std::size_t room) {
      const std::size_t got = std::min(room, bytes.size());
      std::copy_n(bytes.data(), got, to);
      bytes.remove_prefix(got);
      return got;
    });
    batches->ReadAll();
    return Taken(*batches, modules);
  } catch (const std::bad_alloc&) {
    modules.clear();
    return {false, "not enough memory"};
  }
}

DllPathKind KindOfDllPath(std::FILE* file) {
  DllPathKind kind = DllPathKind::Other;
  int c = std::fgetc(file);
  if (c == 0xff || c == 0xfe) {
    const int next = std::fgetc(file);
    if ((c == 0xff && next == 0xfe) || (c == 0xfe && next == 0xff)) kind = DllPathKind::Utf16Text;
  } else {
    // A UTF-8 byte order mark may lead, as some Windows editors write one.
    if (c == 0xef && std::fgetc(file) == 0xbb && std::fgetc(file) == 0xbf) c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file);
    if (c == '{') kind = DllPathKind::Snapshot;
  }
  std::rewind(file);
  return kind;
}
