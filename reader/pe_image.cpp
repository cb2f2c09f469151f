/*
 * Turns a PE file's headers into a lookup from RVAs to file bytes, and reads zero-ended texts
 * through it. ReadHeaders has to come first: it sets the file size, the text budget and the
 * offsets that ReadDirectory and ReadSections start from. Map finds sections only once
 * ReadSections has filled and indexed the table; after that an RVA goes through SectionAt and Map
 * to a FileSpan, and ReadText stays inside that span. Header steps leave their words in m_fault
 * and return false, while Map and the shorter ReadText only give the words back.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>

#include "byte_stream.h"
#include "coff_format.h"
#include "fault_words.h"
#include "little_endian.h"
#include "pe_format.h"

namespace {

const std::string kOptionalPlace = "the optional header";

// The file's size, as the stream's own checks know it: no second look at the
// file, and a stream that cannot seek is read on only as far as it goes.
std::uint64_t SizeOf(CByteStream& file) {
  file.SeekTo(0);
  std::uint64_t there = 0;
  std::uint64_t beyond = 1;
  // Doubles the probe until it fails, then halves the gap. For 5 bytes: 1, 2 and 4 are there and 8
  // is not, then 6 is not and 5 is, so the answer is 5. An empty file fails the first probe and
  // gives 0.
  while (file.HasBytes(beyond)) {
    there = beyond;
    // Stops at 2^62, before doubling could wrap to 0; the result therefore also fits the signed
    // positions that SeekTo takes.
    if (beyond > std::numeric_limits<std::uint64_t>::max() / 4) return there;
    beyond *= 2;
  }
  // Throughout, `there` bytes are known to exist and `beyond` bytes are known not to, so the loop
  // ends with the two one apart.
  while (beyond - there > 1) {
    const std::uint64_t middle = there + (beyond - there) / 2;
    if (file.HasBytes(middle))
      there = middle;
    else
      beyond = middle;
  }
  return there;
}

}  // namespace

// Only binds the stream, which must outlive this object; nothing is read before ReadHeaders.
CPeImage::CPeImage(CByteStream& file) : m_file(file) {}

// Leaves the fault's place empty: the words name the whole file, not a part of it.
bool CPeImage::NotPe(const std::string& what) {
  m_fault.outcome = ReadResult::NotOfFormat;
  m_fault.error = PrintableWords("not a PE image: " + what);
  return false;
}

bool CPeImage::Fail(const std::string& place, const std::string& what, std::uint64_t at) {
  m_fault.outcome = ReadResult::Damaged;
  // A section's name and a DLL's are the file's own bytes.
  m_fault.place = PrintableWords(place);
  // The finished sentence is made printable as a whole, because `what` can also carry a section's
  // raw name, put there by Map.
  m_fault.error = PrintableWords(place + ": " + what + " (at byte " + NumberWords(at) + ")");
  return false;
}

bool CPeImage::NoMemory(const std::string& place, std::uint64_t bytes) {
  m_fault.outcome = ReadResult::NoMemory;
  m_fault.place = PrintableWords(place);
  m_fault.error = PrintableWords(place + ": no memory for its " + BytesWords(bytes));
  return false;
}

bool CPeImage::ReadAt(std::uint64_t at, unsigned char* out, std::size_t size) {
  // A larger position would turn negative in the cast to SeekTo's signed type.
  if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return m_file.SeekTo(static_cast<std::int64_t>(at)) && m_file.Read(out, size) == size;
}

bool CPeImage::ReadDosHeader(std::uint64_t& peAt) {
  unsigned char dos[pe::kDosHeaderSize];
  const std::size_t got = m_file.Read(dos, sizeof dos);
  // The length is tested first, so a file of 0 or 1 bytes never has unset buffer bytes compared.
  if (got < sizeof pe::kDosMagic || std::memcmp(dos, pe::kDosMagic, sizeof pe::kDosMagic) != 0)
    return NotPe("no \"MZ\" signature at its start");
  if (got < sizeof dos)
    return NotPe("its DOS header is cut short (" + BytesWords(got) + " of " +
                 NumberWords(sizeof dos) + ")");
  // The pointer is 32 bits of file data and may point anywhere; the ReadAt below fails if it leads
  // past the end.
  peAt = ReadLE32(dos + pe::kNewHeaderPointer);
  unsigned char signature[sizeof pe::kSignature];
  if (!ReadAt(peAt, signature, sizeof signature) ||
      std::memcmp(signature, pe::kSignature, sizeof signature) != 0) {
    return NotPe("no \"PE\\0\\0\" signature at byte " + NumberWords(peAt) +
                 ", where its DOS header points (at byte " + NumberWords(pe::kNewHeaderPointer) +
                 ")");
  }
  return true;
}

bool CPeImage::ReadHeaders() {
  m_fileSize = SizeOf(m_file);
  m_textLeft = m_fileSize;
  // SizeOf leaves the stream wherever its probes did, and ReadDosHeader reads from the current
  // position without seeking.
  m_file.SeekTo(0);
  std::uint64_t peAt = 0;
  if (!ReadDosHeader(peAt)) return false;
  // With a signature at 0x80 the COFF header is at 0x84, and the optional header follows it
  // directly.
  m_fileHeaderAt = peAt + sizeof pe::kSignature;
  unsigned char fileHeader[coff::kFileHeaderSize];
  if (!ReadAt(m_fileHeaderAt, fileHeader, sizeof fileHeader))
    return Fail("the COFF file header", "it is cut short by the end of the file", m_fileHeaderAt);
  m_machine = ReadLE16(fileHeader + coff::file_header::kMachine);
  m_sectionCount = ReadLE16(fileHeader + coff::file_header::kSectionCount);
  m_optionalSize = ReadLE16(fileHeader + coff::file_header::kOptionalHeaderSize);
  m_optionalAt = m_fileHeaderAt + coff::kFileHeaderSize;
  return ReadOptionalHeader();
}

bool CPeImage::ReadOptionalHeader() {
  const std::uint64_t sizeAt = m_fileHeaderAt + coff::file_header::kOptionalHeaderSize;
  unsigned char magicBytes[2];
  if (m_optionalSize < sizeof magicBytes)
    return Fail(kOptionalPlace,
                "its size, " + BytesWords(m_optionalSize) + ", leaves no room for its magic",
                sizeAt);
  if (!ReadAt(m_optionalAt, magicBytes, sizeof magicBytes))
    return Fail(kOptionalPlace, "it is cut short by the end of the file", m_optionalAt);
  const std::uint16_t magic = ReadLE16(magicBytes);
  if (magic != pe::kMagicPe32 && magic != pe::kMagicPe32Plus)
    return Fail(kOptionalPlace,
                "its magic " + HexWords(magic) + " is neither PE32's " + HexWords(pe::kMagicPe32) +
                    " nor PE32+'s " + HexWords(pe::kMagicPe32Plus),
                m_optionalAt);
  m_pe32Plus = magic == pe::kMagicPe32Plus;
  namespace oh = pe::optional_header;
  m_directories = m_pe32Plus ? oh::kDirectoriesPe32Plus : oh::kDirectoriesPe32;
  // Passing this guarantees that the image base, SizeOfHeaders and the directory count, which all
  // lie before the directories, are within the bytes read below.
  if (m_optionalSize < m_directories)
    return Fail(kOptionalPlace,
                "its size, " + BytesWords(m_optionalSize) +
                    ", ends before its data directories at " + NumberWords(m_directories),
                sizeAt);
  // The fixed fields and the first directory entry, as far as the size has them.
  unsigned char optional[oh::kDirectoriesPe32Plus + pe::kDataDirectorySize];
  // A PE32 header of 224 bytes gives min(224, 96 + 8) = 104; one of exactly 96 gives 96. The
  // buffer is sized for PE32+, the larger form, so either fits.
  const std::size_t wanted =
      std::min<std::size_t>(m_optionalSize, m_directories + pe::kDataDirectorySize);
  if (!ReadAt(m_optionalAt, optional, wanted))
    return Fail(kOptionalPlace, "it is cut short by the end of the file", m_optionalAt);
  m_sizeOfHeaders = ReadLE32(optional + oh::kSizeOfHeaders);
  m_imageBase = m_pe32Plus ? ReadLE64(optional + oh::kImageBasePe32Plus)
                           : ReadLE32(optional + oh::kImageBasePe32);
  m_directoryCount =
      ReadLE32(optional + (m_pe32Plus ? oh::kDirectoryCountPe32Plus : oh::kDirectoryCountPe32));
  return true;
}

bool CPeImage::ReadDirectory(std::size_t index, const char* words, DataDirectory& entry) {
  // Cleared first, so a directory beyond the count comes back as rva 0 with a true result: absence
  // is no fault.
  entry = DataDirectory();
  if (m_directoryCount <= index) return true;
  const std::size_t at = m_directories + index * pe::kDataDirectorySize;
  // The count alone does not prove that the entry is there. PE32's entry 1 starts at 96 + 8 = 104,
  // so the optional header must have at least 112 bytes.
  if (m_optionalSize < at + pe::kDataDirectorySize)
    return Fail(kOptionalPlace,
                "its size, " + BytesWords(m_optionalSize) + ", ends inside its " + words +
                    " directory entry",
                m_fileHeaderAt + coff::file_header::kOptionalHeaderSize);
  unsigned char bytes[pe::kDataDirectorySize];
  entry.entryAt = m_optionalAt + at;
  if (!ReadAt(entry.entryAt, bytes, sizeof bytes))
    return Fail(kOptionalPlace, "it is cut short by the end of the file", entry.entryAt);
  entry.rva = ReadLE32(bytes);
  entry.size = ReadLE32(bytes + 4);
  return true;
}

bool CPeImage::ReadSections() {
  // The table's place follows from the size the file header states, not from the number of
  // directories.
  const std::uint64_t at = m_optionalAt + m_optionalSize;
  const std::uint64_t size = std::uint64_t{m_sectionCount} * coff::kSectionHeaderSize;
  m_file.SeekTo(static_cast<std::int64_t>(at));
  // Checks the whole table before memory is taken for it, which is also why the loop can read
  // header after header without testing each read.
  if (!m_file.HasBytes(size))
    return Fail(
        "the section table",
        "its " + NumberWords(m_sectionCount) + " headers are cut short by the end of the file", at);
  // Sized once and for all: the runs and the spans hold pointers to these elements, so the vector
  // must not grow after IndexSections.
  m_sections.resize(m_sectionCount);
  for (ImageSection& section : m_sections) {
    unsigned char header[coff::kSectionHeaderSize];
    m_file.Read(header, sizeof header);
    const auto* name = reinterpret_cast<const char*>(header);
    // A name that fills the whole field has no zero byte; find then returns the field's end and
    // all its characters are taken.
    section.name.assign(name, std::find(name, name + coff::kShortNameChars, '\0'));
    const std::uint32_t virtualSize = ReadLE32(header + pe::section_header::kVirtualSize);
    const std::uint32_t rawSize = ReadLE32(header + coff::section_header::kDataSize);
    section.address = ReadLE32(header + pe::section_header::kVirtualAddress);
    // Old linkers leave the virtual size 0: the raw size is the extent then.
    section.extent = virtualSize != 0 ? virtualSize : rawSize;
    // Raw data is padded to the file alignment, so it can exceed the extent: 0x200 raw bytes for
    // an extent of 0x180 count as 0x180. With 0x200 raw for 0x1000, the other 0xe00 are zeros in
    // memory only.
    section.fileBytes = std::min(rawSize, section.extent);
    section.fileAt = ReadLE32(header + coff::section_header::kDataOffset);
    section.characteristics = ReadLE32(header + pe::section_header::kCharacteristics);
  }
  IndexSections();
  return true;
}

// Each section gets the addresses no section before it in the table holds:
// the gaps of the runs covered so far within its own range. Every covered run
// it touches is merged into one, so the whole table costs n log n, however its
// sections overlap.
void CPeImage::IndexSections() {
  std::map<std::uint64_t, std::uint64_t> covered;  // start to end, disjoint, not touching
  for (const ImageSection& section : m_sections) {
    const std::uint64_t start = section.address;
    // Summed in 64 bits, since address plus extent can pass 2^32.
    const std::uint64_t end = start + section.extent;
    if (start == end) continue;
    auto run = covered.upper_bound(start);
    // Only the run just before `start` can reach into this section; `>=` also takes one that ends
    // exactly there, which keeps the covered runs from touching.
    if (run != covered.begin() && std::prev(run)->second >= start) --run;
    std::uint64_t gap = start;
    std::uint64_t mergedStart = start;
    std::uint64_t mergedEnd = end;
    // Say A covers 0x1000-0x3000 and B, later in the table, 0x2000-0x5000. B meets A's run, `gap`
    // moves from 0x2000 to 0x3000, and B gets only 0x3000-0x5000; the covered run becomes
    // 0x1000-0x5000.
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
  // The runs were added in table order, and SectionAt's binary search needs them by address.
  std::sort(m_runs.begin(), m_runs.end(),
            [](const SectionRun& a, const SectionRun& b) { return a.start < b.start; });
}

const ImageSection* CPeImage::SectionAt(std::uint32_t rva) const {
  // Finds the first run that starts after the RVA; as runs are disjoint, only the one before it
  // can hold the address, and its end decides. An RVA in a hole between runs gives null.
  auto run = std::upper_bound(m_runs.begin(), m_runs.end(), std::uint64_t{rva},
                              [](std::uint64_t at, const SectionRun& r) { return at < r.start; });
  if (run != m_runs.begin() && rva < std::prev(run)->end) return std::prev(run)->section;
  return nullptr;
}

bool CPeImage::Map(std::uint32_t rva, FileSpan& span, std::string& why) const {
  if (const ImageSection* found = SectionAt(rva)) {
    const ImageSection& section = *found;
    // Cannot wrap, as the run lies within the section. With address 0x1000, file place 0x400 and
    // 0x200 file bytes, RVA 0x1010 gives place 0x410 with 0x1f0 bytes left.
    const std::uint32_t into = rva - section.address;
    if (into >= section.fileBytes) {
      why = "its RVA " + HexWords(rva) + " lies in section " + section.name + " past the " +
            BytesWords(section.fileBytes) + " of it that the file holds";
      return false;
    }
    span.at = std::uint64_t{section.fileAt} + into;
    span.bytes = section.fileBytes - into;
    span.section = &section;
    return true;
  }
  // Reached only when no section holds the RVA. The headers are loaded unmoved, so here the RVA is
  // the file position itself.
  if (rva < m_sizeOfHeaders) {
    span.at = rva;
    span.bytes = m_sizeOfHeaders - rva;
    span.section = nullptr;
    return true;
  }
  why = "its RVA " + HexWords(rva) + " lies in no section";
  return false;
}

bool CPeImage::ReadText(const std::string& place, std::uint32_t rva, std::uint64_t fieldAt,
                        std::string& text) {
  std::string why;
  // Fail runs only when the reading failed and itself returns false, so the result is right either
  // way. `fieldAt` is where the RVA was stored, not where the text lies.
  return ReadText(rva, text, why) || Fail(place, why, fieldAt);
}

void CPeImage::Keep(std::uint64_t at, std::uint64_t size) {
  if (at >= m_fileSize) return;
  // The early return above keeps this subtraction from wrapping.
  size = std::min({size, m_fileSize - at, kMaxKeptBytes});
  m_file.Hold(static_cast<std::int64_t>(at), static_cast<std::size_t>(size));
}

bool CPeImage::ReadText(std::uint32_t rva, std::string& text, std::string& why) {
  FileSpan span;
  if (!Map(rva, span, why)) return false;
  text.clear();
  const std::uint64_t limit =
      std::min({span.bytes, m_textLeft, std::uint64_t{std::numeric_limits<std::size_t>::max()}});
  m_file.SeekTo(static_cast<std::int64_t>(span.at));
  if (m_file.AppendUntilZero(text, static_cast<std::size_t>(limit))) {
    // The zero byte is charged too, so even empty texts use up the budget. In a file of 1000
    // bytes, a text of 99 characters costs 100: ten readings spend it all, and the eleventh has a
    // limit of 0.
    m_textLeft -= text.size() + 1;
    return true;
  }
  // The text was cleared before reading, so its size is the number of bytes got before the stop.
  why = CutShort("its text at byte " + NumberWords(span.at), span, limit, text.size());
  return false;
}

// Why a text found no zero byte within `limit` bytes: the file, its region or
// the texts' budget ended first.
std::string CPeImage::CutShort(const std::string& start, const FileSpan& span, std::uint64_t limit,
                               std::size_t got) const {
  // The order of the tests matters. With a limit of 50 and 20 bytes got, the file itself ended;
  // with all 50 got, the region is blamed if it was the limit, and only otherwise the budget.
  if (got < limit) return start + " is cut short by the end of the file";
  if (limit == span.bytes)
    return start + " runs past the end of " + span.Region() + " with no zero byte";
  return start + " takes the names read past the file's " + BytesWords(m_fileSize) +
         ": they overlap";
}
