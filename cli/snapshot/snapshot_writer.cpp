#include "snapshot/snapshot_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string_view>

#include "against/dll_set.h"
#include "api_set_schema.h"
#include "byte_stream.h"
#include "coff_format.h"
#include "exports/image_exports.h"
#include "inputs/stream_pool.h"
#include "load/folder_modules.h"
#include "modes/mode_run.h"
#include "output/export_fields.h"
#include "output/field_writers.h"
#include "output/messages.h"
#include "output/record_writers.h"
#include "output/snapshot_fields.h"
#include "pe_imports.h"
#include "platform/platform.h"

namespace {

namespace sk = snapshot::kind;

// The import objects of one image: the listing's own records (its JSON sink),
// kept in a string, as the module object that counts them comes first.
class CKeptOutput final : public CBlockOutput {
 public:
  explicit CKeptOutput(std::string& kept) : m_kept(kept) {}
  ~CKeptOutput() { PassOn(); }

 private:
  void OnBlock(std::string& block) override { m_kept += block; }
  std::string& m_kept;
};

class CCountedImports final : public ImportRecordSink {
 public:
  explicit CCountedImports(ImportRecordSink& sink) : m_sink(sink) {}
  void OnImportRecord(const ImportRecord& record) override {
    m_sink.OnImportRecord(record);
    ++m_count;
  }
  std::uint64_t Count() const { return m_count; }

 private:
  ImportRecordSink& m_sink;
  std::uint64_t m_count = 0;
};

// What one file gives the snapshot, read before any of it is written, as
// the module object counts its records.
struct ModuleParts {
  std::string file;  // its path, as JSON writes it
  PeLoadResult exportsRead;
  CImageExports exports;
  std::string imports;  // its import objects, written
  std::uint64_t importCount = 0;
  std::string importsFailure;
  bool schema = false;  // an apisetschema.dll, whose API sets are recorded
  std::vector<ApiSet> apiSets;
  std::uint64_t apiSetObjects = 0;
  std::string apiSetsFailure;
};

// Opens the file as a stream of blocks; false with the words why not.
bool OpenBlocks(const ListedDll& listed, CByteStream& stream, std::string& failure) {
  native::CFile file = native::OpenForReading(listed.path, failure);
  if (!file) return false;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (stream.Open(file.release())) return true;
  failure = stream.OutOfMemory() ? kNotEnoughMemory : native::FolderReason();
  return false;
}

void ReadImports(const ListedDll& listed, ModuleParts& parts) {
  CPooledStream blocks(0);
  if (!OpenBlocks(listed, *blocks, parts.importsFailure)) return;
  CStreamUse use(*blocks);
  PeImportResult read;
  std::uint64_t count = 0;
  {
    CKeptOutput kept(parts.imports);
    CFieldSink<CJsonWriter> records(listed.text, kept);
    CCountedImports counted(records);
    read = CPeImportReader::Load(*blocks, counted);
    count = counted.Count();
  }
  if (read.Ok()) {
    parts.importCount = count;
    return;
  }
  // A module whose imports cannot be read is not loaded: none are recorded.
  parts.importsFailure = read.error;
  parts.imports.clear();
}

void ReadApiSets(const ListedDll& listed, ModuleParts& parts) {
  CPooledStream blocks(0);
  if (!OpenBlocks(listed, *blocks, parts.apiSetsFailure)) return;
  CStreamUse use(*blocks);
  CApiSetSchema schema;
  const ApiSetLoadResult read = CApiSetSchema::Load(*blocks, schema);
  if (!read.Ok()) {
    parts.apiSetsFailure = read.error;
    return;
  }
  parts.apiSets = schema.Sets();
  for (const ApiSet& set : parts.apiSets)
    parts.apiSetObjects += std::max<std::size_t>(set.hosts.size(), 1);
}

// Reads what the file gives: its exports as --against reads them; where
// those could be read, its imports and, for the set's schema file, its API
// sets.
void ReadModule(const ListedDll& listed, ModuleParts& parts) {
  CJsonWriter::EscapePath(parts.file, listed.text);
  DumpInput input;
  input.shown = listed.shown;
  input.text = listed.text;
  input.path = listed.path;
  CPooledStream whole;  // for standard input only, which no PATH here is
  parts.exportsRead = ReadImageExports(input, *whole, parts.exports);
  if (!parts.exportsRead.Ok()) return;
  parts.exports.Sort();
  ReadImports(listed, parts);
  parts.schema = CDllSet::Key(listed.name) == CFolderModules::SchemaFileName();
  if (parts.schema) ReadApiSets(listed, parts);
}

template <class F>
void TextOrNull(CJsonWriter& out, F field, bool has, std::string_view text) {
  if (has)
    out.Text(field, text);
  else
    out.Null(field);
}

void WriteModuleObject(const ModuleParts& parts, std::string& lines) {
  const bool read = parts.exportsRead.Ok();
  const PeImage& image = parts.exportsRead.image;
  using F = ModuleField;
  CJsonWriter out(lines);
  out.Begin(ModuleFields());
  out.Word(F::Format, snapshot::kFormatPe);
  out.Word(F::Kind, sk::kModule);
  out.Number(F::Version, snapshot::kVersion);
  out.EscapedPath(F::File, parts.file);
  TextOrNull(out, F::Dll, read && image.hasExports, image.dllName);
  if (read)
    out.Word(F::Machine, coff::MachineName(image.machine));
  else
    out.Null(F::Machine);
  out.Number(F::Exports, read ? parts.exports.Exports().size() : 0);
  out.Number(F::Imports, parts.importCount);
  out.Number(F::ApiSets, parts.apiSetObjects);
  TextOrNull(out, F::Error, !read, parts.exportsRead.error);
  TextOrNull(out, F::ImportsError, !parts.importsFailure.empty(), parts.importsFailure);
  TextOrNull(out, F::ApiSetsError, !parts.apiSetsFailure.empty(), parts.apiSetsFailure);
  out.End();
}

void WriteExportObjects(const ModuleParts& parts, std::string& lines) {
  const std::string machine = coff::MachineName(parts.exportsRead.image.machine);
  for (const ImageExport& entry : parts.exports.Exports()) {
    CJsonWriter out(lines);
    WriteExport(out, parts.file, ValuesOf(entry, parts.exportsRead.image.dllName, machine));
  }
}

void WriteApiSetObjects(const ModuleParts& parts, std::string& lines) {
  using F = ApiSetField;
  for (std::size_t index = 0; index < parts.apiSets.size(); ++index) {
    const ApiSet& set = parts.apiSets[index];
    // A set without hosts is one object, its importer and host null.
    const std::size_t objects = std::max<std::size_t>(set.hosts.size(), 1);
    for (std::size_t host = 0; host < objects; ++host) {
      const bool has = host < set.hosts.size();
      CJsonWriter out(lines);
      out.Begin(ApiSetFields());
      out.Word(F::Format, snapshot::kFormatPe);
      out.Word(F::Kind, sk::kApiSet);
      out.EscapedPath(F::File, parts.file);
      out.Number(F::Set, index);
      out.Text(F::Name, set.name);
      out.Text(F::Compared, set.compared);
      TextOrNull(out, F::Importer, has, has ? set.hosts[host].importer : "");
      TextOrNull(out, F::Host, has, has ? set.hosts[host].host : "");
      out.End();
    }
  }
}

// One file's lines: written whole, or, where memory runs out, its module
// object alone with that for its error, so that the snapshot stays sound.
JobOutcome WriteFile(const ListedDll& listed, CBlockOutput& out) {
  JobOutcome outcome;
  std::string lines;
  try {
    ModuleParts parts;
    ReadModule(listed, parts);
    WriteModuleObject(parts, lines);
    WriteExportObjects(parts, lines);
    lines += parts.imports;
    WriteApiSetObjects(parts, lines);
  } catch (const std::bad_alloc&) {
    lines.clear();
    lines.shrink_to_fit();
    ModuleParts parts;
    CJsonWriter::EscapePath(parts.file, listed.text);
    parts.exportsRead.outcome = ReadResult::NoMemory;
    parts.exportsRead.error = kNotEnoughMemory;
    WriteModuleObject(parts, lines);
    outcome.failed = true;
    outcome.messages =
        MessageLine(listed.shown, std::string(kNotEnoughMemory) + "; recorded as a file not read");
  }
  out.Pending() += lines;
  out.PassOnIfFull();
  return outcome;
}

void WriteEnd(std::uint64_t modules, CBlockOutput& out) {
  using F = SnapshotEndField;
  CJsonWriter end(out.Pending());
  end.Begin(SnapshotEndFields());
  end.Word(F::Format, snapshot::kFormatPe);
  end.Word(F::Kind, sk::kEnd);
  end.Number(F::Version, snapshot::kVersion);
  end.Number(F::Modules, modules);
  end.End();
}

class CSnapshotRun final : public CRun {
 public:
  explicit CSnapshotRun(bool listed) : m_listed(listed) {}
  int Status(bool anyFailed) const override { return anyFailed || !m_listed ? 1 : 0; }

 private:
  bool m_listed;  // every PATH was listed
};

}  // namespace

int WriteSnapshot(const std::vector<std::string>& paths, unsigned threads) {
  std::vector<ListedDll> listed;
  std::string failures;
  ListDlls(paths, listed, failures);
  // A file PATH that cannot be opened is the PATH's failure, as --against
  // says it; a folder's file is recorded as one not read, as --against would
  // find it there.
  std::vector<ListedDll> files;
  for (ListedDll& file : listed) {
    std::string reason;
    if (!file.inFolder && !native::OpenForReading(file.path, reason)) {
      failures += MessageLine(file.shown, reason);
      continue;
    }
    files.push_back(std::move(file));
  }
  WriteMessages(failures);
  const CSnapshotRun run(failures.empty());
  // One job per file, then the end's.
  std::size_t next = 0;
  const JobSource jobs = [&](Job& job) {
    if (next > files.size()) return false;
    const std::size_t at = next++;
    if (at == files.size()) {
      job = [count = files.size()](CBlockOutput& out) {
        WriteEnd(count, out);
        return JobOutcome();
      };
    } else {
      job = [&listed = files[at]](CBlockOutput& out) { return WriteFile(listed, out); };
    }
    return true;
  };
  const std::size_t most = files.size() + 1;
  return RunJobs(run, jobs, static_cast<unsigned>(std::min<std::size_t>(threads, most)));
}
