#include "exports/image_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byte_stream.h"
#include "inputs/stream_pool.h"
#include "little_endian.h"
#include "output/messages.h"
#include "pe_format.h"
#include "platform/platform.h"

const FileEndings& ImageEndings() {
  static const FileEndings kEndings = {".dll", ".exe", ".sys", ".ocx", ".drv", ".cpl"};
  return kEndings;
}

const char* ExportTypeWord(ExportType type) {
  switch (type) {
    case ExportType::Code:
      return "code";
    case ExportType::Data:
      return "data";
    default:
      return "";
  }
}

ExportType TypeOf(const ExportRecord& record) {
  if (record.forwarded) return ExportType::Forwarded;
  if (!record.inSection) return ExportType::Unplaced;
  return record.executable ? ExportType::Code : ExportType::Data;
}

ExportValues ValuesOf(const ImageExport& entry, std::string_view dll, std::string_view machine) {
  ExportValues values;
  values.ordinal = entry.ordinal;
  values.named = !entry.name.empty();
  values.name = entry.name;
  values.forwarded = entry.type == ExportType::Forwarded;
  values.rva = entry.rva;
  values.forwarder = entry.forwarder;
  values.type = ExportTypeWord(entry.type);
  values.dll = dll;
  values.machine = machine;
  return values;
}

void CImageExports::OnExportRecord(const ExportRecord& record) {
  const std::size_t nameAt = m_texts.size();
  m_texts.append(record.name.data(), record.name.size());
  const std::size_t forwarderAt = m_texts.size();
  m_texts.append(record.forwarder.data(), record.forwarder.size());
  m_taken.push_back({record.ordinal, record.address, nameAt, record.name.size(), forwarderAt,
                     record.forwarder.size(), TypeOf(record)});
}

void CImageExports::Sort() {
  // Stable: the names of one ordinal stay in the name table's order. Most
  // tables give their names in ordinal order already.
  const auto byOrdinal = [](const Taken& a, const Taken& b) { return a.ordinal < b.ordinal; };
  if (!std::is_sorted(m_taken.begin(), m_taken.end(), byOrdinal))
    std::stable_sort(m_taken.begin(), m_taken.end(), byOrdinal);
  const std::string_view texts = m_texts;
  m_exports.clear();
  m_exports.reserve(m_taken.size());
  for (const Taken& taken : m_taken) {
    m_exports.push_back({taken.ordinal, taken.rva, texts.substr(taken.nameAt, taken.nameSize),
                         texts.substr(taken.forwarderAt, taken.forwarderSize), taken.type});
  }
}

namespace {

PeLoadResult CannotOpen(std::string reason) {
  PeLoadResult result;
  result.outcome = ReadResult::CannotOpen;
  result.error = std::move(reason);
  return result;
}

PeLoadResult NotOpened(const CByteStream& stream) {
  PeLoadResult result;
  result.outcome = stream.OutOfMemory() ? ReadResult::NoMemory : ReadResult::CannotOpen;
  result.error = stream.OutOfMemory() ? kNotEnoughMemory : native::FolderReason();
  return result;
}

}  // namespace

PeLoadResult ReadImageExports(const DumpInput& input, CByteStream& wholeStream,
                              ExportRecordSink& sink) {
  if (!input.folderError.empty()) return CannotOpen(input.folderError);
  if (input.unnamable) return CannotOpen("the name is not valid Unicode text");
  if (input.standardInput) {
    // A pipe is read as it comes: the whole of it, so that the reader may
    // go back to a table before the one it read last.
    CStreamUse use(wholeStream);
    native::CFile own = native::ReopenStandardInput();
    if (own) std::setvbuf(own.get(), nullptr, _IONBF, 0);
    const bool opened = own ? wholeStream.Open(own.release()) : wholeStream.Attach(stdin);
    if (!opened) return NotOpened(wholeStream);
    return CPeExportReader::Load(wholeStream, sink);
  }
  std::string reason;
  native::CFile file = native::OpenForReading(input.path, reason);
  if (!file) return CannotOpen(reason);
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  // In blocks, never whole: the export tables are a small part of a DLL.
  CPooledStream blocks(0);
  if (!blocks->Open(file.release())) return NotOpened(*blocks);
  CStreamUse use(*blocks);
  // The headers take a small block; a first fill of 64 KiB would be mostly code.
  blocks->JumpNext();
  return CPeExportReader::Load(*blocks, sink);
}

bool LooksLikePeImage(const DumpInput& input) {
  if (input.standardInput || input.unnamable || !input.folderError.empty()) return false;
  std::string reason;
  native::CFile file = native::OpenForReading(input.path, reason);
  if (!file) return false;
  unsigned char dos[pe::kDosHeaderSize];
  if (std::fread(dos, 1, sizeof dos, file.get()) != sizeof dos) return false;
  if (std::memcmp(dos, pe::kDosMagic, sizeof pe::kDosMagic) != 0) return false;
  const std::uint32_t peAt = ReadLE32(dos + pe::kNewHeaderPointer);
  unsigned char signature[sizeof pe::kSignature];
  return SeekFile(file.get(), peAt) &&
         std::fread(signature, 1, sizeof signature, file.get()) == sizeof signature &&
         std::memcmp(signature, pe::kSignature, sizeof signature) == 0;
}
