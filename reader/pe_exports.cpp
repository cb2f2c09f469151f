#include "pe_exports.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "byte_stream.h"
#include "fault_words.h"
#include "little_endian.h"
#include "pe_format.h"
#include "pe_image.h"

namespace {

// What a reading is about, worded only for a failure: "the DLL name", "name 3".
struct Place {
  const char* words;
  bool numbered = false;
  std::uint64_t number = 0;

  std::string Text() const { return numbered ? words + (" " + NumberWords(number)) : words; }
};

// A table read whole after its size was checked against the file.
struct Table {
  std::unique_ptr<unsigned char[]> bytes;
  std::uint64_t at = 0;  // where it starts in the file

  std::uint32_t Entry32(std::uint32_t index) const { return ReadLE32(bytes.get() + 4 * index); }
  std::uint16_t Entry16(std::uint32_t index) const { return ReadLE16(bytes.get() + 2 * index); }
};

// One reading of one image: the headers, the directory, the tables, then the
// records.
class CPeWalk {
 public:
  CPeWalk(CByteStream& file, ExportRecordSink& sink) : m_image(file), m_sink(sink) {}

  PeLoadResult Run();

 private:
  bool Fail(const std::string& place, const std::string& what, std::uint64_t at) {
    return m_image.Fail(place, what, at);
  }
  bool ReadTable(const std::string& place, std::size_t rvaField, std::size_t countField,
                 std::size_t entrySize, Table& table);
  bool IsForwarder(std::uint32_t address) const {
    return address >= m_entry.rva && address - m_entry.rva < m_entry.size;
  }
  bool HandOver(std::uint32_t index, std::uint32_t address, std::string_view name,
                std::uint64_t addressAt);
  bool ReadDirectory();
  bool ReadExports();
  bool HandOverNames(const Table& addresses, const Table& names, const Table& ordinals,
                     unsigned char* named);
  bool HandOverOrdinals(const Table& addresses, const unsigned char* named);

  CPeImage m_image;
  ExportRecordSink& m_sink;
  PeLoadResult m_result;
  DataDirectory m_entry;            // the export directory's entry, in the optional header
  std::uint64_t m_directoryAt = 0;  // the export directory, in the file
  unsigned char m_directory[pe::export_directory::kSize] = {};

  std::string m_name;
  std::string m_forwarder;
};
// A table of the directory: its RVA and count are the directory's fields at
// `rvaField` and `countField`.
bool CPeWalk::ReadTable(const std::string& place, std::size_t rvaField, std::size_t countField,
                        std::size_t entrySize, Table& table) {
  const std::uint32_t count = ReadLE32(m_directory + countField);
  if (count == 0) return true;
  const std::uint32_t rva = ReadLE32(m_directory + rvaField);
  FileSpan span;
  std::string why;
  if (!m_image.Map(rva, span, why)) return Fail(place, why, m_directoryAt + rvaField);
  const std::uint64_t size = std::uint64_t{count} * entrySize;
  if (size > span.bytes)
    return Fail(place,
                "its " + NumberWords(count) + " entries of " + BytesWords(entrySize) +
                    " run past the " + BytesWords(span.bytes) + " of " + span.Region() +
                    " that follow its start",
                m_directoryAt + countField);
  CByteStream& file = m_image.File();
  file.SeekTo(static_cast<std::int64_t>(span.at));
  if (!file.HasBytes(size)) return Fail(place, "it is cut short by the end of the file", span.at);
  // Within the file, so no larger than what was given to read.
  if (size > std::numeric_limits<std::size_t>::max()) return m_image.NoMemory(place, size);
  table.bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  if (!table.bytes) return m_image.NoMemory(place, size);
  table.at = span.at;
  if (!m_image.ReadAt(span.at, table.bytes.get(), static_cast<std::size_t>(size)))
    return Fail(place, "it is cut short by the end of the file", span.at);
  return true;
}

bool CPeWalk::HandOver(std::uint32_t index, std::uint32_t address, std::string_view name,
                       std::uint64_t addressAt) {
  ExportRecord record;
  record.ordinal = m_result.image.ordinalBase + index;
  record.address = address;
  record.name = name;
  if (address != 0 && IsForwarder(address)) {
    if (!m_image.ReadText(Place{"the forwarder of ordinal", true, record.ordinal}.Text(), address,
                          addressAt, m_forwarder))
      return false;
    record.forwarded = true;
    record.forwarder = m_forwarder;
  } else if (const ImageSection* section = m_image.SectionAt(address)) {
    record.inSection = true;
    record.executable = (section->characteristics & pe::kSectionExecute) != 0;
  }
  m_sink.OnExportRecord(record);
  return true;
}

// The directory's 40 bytes, its counts and the DLL's name.
bool CPeWalk::ReadDirectory() {
  namespace dir = pe::export_directory;
  FileSpan span;
  std::string why;
  if (!m_image.Map(m_entry.rva, span, why))
    return Fail("the export directory", why, m_entry.entryAt);
  if (span.bytes < dir::kSize)
    return Fail("the export directory",
                "its " + BytesWords(dir::kSize) + " run past the end of " + span.Region(),
                m_entry.entryAt);
  m_directoryAt = span.at;
  // The linkers put the tables, the names and the forwarders' texts in the
  // directory's range: kept in memory, read in one go, they are read in turn
  // without a block each.
  m_image.Keep(m_directoryAt, std::min<std::uint64_t>(m_entry.size, span.bytes));
  if (!m_image.ReadAt(m_directoryAt, m_directory, sizeof m_directory))
    return Fail("the export directory", "it is cut short by the end of the file", m_directoryAt);
  PeImage& image = m_result.image;
  image.hasExports = true;
  image.ordinalBase = ReadLE32(m_directory + dir::kOrdinalBase);
  image.addressCount = ReadLE32(m_directory + dir::kAddressCount);
  image.nameCount = ReadLE32(m_directory + dir::kNameCount);
  if (image.addressCount > 0 && std::uint64_t{image.ordinalBase} + image.addressCount - 1 >
                                    std::numeric_limits<std::uint32_t>::max()) {
    return Fail("the export directory",
                "its ordinal base " + NumberWords(image.ordinalBase) + " and " +
                    NumberWords(image.addressCount) + " ordinals go past 2^32 - 1",
                m_directoryAt + dir::kOrdinalBase);
  }
  return m_image.ReadText(Place{"the DLL name"}.Text(), ReadLE32(m_directory + dir::kName),
                          m_directoryAt + dir::kName, image.dllName);
}

// One record per entry of the name table, in its order; `named` marks the
// ordinals they take.
bool CPeWalk::HandOverNames(const Table& addresses, const Table& names, const Table& ordinals,
                            unsigned char* named) {
  const PeImage& image = m_result.image;
  for (std::uint32_t i = 0; i < image.nameCount; ++i) {
    const Place place{"name", true, i};
    const std::uint32_t index = ordinals.Entry16(i);
    if (index >= image.addressCount)
      return Fail(place.Text(),
                  "its ordinal index " + NumberWords(index) +
                      " is past the export address table's " + NumberWords(image.addressCount) +
                      " entries",
                  ordinals.at + std::uint64_t{i} * pe::kOrdinalEntrySize);
    if (!m_image.ReadText(place.Text(), names.Entry32(i),
                          names.at + std::uint64_t{i} * pe::kNamePointerSize, m_name))
      return false;
    named[index / 8] |= static_cast<unsigned char>(1u << (index % 8));
    if (!HandOver(index, addresses.Entry32(index), m_name,
                  addresses.at + std::uint64_t{index} * pe::kAddressEntrySize))
      return false;
  }
  return true;
}

// Then one per ordinal exported without a name, in ordinal order.
bool CPeWalk::HandOverOrdinals(const Table& addresses, const unsigned char* named) {
  for (std::uint32_t index = 0; index < m_result.image.addressCount; ++index) {
    const std::uint32_t address = addresses.Entry32(index);
    if (address == 0 || (named[index / 8] >> (index % 8)) & 1u) continue;
    if (!HandOver(index, address, std::string_view(),
                  addresses.at + std::uint64_t{index} * pe::kAddressEntrySize))
      return false;
  }
  return true;
}

bool CPeWalk::ReadExports() {
  namespace dir = pe::export_directory;
  if (!ReadDirectory()) return false;
  Table addresses;
  Table names;
  Table ordinals;
  if (!ReadTable("the export address table", dir::kAddressTable, dir::kAddressCount,
                 pe::kAddressEntrySize, addresses) ||
      !ReadTable("the name pointer table", dir::kNameTable, dir::kNameCount, pe::kNamePointerSize,
                 names) ||
      !ReadTable("the ordinal table", dir::kOrdinalTable, dir::kNameCount, pe::kOrdinalEntrySize,
                 ordinals)) {
    return false;
  }
  const std::uint64_t bitmapSize = (std::uint64_t{m_result.image.addressCount} + 7) / 8;
  std::unique_ptr<unsigned char[]> named(
      new (std::nothrow) unsigned char[static_cast<std::size_t>(bitmapSize)]());
  if (!named) return m_image.NoMemory("the export address table", bitmapSize);
  return HandOverNames(addresses, names, ordinals, named.get()) &&
         HandOverOrdinals(addresses, named.get());
}

PeLoadResult CPeWalk::Run() {
  if (m_image.ReadHeaders() &&
      m_image.ReadDirectory(pe::kExportDirectoryEntry, "export", m_entry) &&
      m_image.ReadSections() && m_entry.rva != 0)
    ReadExports();
  m_result.image.machine = m_image.Machine();
  m_result.image.pe32Plus = m_image.Pe32Plus();
  static_cast<ReadResult&>(m_result) = m_image.Fault();
  return std::move(m_result);
}

}  // namespace

PeLoadResult CPeExportReader::Load(CByteStream& file, ExportRecordSink& sink) {
  return CPeWalk(file, sink).Run();
}
