#include "pe_imports.h"

#include <algorithm>
#include <limits>

#include "byte_stream.h"
#include "coff_format.h"
#include "fault_words.h"
#include "little_endian.h"
#include "pe_format.h"
#include "pe_image.h"

namespace {

// Lookup table entries read at a time: one jump to the table per batch, then
// the names, which lie together elsewhere.
constexpr std::size_t kEntryBatch = 64;
// Descriptors read at a time, for the same reason.
constexpr std::size_t kDescriptorBatch = 16;
// The most bytes kept for a table's lookup tables and names: a layout that
// puts them further apart is read by jumps, as it is without keeping.
constexpr std::uint64_t kMostKeptForTables = 1024 * 1024;
// Kept past the highest place the descriptors name, for the names after it.
constexpr std::uint64_t kKeptPastTables = 16 * 1024;

// One DLL's descriptor, from either table.
struct Descriptor {
  PeImportTable table = PeImportTable::Import;
  std::uint32_t index = 0;  // in its table
  std::uint64_t at = 0;     // its place in the file
  std::uint32_t name = 0;   // RVA (a VA in the old delay form)
  std::size_t nameField = 0;
  std::uint32_t lookup = 0;  // the lookup table walked: RVA (or VA)
  std::size_t lookupField = 0;
  std::uint32_t timeDateStamp = 0;
  bool vaForm = false;  // a delay descriptor of the old form

  // "import descriptor 3", "delay-import descriptor 0".
  std::string Words() const {
    return (table == PeImportTable::Import ? "import descriptor " : "delay-import descriptor ") +
           NumberWords(index);
  }
};

// The loader's end of each table: an import descriptor whose Name or
// FirstThunk is 0, a delay descriptor whose DllNameRVA is 0. Neither reads the
// directory's size, nor does this reader.
bool DecodeImport(const unsigned char* bytes, Descriptor& d) {
  namespace id = pe::import_descriptor;
  const std::uint32_t lookup = ReadLE32(bytes + id::kLookupTable);
  const std::uint32_t addresses = ReadLE32(bytes + id::kAddressTable);
  d.name = ReadLE32(bytes + id::kName);
  d.nameField = id::kName;
  // Old linkers leave OriginalFirstThunk 0: the address table is read then,
  // as it is in the file, before the loader writes over it.
  d.lookup = lookup != 0 ? lookup : addresses;
  d.lookupField = lookup != 0 ? id::kLookupTable : id::kAddressTable;
  d.timeDateStamp = ReadLE32(bytes + id::kTimeDateStamp);
  return d.name != 0 && addresses != 0;
}

bool DecodeDelay(const unsigned char* bytes, Descriptor& d) {
  namespace dd = pe::delay_descriptor;
  d.name = ReadLE32(bytes + dd::kName);
  d.nameField = dd::kName;
  d.lookup = ReadLE32(bytes + dd::kNameTable);
  d.lookupField = dd::kNameTable;
  d.timeDateStamp = ReadLE32(bytes + dd::kTimeDateStamp);
  d.vaForm = (ReadLE32(bytes + dd::kAttributes) & dd::kRvaBased) == 0;
  return d.name != 0;
}

// What a reading is about, worded only for a failure: "the DLL name of import
// descriptor 3", "the lookup table of import descriptor 3 (KERNEL32.dll)",
// "the name of entry 5 of delay-import descriptor 0 (X.dll)".
struct ImportPlace {
  enum What { DllName, LookupTable, Entry, Dll };
  What what;
  const Descriptor& descriptor;
  const std::string& dll;
  std::uint32_t entry = 0;

  std::string Text() const {
    if (what == DllName) return "the DLL name of " + descriptor.Words();
    const std::string named = descriptor.Words() + " (" + dll + ")";
    if (what == LookupTable) return "the lookup table of " + named;
    if (what == Entry) return "the name of entry " + NumberWords(entry) + " of " + named;
    return named;
  }
};

class CImportWalk {
 public:
  CImportWalk(CByteStream& file, ImportRecordSink& sink) : m_image(file), m_sink(sink) {}

  PeImportResult Run();

 private:
  bool Fail(const ImportPlace& place, const std::string& what, std::uint64_t at) {
    return m_image.Fail(place.Text(), what, at);
  }
  bool ReadTable(const DataDirectory& entry, PeImportTable table);
  void KeepTables(const unsigned char* bytes, std::size_t count, bool delay, std::uint64_t from,
                  std::uint64_t to);
  bool ReadDll(Descriptor& d);
  bool ToRva(const Descriptor& d, std::uint64_t value, const ImportPlace& place,
             std::uint64_t fieldAt, std::uint32_t& rva);
  bool ReadLookupTable(const Descriptor& d);
  bool ReadBatch(const Descriptor& d, const FileSpan& span, std::uint64_t done,
                 std::uint32_t& entry, bool& ended);
  bool HandOver(const Descriptor& d, std::uint32_t entry, std::uint64_t value,
                std::uint64_t valueAt);
  bool ReadHintName(const ImportPlace& place, std::uint32_t rva, std::uint64_t valueAt,
                    std::uint16_t& hint);
  ImportPlace At(ImportPlace::What what, const Descriptor& d, std::uint32_t entry = 0) const {
    return ImportPlace{what, d, m_dll, entry};
  }
  std::size_t EntrySize() const {
    return m_image.Pe32Plus() ? pe::kLookupEntrySizePe32Plus : pe::kLookupEntrySizePe32;
  }

  CPeImage m_image;
  ImportRecordSink& m_sink;
  PeImportResult m_result;
  std::uint64_t m_entriesLeft = 0;  // bytes the lookup tables may still take: the file's
  std::string m_dll;
  std::string m_name;
};

// A table's descriptors in their order, each read and its DLL's imports handed
// over before the next is read: no count is kept, none is trusted. They are
// fetched kDescriptorBatch at a time, as many as the region and the file hold,
// so that going back from a DLL's tables to the next descriptor costs no read.
bool CImportWalk::ReadTable(const DataDirectory& entry, PeImportTable table) {
  const bool delay = table == PeImportTable::DelayImport;
  const std::string words = delay ? "the delay-import directory" : "the import directory";
  const std::size_t size = delay ? pe::delay_descriptor::kSize : pe::import_descriptor::kSize;
  FileSpan span;
  std::string why;
  if (!m_image.Map(entry.rva, span, why)) return m_image.Fail(words, why, entry.entryAt);
  unsigned char bytes[kDescriptorBatch * pe::delay_descriptor::kSize];
  std::uint64_t batchAt = 0;  // the batch's first descriptor's place, 0 for none
  std::size_t inBatch = 0;
  for (std::uint32_t i = 0;; ++i) {
    const std::uint64_t at = span.at + std::uint64_t{i} * size;
    if (inBatch == 0 || at >= batchAt + inBatch * size) {
      const std::uint64_t inRegion = (span.at + span.bytes - at) / size;
      const std::uint64_t inFile = at < m_image.FileSize() ? (m_image.FileSize() - at) / size : 0;
      if (inRegion == 0)
        return m_image.Fail(
            words,
            "its descriptors run past the end of " + span.Region() + " with no last, empty one",
            at);
      inBatch =
          static_cast<std::size_t>(std::min<std::uint64_t>({inRegion, inFile, kDescriptorBatch}));
      if (inBatch == 0 || !m_image.ReadAt(at, bytes, inBatch * size))
        return m_image.Fail(
            words, "its descriptor " + NumberWords(i) + " is cut short by the end of the file", at);
      if (i == 0) KeepTables(bytes, inBatch, delay, at, at + inBatch * size);
      batchAt = at;
    }
    Descriptor d;
    d.table = table;
    d.index = i;
    d.at = at;
    const unsigned char* fields = bytes + (at - batchAt);
    if (!(delay ? DecodeDelay(fields, d) : DecodeImport(fields, d))) return true;
    if (!ReadDll(d)) return false;
    ++(delay ? m_result.image.delayDllCount : m_result.image.dllCount);
  }
}

// The linkers put a table's descriptors, lookup tables, names and DLL names
// together: kept in memory from the lowest to the highest place the first
// descriptors name (and a little past it, for the names after the last), they
// are read without a jump each. Read in one go before any of them; what they
// hold is read as it would be without.
void CImportWalk::KeepTables(const unsigned char* bytes, std::size_t count, bool delay,
                             std::uint64_t from, std::uint64_t to) {
  const std::size_t size = delay ? pe::delay_descriptor::kSize : pe::import_descriptor::kSize;
  std::uint64_t low = from;
  std::uint64_t high = to;
  for (std::size_t i = 0; i < count; ++i) {
    Descriptor d;
    if (!(delay ? DecodeDelay(bytes + i * size, d) : DecodeImport(bytes + i * size, d))) break;
    if (d.vaForm) continue;
    for (const std::uint32_t rva : {d.name, d.lookup}) {
      FileSpan span;
      std::string why;
      if (!m_image.Map(rva, span, why)) continue;
      low = std::min(low, span.at);
      high = std::max(high, span.at);
    }
  }
  high += kKeptPastTables;
  if (high - low <= kMostKeptForTables) m_image.Keep(low, high - low);
}

// The old delay form holds VAs: each less the image base is the RVA.
bool CImportWalk::ToRva(const Descriptor& d, std::uint64_t value, const ImportPlace& place,
                        std::uint64_t fieldAt, std::uint32_t& rva) {
  if (!d.vaForm) {
    rva = static_cast<std::uint32_t>(value);
    return true;
  }
  const std::uint64_t base = m_image.ImageBase();
  if (value < base || value - base > std::numeric_limits<std::uint32_t>::max())
    return Fail(place,
                "its VA " + HexWords(value) + " lies outside the image at " + HexWords(base) +
                    " (the descriptor's attributes, bit 0 clear, say it holds VAs)",
                fieldAt);
  rva = static_cast<std::uint32_t>(value - base);
  return true;
}

bool CImportWalk::ReadDll(Descriptor& d) {
  std::uint32_t rva = 0;
  std::string why;
  const std::uint64_t nameAt = d.at + d.nameField;
  if (!ToRva(d, d.name, At(ImportPlace::DllName, d), nameAt, rva)) return false;
  if (!m_image.ReadText(rva, m_dll, why)) return Fail(At(ImportPlace::DllName, d), why, nameAt);
  if (d.lookup == 0)
    return Fail(At(ImportPlace::Dll, d), "its name table's RVA is 0", d.at + d.lookupField);
  if (!ToRva(d, d.lookup, At(ImportPlace::LookupTable, d), d.at + d.lookupField, rva)) return false;
  d.lookup = rva;
  return ReadLookupTable(d);
}

// The entries up to the first 0, within the region that holds the first.
bool CImportWalk::ReadLookupTable(const Descriptor& d) {
  FileSpan span;
  std::string why;
  const std::uint64_t fieldAt = d.at + d.lookupField;
  if (!m_image.Map(d.lookup, span, why)) return Fail(At(ImportPlace::LookupTable, d), why, fieldAt);
  std::uint32_t entry = 0;
  bool ended = false;
  while (!ended) {
    const std::uint64_t done = std::uint64_t{entry} * EntrySize();
    if (done + EntrySize() > span.bytes)
      return Fail(At(ImportPlace::LookupTable, d),
                  "its entries from RVA " + HexWords(d.lookup) + " run past the end of " +
                      span.Region() + " with no zero entry",
                  fieldAt);
    if (EntrySize() > m_entriesLeft)
      return Fail(At(ImportPlace::LookupTable, d),
                  "its entries take the lookup tables read past the file's " +
                      BytesWords(m_image.FileSize()) + ": they overlap",
                  fieldAt);
    if (!ReadBatch(d, span, done, entry, ended)) return false;
  }
  return true;
}

// Up to kEntryBatch entries from `done` bytes into the table, as many as its
// region and the budget allow, each handed over; `ended` at a zero entry.
bool CImportWalk::ReadBatch(const Descriptor& d, const FileSpan& span, std::uint64_t done,
                            std::uint32_t& entry, bool& ended) {
  const std::size_t size = EntrySize();
  const std::uint64_t room = std::min(span.bytes - done, m_entriesLeft) / size;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, kEntryBatch));
  unsigned char bytes[kEntryBatch * pe::kLookupEntrySizePe32Plus];
  const std::uint64_t at = span.at + done;
  if (!m_image.ReadAt(at, bytes, count * size))
    return Fail(
        At(ImportPlace::LookupTable, d),
        "its entries from byte " + NumberWords(at) + " are cut short by the end of the file",
        d.at + d.lookupField);
  for (std::size_t i = 0; i < count; ++i, ++entry) {
    m_entriesLeft -= size;
    const std::uint64_t value = size == pe::kLookupEntrySizePe32Plus ? ReadLE64(bytes + i * size)
                                                                     : ReadLE32(bytes + i * size);
    if (value == 0) {
      ended = true;
      return true;
    }
    if (!HandOver(d, entry, value, at + i * size)) return false;
  }
  return true;
}

// IMAGE_IMPORT_BY_NAME: the hint, then the name up to its zero byte.
bool CImportWalk::ReadHintName(const ImportPlace& place, std::uint32_t rva, std::uint64_t valueAt,
                               std::uint16_t& hint) {
  FileSpan span;
  std::string why;
  if (!m_image.Map(rva, span, why)) return Fail(place, why, valueAt);
  unsigned char bytes[pe::kHintSize];
  if (span.bytes <= pe::kHintSize)
    return Fail(
        place,
        "its hint and name at RVA " + HexWords(rva) + " run past the end of " + span.Region(),
        valueAt);
  if (!m_image.ReadAt(span.at, bytes, sizeof bytes))
    return Fail(place,
                "its hint at byte " + NumberWords(span.at) + " is cut short by the end of the file",
                valueAt);
  hint = ReadLE16(bytes);
  return m_image.ReadText(rva + static_cast<std::uint32_t>(pe::kHintSize), m_name, why) ||
         Fail(place, why, valueAt);
}

bool CImportWalk::HandOver(const Descriptor& d, std::uint32_t entry, std::uint64_t value,
                           std::uint64_t valueAt) {
  ImportRecord record;
  record.nameType = coff::kName;
  if (value & (m_image.Pe32Plus() ? pe::kOrdinalFlagPe32Plus : pe::kOrdinalFlagPe32)) {
    record.nameType = coff::kNameOrdinal;
    record.ordinalOrHint = static_cast<std::uint16_t>(value & pe::kOrdinalMask);
  } else {
    const ImportPlace place = At(ImportPlace::Entry, d, entry);
    if (!d.vaForm && value > pe::kHintNameRvaMask)
      return Fail(place,
                  "its entry " + HexWords(value) +
                      " is neither an ordinal (its top bit set) nor an RVA of 31 bits",
                  valueAt);
    std::uint32_t rva = 0;
    if (!ToRva(d, value, place, valueAt, rva) ||
        !ReadHintName(place, rva, valueAt, record.ordinalOrHint))
      return false;
    record.symbol = m_name;
  }
  record.index = m_result.image.importCount++;
  record.offset = valueAt;
  record.kind = MemberKind::Import;
  record.machine = m_image.Machine();
  record.type = coff::kImportCode;
  record.dll = m_dll;
  record.format = LibraryFormat::Pe;
  record.table = d.table;
  record.timeDateStamp = d.timeDateStamp;
  m_sink.OnImportRecord(record);
  return true;
}

PeImportResult CImportWalk::Run() {
  DataDirectory imports;
  DataDirectory delays;
  if (m_image.ReadHeaders() &&
      m_image.ReadDirectory(pe::kImportDirectoryEntry, "import", imports) &&
      m_image.ReadDirectory(pe::kDelayImportDirectoryEntry, "delay-import", delays) &&
      m_image.ReadSections()) {
    m_entriesLeft = m_image.FileSize();
    m_result.image.hasImports = imports.rva != 0;
    m_result.image.hasDelayImports = delays.rva != 0;
    if ((imports.rva == 0 || ReadTable(imports, PeImportTable::Import)) && delays.rva != 0)
      ReadTable(delays, PeImportTable::DelayImport);
  }
  m_result.image.machine = m_image.Machine();
  m_result.image.pe32Plus = m_image.Pe32Plus();
  static_cast<ReadResult&>(m_result) = m_image.Fault();
  return std::move(m_result);
}

}  // namespace

PeImportResult CPeImportReader::Load(CByteStream& file, ImportRecordSink& sink) {
  return CImportWalk(file, sink).Run();
}
