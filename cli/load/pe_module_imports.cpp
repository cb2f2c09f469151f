#include "load/pe_module_imports.h"

#include <cstdio>
#include <new>

#include "byte_stream.h"
#include "coff_format.h"
#include "inputs/stream_pool.h"
#include "output/messages.h"
#include "pe_imports.h"
#include "platform/platform.h"

void CModuleImportSink::OnImportRecord(const ImportRecord& record) {
  if (m_imports.empty()) m_machine = record.machine;
  ModuleImport import;
  import.dll = std::string(record.dll);
  import.byOrdinal = record.nameType == coff::kNameOrdinal;
  if (import.byOrdinal) {
    import.ordinal = record.ordinalOrHint;
  } else {
    import.name = std::string(record.symbol);
    import.hint = record.ordinalOrHint;
  }
  import.table =
      record.table == PeImportTable::DelayImport ? ImportTable::DelayImport : ImportTable::Import;
  import.index = record.index;
  import.offset = record.offset;
  import.timeDateStamp = record.timeDateStamp;
  m_imports.push_back(std::move(import));
}

ImportRecord RecordOf(const ModuleImport& import, std::uint16_t machine) {
  ImportRecord record;
  ImportFields fields;
  fields.kind = MemberKind::Import;
  fields.machine = machine;
  fields.type = coff::kImportCode;
  fields.nameType = import.byOrdinal ? coff::kNameOrdinal : coff::kName;
  fields.ordinalOrHint =
      static_cast<std::uint16_t>(import.byOrdinal ? import.ordinal : import.hint);
  ImportNames names;
  names.symbol = import.name;
  names.dll = import.dll;
  FillImportRecord(record, fields, names);
  record.index = import.index;
  record.offset = import.offset;
  record.format = LibraryFormat::Pe;
  record.table =
      import.table == ImportTable::DelayImport ? PeImportTable::DelayImport : PeImportTable::Import;
  record.timeDateStamp = import.timeDateStamp;
  return record;
}

bool CPeModuleImports::ReadImports(const std::filesystem::path& path,
                                   std::vector<ModuleImport>& imports, std::string& failure) {
  try {
    std::string reason;
    native::CFile file = native::OpenForReading(path, reason);
    if (!file) {
      failure = reason;
      return false;
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    CPooledStream blocks(0);
    CByteStream& stream = *blocks;
    if (!stream.Open(file.release())) {
      failure = stream.OutOfMemory() ? kNotEnoughMemory : native::FolderReason();
      return false;
    }
    return ReadImportsOf(path, stream, imports, failure);
  } catch (const std::bad_alloc&) {
    failure = kNotEnoughMemory;
  }
  imports.clear();
  return false;
}

bool CPeModuleImports::ReadImportsOf(const std::filesystem::path&, CByteStream& stream,
                                     std::vector<ModuleImport>& imports, std::string& failure) {
  try {
    if (!stream.SeekTo(0)) {
      failure = "cannot be read again from its start";
      return false;
    }
    CModuleImportSink sink(imports);
    const PeImportResult result = CPeImportReader::Load(stream, sink);
    if (result.Ok()) return true;
    failure = result.error;
  } catch (const std::bad_alloc&) {
    failure = kNotEnoughMemory;
  }
  imports.clear();
  return false;
}
