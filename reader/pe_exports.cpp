#include "pe_exports.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "byte_stream.h"
#include "coff_object.h"
#include "fault_words.h"
#include "little_endian.h"
#include "pe_format.h"

namespace {

std::string Number(std::uint64_t value) {
  return std::to_string(value);
}

std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value);
  return "0x" + digits;
}

// The file's size, as the stream's own checks know it: no second look at the
// file, and a stream that cannot seek is read on only as far as it goes.
std::uint64_t SizeOf(CByteStream& file) {
  file.SeekTo(0);
  std::uint64_t there = 0;
  std::uint64_t beyond = 1;
  while (file.HasBytes(beyond)) {
    there = beyond;
    if (beyond > std::numeric_limits<std::uint64_t>::max() / 4) return there;
    beyond *= 2;
  }
  while (beyond - there > 1) {
    const std::uint64_t middle = there + (beyond - there) / 2;
    if (file.HasBytes(middle))
      there = middle;
    else
      beyond = middle;
  }
  return there;
}

// A section as the loader places it: `extent` bytes from `address` in memory,
// the first `fileBytes` of them from the file at `fileAt`.
struct ImageSection {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t extent = 0;
  std::uint32_t fileBytes = 0;
  std::uint32_t fileAt = 0;
};

// A run of addresses and the section the loader finds them in: the first of
// the table that holds them. The runs are disjoint and sorted, so an address
// is looked up by a binary search, whatever the table's size or order.
struct SectionRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // past the last address
  const ImageSection* section = nullptr;
};

// Where an RVA's bytes are in the file, and how many of the same region follow.
struct FileSpan {
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
  const ImageSection* section = nullptr;  // null: the headers

  std::string Region() const { return section ? "section " + section->name : "the headers"; }
};

// What a reading is about, worded only for a failure: "the DLL name", "name 3".
struct Place {
  const char* words;
  bool numbered = false;
  std::uint64_t number = 0;

  std::string Text() const { return numbered ? words + (" " + Number(number)) : words; }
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
  CPeWalk(CByteStream& file, ExportRecordSink& sink) : m_file(file), m_sink(sink) {}

  PeLoadResult Run();

 private:
  bool NotPe(const std::string& what);
  bool Fail(const std::string& place, const std::string& what, std::uint64_t at);
  bool NoMemory(const std::string& place, std::uint64_t bytes);
  bool ReadAt(std::uint64_t at, unsigned char* out, std::size_t size);

  bool ReadHeaders();
  bool ReadSections(std::uint64_t at, std::uint16_t count);
  void IndexSections();
  bool Map(std::uint32_t rva, FileSpan& span, std::string& why) const;
  bool ReadTable(const std::string& place, std::size_t rvaField, std::size_t countField,
                 std::size_t entrySize, Table& table);
  bool ReadText(const Place& place, std::uint32_t rva, std::uint64_t fieldAt, std::string& text);
  bool IsForwarder(std::uint32_t address) const {
    return address >= m_directoryRva && address - m_directoryRva < m_directorySize;
  }
  bool HandOver(std::uint32_t index, std::uint32_t address, std::string_view name,
                std::uint64_t addressAt);
  bool ReadExports();

  CByteStream& m_file;
  ExportRecordSink& m_sink;
  PeLoadResult m_result;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_textLeft = 0;  // bytes the names may still take: the file's, at most

  std::uint32_t m_sizeOfHeaders = 0;
  std::vector<ImageSection> m_sections;
  std::vector<SectionRun> m_runs;  // the sections' addresses, by address
  std::uint32_t m_directoryRva = 0;
  std::uint32_t m_directorySize = 0;
  std::uint64_t m_directoryEntryAt = 0;  // the data directory entry, in the optional header
  std::uint64_t m_directoryAt = 0;       // the export directory, in the file
  unsigned char m_directory[pe::export_directory::kSize] = {};

  std::string m_name;
  std::string m_forwarder;
};

bool CPeWalk::NotPe(const std::string& what) {
  m_result.outcome = ReadResult::NotOfFormat;
  m_result.error = PrintableWords("not a PE image: " + what);
  return false;
}

bool CPeWalk::Fail(const std::string& place, const std::string& what, std::uint64_t at) {
  m_result.outcome = ReadResult::Damaged;
  m_result.place = PrintableWords(place);
  // A section's name is the file's own bytes.
  m_result.error = PrintableWords(place + ": " + what + " (at byte " + Number(at) + ")");
  return false;
}

bool CPeWalk::NoMemory(const std::string& place, std::uint64_t bytes) {
  m_result.outcome = ReadResult::NoMemory;
  m_result.place = place;
  m_result.error = place + ": no memory for its " + BytesWords(bytes);
  return false;
}

bool CPeWalk::ReadAt(std::uint64_t at, unsigned char* out, std::size_t size) {
  if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return m_file.SeekTo(static_cast<std::int64_t>(at)) && m_file.Read(out, size) == size;
}

bool CPeWalk::ReadHeaders() {
  unsigned char dos[pe::kDosHeaderSize];
  const std::size_t got = m_file.Read(dos, sizeof dos);
  if (got < sizeof pe::kDosMagic || std::memcmp(dos, pe::kDosMagic, sizeof pe::kDosMagic) != 0)
    return NotPe("no \"MZ\" signature at its start");
  if (got < sizeof dos)
    return NotPe("its DOS header is cut short (" + BytesWords(got) + " of " + Number(sizeof dos) +
                 ")");
  const std::uint64_t peAt = ReadLE32(dos + pe::kNewHeaderPointer);
  unsigned char signature[sizeof pe::kSignature];
  if (!ReadAt(peAt, signature, sizeof signature) ||
      std::memcmp(signature, pe::kSignature, sizeof signature) != 0) {
    return NotPe("no \"PE\\0\\0\" signature at byte " + Number(peAt) +
                 ", where its DOS header points (at byte " + Number(pe::kNewHeaderPointer) + ")");
  }

  const std::uint64_t fileHeaderAt = peAt + sizeof pe::kSignature;
  unsigned char fileHeader[coff::kFileHeaderSize];
  if (!ReadAt(fileHeaderAt, fileHeader, sizeof fileHeader))
    return Fail("the COFF file header", "it is cut short by the end of the file", fileHeaderAt);
  m_result.image.machine = ReadLE16(fileHeader + coff::file_header::kMachine);
  const std::uint16_t sectionCount = ReadLE16(fileHeader + coff::file_header::kSectionCount);
  const std::uint16_t optionalSize = ReadLE16(fileHeader + coff::file_header::kOptionalHeaderSize);

  const std::uint64_t optionalAt = fileHeaderAt + coff::kFileHeaderSize;
  const std::string optionalPlace = "the optional header";
  unsigned char magicBytes[2];
  if (optionalSize < sizeof magicBytes)
    return Fail(optionalPlace,
                "its size, " + BytesWords(optionalSize) + ", leaves no room for its magic",
                fileHeaderAt + coff::file_header::kOptionalHeaderSize);
  if (!ReadAt(optionalAt, magicBytes, sizeof magicBytes))
    return Fail(optionalPlace, "it is cut short by the end of the file", optionalAt);
  const std::uint16_t magic = ReadLE16(magicBytes);
  if (magic != pe::kMagicPe32 && magic != pe::kMagicPe32Plus)
    return Fail(optionalPlace,
                "its magic " + Hex(magic) + " is neither PE32's " + Hex(pe::kMagicPe32) +
                    " nor PE32+'s " + Hex(pe::kMagicPe32Plus),
                optionalAt);
  m_result.image.pe32Plus = magic == pe::kMagicPe32Plus;
  const std::size_t countField = m_result.image.pe32Plus
                                     ? pe::optional_header::kDirectoryCountPe32Plus
                                     : pe::optional_header::kDirectoryCountPe32;
  const std::size_t directories = m_result.image.pe32Plus
                                      ? pe::optional_header::kDirectoriesPe32Plus
                                      : pe::optional_header::kDirectoriesPe32;
  if (optionalSize < directories)
    return Fail(optionalPlace,
                "its size, " + BytesWords(optionalSize) + ", ends before its data directories at " +
                    Number(directories),
                fileHeaderAt + coff::file_header::kOptionalHeaderSize);
  unsigned char optional[pe::optional_header::kDirectoriesPe32Plus + pe::kDataDirectorySize];
  const std::size_t wanted =
      std::min<std::size_t>(optionalSize, directories + pe::kDataDirectorySize);
  if (!ReadAt(optionalAt, optional, wanted))
    return Fail(optionalPlace, "it is cut short by the end of the file", optionalAt);
  m_sizeOfHeaders = ReadLE32(optional + pe::optional_header::kSizeOfHeaders);

  // A directory the count leaves out is not there, as the loader sees it.
  const std::uint32_t directoryCount = ReadLE32(optional + countField);
  if (directoryCount > pe::kExportDirectoryEntry) {
    const std::size_t entry = directories + pe::kExportDirectoryEntry * pe::kDataDirectorySize;
    if (optionalSize < entry + pe::kDataDirectorySize)
      return Fail(
          optionalPlace,
          "its size, " + BytesWords(optionalSize) + ", ends inside its export directory entry",
          fileHeaderAt + coff::file_header::kOptionalHeaderSize);
    m_directoryEntryAt = optionalAt + entry;
    m_directoryRva = ReadLE32(optional + entry);
    m_directorySize = ReadLE32(optional + entry + 4);
  }
  return ReadSections(optionalAt + optionalSize, sectionCount);
}

bool CPeWalk::ReadSections(std::uint64_t at, std::uint16_t count) {
  const std::uint64_t size = std::uint64_t{count} * coff::kSectionHeaderSize;
  m_file.SeekTo(static_cast<std::int64_t>(at));
  if (!m_file.HasBytes(size))
    return Fail("the section table",
                "its " + Number(count) + " headers are cut short by the end of the file", at);
  m_sections.resize(count);
  for (ImageSection& section : m_sections) {
    unsigned char header[coff::kSectionHeaderSize];
    m_file.Read(header, sizeof header);
    const auto* name = reinterpret_cast<const char*>(header);
    section.name.assign(name, std::find(name, name + coff::kShortNameChars, '\0'));
    const std::uint32_t virtualSize = ReadLE32(header + pe::section_header::kVirtualSize);
    const std::uint32_t rawSize = ReadLE32(header + coff::section_header::kDataSize);
    section.address = ReadLE32(header + pe::section_header::kVirtualAddress);
    // Old linkers leave the virtual size 0: the raw size is the extent then.
    section.extent = virtualSize != 0 ? virtualSize : rawSize;
    section.fileBytes = std::min(rawSize, section.extent);
    section.fileAt = ReadLE32(header + coff::section_header::kDataOffset);
  }
  IndexSections();
  return true;
}

// Each section gets the addresses no section before it in the table holds:
// the gaps of the runs covered so far within its own range. Every covered run
// it touches is merged into one, so the whole table costs n log n, however its
// sections overlap.
void CPeWalk::IndexSections() {
  std::map<std::uint64_t, std::uint64_t> covered;  // start to end, disjoint, not touching
  for (const ImageSection& section : m_sections) {
    const std::uint64_t start = section.address;
    const std::uint64_t end = start + section.extent;
    if (start == end) continue;
    auto run = covered.upper_bound(start);
    if (run != covered.begin() && std::prev(run)->second >= start) --run;
    std::uint64_t gap = start;
    std::uint64_t mergedStart = start;
    std::uint64_t mergedEnd = end;
    while (run != covered.end() && run->first <= end) {
      if (run->first > gap) m_runs.push_back({gap, run->first, &section});
      gap = std::max(gap, run->second);
      mergedStart = std::min(mergedStart, run->first);
      mergedEnd = std::max(mergedEnd, run->second);
      run = covered.erase(run);
    }
    if (gap < end) m_runs.push_back({gap, end, &section});
    covered.emplace(mergedStart, mergedEnd);
  }
  std::sort(m_runs.begin(), m_runs.end(),
            [](const SectionRun& a, const SectionRun& b) { return a.start < b.start; });
}

// The loader maps the sections over the headers, so a section is looked at
// first; bytes it has in memory but not in the file (zeros) hold no table.
bool CPeWalk::Map(std::uint32_t rva, FileSpan& span, std::string& why) const {
  auto run = std::upper_bound(m_runs.begin(), m_runs.end(), std::uint64_t{rva},
                              [](std::uint64_t at, const SectionRun& r) { return at < r.start; });
  if (run != m_runs.begin() && rva < std::prev(run)->end) {
    const ImageSection& section = *std::prev(run)->section;
    const std::uint32_t into = rva - section.address;
    if (into >= section.fileBytes) {
      why = "its RVA " + Hex(rva) + " lies in section " + section.name + " past the " +
            BytesWords(section.fileBytes) + " of it that the file holds";
      return false;
    }
    span.at = std::uint64_t{section.fileAt} + into;
    span.bytes = section.fileBytes - into;
    span.section = &section;
    return true;
  }
  if (rva < m_sizeOfHeaders) {
    span.at = rva;
    span.bytes = m_sizeOfHeaders - rva;
    span.section = nullptr;
    return true;
  }
  why = "its RVA " + Hex(rva) + " lies in no section";
  return false;
}

// A table of the directory: its RVA and count are the directory's fields at
// `rvaField` and `countField`.
bool CPeWalk::ReadTable(const std::string& place, std::size_t rvaField, std::size_t countField,
                        std::size_t entrySize, Table& table) {
  const std::uint32_t count = ReadLE32(m_directory + countField);
  if (count == 0) return true;
  const std::uint32_t rva = ReadLE32(m_directory + rvaField);
  FileSpan span;
  std::string why;
  if (!Map(rva, span, why)) return Fail(place, why, m_directoryAt + rvaField);
  const std::uint64_t size = std::uint64_t{count} * entrySize;
  if (size > span.bytes)
    return Fail(place,
                "its " + Number(count) + " entries of " + BytesWords(entrySize) + " run past the " +
                    BytesWords(span.bytes) + " of " + span.Region() + " that follow its start",
                m_directoryAt + countField);
  m_file.SeekTo(static_cast<std::int64_t>(span.at));
  if (!m_file.HasBytes(size)) return Fail(place, "it is cut short by the end of the file", span.at);
  // Within the file, so no larger than what was given to read.
  if (size > std::numeric_limits<std::size_t>::max()) return NoMemory(place, size);
  table.bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  if (!table.bytes) return NoMemory(place, size);
  table.at = span.at;
  if (m_file.Read(table.bytes.get(), static_cast<std::size_t>(size)) != size)
    return Fail(place, "it is cut short by the end of the file", span.at);
  return true;
}

// Zero-ended text at an RVA, within its region of the file. Every text read
// counts against the file's size, so names that all point into one long run
// of bytes cannot cost more than one reading of the file.
bool CPeWalk::ReadText(const Place& place, std::uint32_t rva, std::uint64_t fieldAt,
                       std::string& text) {
  FileSpan span;
  std::string why;
  if (!Map(rva, span, why)) return Fail(place.Text(), why, fieldAt);
  text.clear();
  const std::uint64_t limit =
      std::min({span.bytes, m_textLeft, std::uint64_t{std::numeric_limits<std::size_t>::max()}});
  m_file.SeekTo(static_cast<std::int64_t>(span.at));
  if (m_file.AppendUntilZero(text, static_cast<std::size_t>(limit))) {
    m_textLeft -= text.size() + 1;
    return true;
  }
  const std::string start = "its text at byte " + Number(span.at);
  if (text.size() < limit)
    return Fail(place.Text(), start + " is cut short by the end of the file", fieldAt);
  if (limit == span.bytes)
    return Fail(place.Text(),
                start + " runs past the end of " + span.Region() + " with no zero byte", fieldAt);
  return Fail(
      place.Text(),
      start + " takes the names read past the file's " + BytesWords(m_fileSize) + ": they overlap",
      fieldAt);
}

bool CPeWalk::HandOver(std::uint32_t index, std::uint32_t address, std::string_view name,
                       std::uint64_t addressAt) {
  ExportRecord record;
  record.ordinal = m_result.image.ordinalBase + index;
  record.address = address;
  record.name = name;
  if (address != 0 && IsForwarder(address)) {
    if (!ReadText(Place{"the forwarder of ordinal", true, record.ordinal}, address, addressAt,
                  m_forwarder))
      return false;
    record.forwarded = true;
    record.forwarder = m_forwarder;
  }
  m_sink.OnExportRecord(record);
  return true;
}

bool CPeWalk::ReadExports() {
  namespace dir = pe::export_directory;
  FileSpan span;
  std::string why;
  if (!Map(m_directoryRva, span, why)) return Fail("the export directory", why, m_directoryEntryAt);
  if (span.bytes < dir::kSize)
    return Fail("the export directory",
                "its " + BytesWords(dir::kSize) + " run past the end of " + span.Region(),
                m_directoryEntryAt);
  m_directoryAt = span.at;
  if (!ReadAt(m_directoryAt, m_directory, sizeof m_directory))
    return Fail("the export directory", "it is cut short by the end of the file", m_directoryAt);
  PeImage& image = m_result.image;
  image.hasExports = true;
  image.ordinalBase = ReadLE32(m_directory + dir::kOrdinalBase);
  image.addressCount = ReadLE32(m_directory + dir::kAddressCount);
  image.nameCount = ReadLE32(m_directory + dir::kNameCount);
  if (image.addressCount > 0 && std::uint64_t{image.ordinalBase} + image.addressCount - 1 >
                                    std::numeric_limits<std::uint32_t>::max()) {
    return Fail("the export directory",
                "its ordinal base " + Number(image.ordinalBase) + " and " +
                    Number(image.addressCount) + " ordinals go past 2^32 - 1",
                m_directoryAt + dir::kOrdinalBase);
  }
  if (!ReadText(Place{"the DLL name"}, ReadLE32(m_directory + dir::kName),
                m_directoryAt + dir::kName, image.dllName))
    return false;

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
  const std::uint64_t bitmapSize = (std::uint64_t{image.addressCount} + 7) / 8;
  std::unique_ptr<unsigned char[]> named(
      new (std::nothrow) unsigned char[static_cast<std::size_t>(bitmapSize)]());
  if (!named) return NoMemory("the export address table", bitmapSize);

  for (std::uint32_t i = 0; i < image.nameCount; ++i) {
    const Place place{"name", true, i};
    const std::uint32_t index = ordinals.Entry16(i);
    if (index >= image.addressCount)
      return Fail(place.Text(),
                  "its ordinal index " + Number(index) + " is past the export address table's " +
                      Number(image.addressCount) + " entries",
                  ordinals.at + std::uint64_t{i} * pe::kOrdinalEntrySize);
    if (!ReadText(place, names.Entry32(i), names.at + std::uint64_t{i} * pe::kNamePointerSize,
                  m_name))
      return false;
    named[index / 8] |= static_cast<unsigned char>(1u << (index % 8));
    if (!HandOver(index, addresses.Entry32(index), m_name,
                  addresses.at + std::uint64_t{index} * pe::kAddressEntrySize))
      return false;
  }
  for (std::uint32_t index = 0; index < image.addressCount; ++index) {
    const std::uint32_t address = addresses.Entry32(index);
    if (address == 0 || (named[index / 8] >> (index % 8)) & 1u) continue;
    if (!HandOver(index, address, std::string_view(),
                  addresses.at + std::uint64_t{index} * pe::kAddressEntrySize))
      return false;
  }
  return true;
}

PeLoadResult CPeWalk::Run() {
  m_fileSize = SizeOf(m_file);
  m_textLeft = m_fileSize;
  m_file.SeekTo(0);
  if (ReadHeaders() && m_directoryRva != 0) ReadExports();
  return std::move(m_result);
}

}  // namespace

PeLoadResult CPeExportReader::Load(CByteStream& file, ExportRecordSink& sink) {
  return CPeWalk(file, sink).Run();
}
