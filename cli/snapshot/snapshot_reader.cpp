#include "snapshot/snapshot_reader.h"

#include <algorithm>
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
    Fail("longer than " + std::to_string(kMaxSnapshotLineBytes) +
         " bytes, more than any snapshot line needs");
  }
  void NoMemory() { Fail("not enough memory"); }
  void Unreadable() { Fail("the file could not be read to here"); }
  bool Ok() const { return m_error.empty(); }
  SnapshotResult Finish();
  std::deque<SnapshotModule>& Modules() { return m_modules; }

 private:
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
  if (!m_error.empty()) return false;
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
  if (object.file != module.file) return Fail("its file is not its module's");
  if (withDll && (object.dllNull != module.dllNull || object.dll != module.dll))
    return Fail("its DLL name is not its module's");
  if (withMachine && (object.machineNull != module.machineNull || object.machine != module.machine))
    return Fail("its machine is not its module's");
  return true;
}

bool CSequence::OnExport(SnapshotObject& object) {
  ++m_exportsRead;
  if (object.ordinal < m_lastOrdinal)
    return Fail("ordinal " + std::to_string(object.ordinal) + " after " +
                std::to_string(m_lastOrdinal) + ": the exports are not in ordinal order");
  m_lastOrdinal = object.ordinal;
  if (!Echoes(object, true, true)) return false;
  ExportRecord record;
  record.ordinal = object.ordinal;
  record.address = object.rva;
  record.name = object.name;
  record.forwarded = object.forwarded;
  record.forwarder = object.forwarder;
  m_module->exports.OnExportRecord(record);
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

void CSequence::EndModule() {
  if (m_module) m_module->exports.Freeze();
  m_module = nullptr;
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

// Lines gathered into batches; each batch's lines are read into objects on
// helper threads while the next batch is gathered and the one before is
// taken in order. A line past the bound is not gathered, and the reading
// stops at the first fault.
class CBatches {
 public:
  bool Feed(std::string_view block);
  // The last line, where the file does not end with a line end; then every
  // line gathered, taken.
  void End() {
    if (!m_line.empty()) Gather(m_line);
    Flush();
    TakeRead();
  }
  CSequence& Sequence() { return m_sequence; }

 private:
  // A batch's bytes: enough to keep the threads busy, little beside the content.
  static constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
  // A batch of fewer lines is read on the caller's thread.
  static constexpr std::size_t kLinesForThreads = 1024;

  struct Span {
    std::size_t at, size;
  };
  struct Batch {
    std::string text;  // its lines, one after another
    std::vector<Span> lines;
    std::vector<SnapshotObject> objects;
  };

  void Gather(std::string_view line) {
    Batch& batch = m_batches[m_filling];
    batch.lines.push_back({batch.text.size(), line.size()});
    batch.text.append(line.data(), line.size());
    if (batch.text.size() >= kBatchBytes) Flush();
  }
  void Flush();
  void ReadPart(Batch& batch, unsigned part, unsigned parts);
  // Takes the batch last started, once it is read.
  void TakeRead();

  Batch m_batches[2];
  unsigned m_filling = 0;  // the batch lines are gathered into; the other is read or taken
  std::string m_line;      // a line begun in one block and going on in the next
  CSequence m_sequence;
  std::vector<CSnapshotLine> m_parsers;  // one per part
  // Made for the first batch large enough; last, so that it ends (its
  // threads joined) before the batches they read.
  std::unique_ptr<CPartPool> m_pool;
};

bool CBatches::Feed(std::string_view block) {
  while (!block.empty() && m_sequence.Ok()) {
    const std::size_t end = block.find('\n');
    const std::string_view part = block.substr(0, end);
    if (m_line.size() + part.size() > kMaxSnapshotLineBytes) {
      Flush();
      TakeRead();
      m_sequence.LongLine();
      return false;
    }
    if (end == std::string_view::npos) {
      m_line.append(part.data(), part.size());
      return true;
    }
    if (m_line.empty()) {
      Gather(part);
    } else {
      m_line.append(part.data(), part.size());
      Gather(m_line);
      m_line.clear();
    }
    block.remove_prefix(end + 1);
  }
  return m_sequence.Ok();
}

void CBatches::ReadPart(Batch& batch, unsigned part, unsigned parts) {
  const std::size_t count = batch.lines.size();
  const std::size_t from = count * part / parts;
  const std::size_t to = count * (part + 1) / parts;
  for (std::size_t i = from; i < to; ++i) {
    const Span span = batch.lines[i];
    try {
      ReadObject(m_parsers[part], std::string_view(batch.text).substr(span.at, span.size),
                 batch.objects[i]);
    } catch (const std::bad_alloc&) {
      batch.objects[i].error = "not enough memory";
      batch.objects[i].errorFirst = true;
    }
  }
}

void CBatches::TakeRead() {
  if (m_pool) m_pool->Wait();
  Batch& batch = m_batches[1 - m_filling];
  for (std::size_t i = 0; i < batch.lines.size(); ++i)
    if (!m_sequence.Take(batch.objects[i])) break;
  batch.text.clear();
  batch.lines.clear();
}

void CBatches::Flush() {
  Batch& ready = m_batches[m_filling];
  if (ready.lines.empty() || !m_sequence.Ok()) return;
  if (m_pool) m_pool->Wait();  // the batch before is read
  ready.objects.resize(ready.lines.size());
  if (!m_pool && ready.lines.size() >= kLinesForThreads) {
    const unsigned cores = std::thread::hardware_concurrency();
    m_pool = std::make_unique<CPartPool>(std::max(1u, std::min(cores, 8u)));
  }
  const unsigned parts = m_pool ? m_pool->Parts() : 1;
  if (m_parsers.size() < parts) m_parsers.resize(parts);
  if (m_pool)
    m_pool->Start([this, &ready, parts](unsigned part) { ReadPart(ready, part, parts); });
  else
    ReadPart(ready, 0, 1);
  // The batch before is taken while this one is read.
  m_filling = 1 - m_filling;
  Batch& before = m_batches[m_filling];
  for (std::size_t i = 0; i < before.lines.size(); ++i)
    if (!m_sequence.Take(before.objects[i])) break;
  before.text.clear();
  before.lines.clear();
}

SnapshotResult Taken(CSequence& sequence, std::deque<SnapshotModule>& modules) {
  SnapshotResult result = sequence.Finish();
  if (result.ok) modules.swap(sequence.Modules());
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
    auto batches = std::make_unique<CBatches>();
    std::string block(std::size_t{1} << 16, '\0');
    bool ok = true;
    while (ok) {
      const std::size_t got = std::fread(&block[0], 1, block.size(), file);
      if (got == 0) break;
      ok = batches->Feed(std::string_view(block.data(), got));
    }
    if (ok) batches->End();
    if (ok && std::ferror(file)) batches->Sequence().Unreadable();
    return Taken(batches->Sequence(), modules);
  } catch (const std::bad_alloc&) {
    modules.clear();
    return {false, "not enough memory"};
  }
}

SnapshotResult ReadSnapshot(std::string_view bytes, std::deque<SnapshotModule>& modules) {
  modules.clear();
  try {
    auto batches = std::make_unique<CBatches>();
    if (batches->Feed(bytes)) batches->End();
    return Taken(batches->Sequence(), modules);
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
