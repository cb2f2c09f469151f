#include "api_set_schema.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "api_set_format.h"
#include "byte_stream.h"
#include "coff_format.h"
#include "fault_words.h"
#include "little_endian.h"
#include "pe_format.h"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Lower(c);
  return folded;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// UTF-16LE code units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf8Of(const unsigned char* units, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t unit = ReadLE16(units + apiset::kCodeUnitSize * i);
    if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < count) {
      const std::uint32_t low = ReadLE16(units + apiset::kCodeUnitSize * (i + 1));
      if (low >= 0xdc00 && low < 0xe000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit);
  }
  return out;
}

// What a reading is about, worded only for a failure: "entry 3", "entry 3, value 1".
struct Place {
  std::uint64_t entry = 0;
  bool isValue = false;
  std::uint64_t value = 0;

  std::string Text() const {
    return "entry " + NumberWords(entry) +
           (isValue ? ", value " + NumberWords(value) : std::string());
  }
};

// Names may share their bytes (Wine's hosts do), but all told they may take
// no more than this many times the namespace: the sets read cost no more
// than a few times their file, however many entries name the same bytes.
constexpr std::uint64_t kNameBudget = 4;

// One reading of one namespace: the header, then each entry and its values.
ApiSetLoadResult Failure(ReadResult::Outcome outcome, const std::string& place,
                         const std::string& words) {
  ApiSetLoadResult result;
  result.outcome = outcome;
  result.place = place;
  result.error = place.empty() ? words : place + ": " + words;
  return result;
}

ApiSetLoadResult Lacking(ApiSetLoadResult::Lack lack, const std::string& place,
                         const std::string& words) {
  ApiSetLoadResult result = Failure(ReadResult::NotOfFormat, place, words);
  result.lack = lack;
  return result;
}

class CNamespaceWalk {
 public:
  CNamespaceWalk(const unsigned char* bytes, std::size_t size, std::uint64_t fileAt)
      : m_bytes(bytes), m_size(size), m_fileAt(fileAt) {}

  ApiSetLoadResult Run(std::vector<ApiSet>& sets);

 private:
  bool Fail(const std::string& place, const std::string& what, std::uint64_t offset);
  std::uint32_t Field(std::uint64_t offset) const { return ReadLE32(m_bytes + offset); }
  bool ReadHeader(std::uint32_t& count, std::uint32_t& entriesAt);
  bool CheckArray(const std::string& place, std::uint64_t fieldsAt, std::size_t offsetField,
                  std::size_t countField, std::size_t entrySize);
  bool ReadName(const std::string& place, const char* what, std::uint64_t fieldsAt,
                std::size_t offsetField, std::size_t lengthField, std::string& name);
  bool ReadEntry(std::uint64_t index, std::uint64_t at, ApiSet& set);
  bool ReadValue(const Place& place, std::uint64_t at, ApiSetHost& host);

  const unsigned char* m_bytes;
  std::uint64_t m_size;  // the namespace's bytes, once its Size is read
  std::uint64_t m_fileAt;
  std::uint64_t m_nameBytesLeft = 0;  // what the names may still take, all told
  ApiSetLoadResult m_result;
};

bool CNamespaceWalk::Fail(const std::string& place, const std::string& what, std::uint64_t offset) {
  m_result.outcome = ReadResult::Damaged;
  m_result.place = PrintableWords(place);
  m_result.error =
      PrintableWords(place + ": " + what + " (at byte " + NumberWords(m_fileAt + offset) + ")");
  return false;
}

bool CNamespaceWalk::ReadHeader(std::uint32_t& count, std::uint32_t& entriesAt) {
  const std::string place = "the API set namespace";
  if (m_size < apiset::header::kSize)
    return Fail(place,
                "its header is cut short (" + BytesWords(m_size) + " of " +
                    NumberWords(apiset::header::kSize) + ")",
                0);
  const std::uint32_t version = Field(apiset::header::kVersion);
  if (version != apiset::kVersion) {
    m_result = Lacking(ApiSetLoadResult::OtherVersion, place,
                       "version " + NumberWords(version) + ", where only version " +
                           NumberWords(apiset::kVersion) + " is read (at byte " +
                           NumberWords(m_fileAt + apiset::header::kVersion) + ")");
    return false;
  }
  const std::uint32_t size = Field(apiset::header::kMapSize);
  if (size < apiset::header::kSize || size > m_size)
    return Fail(place,
                "its size " + NumberWords(size) + " is not between its header's " +
                    NumberWords(apiset::header::kSize) + " bytes and the section's " +
                    NumberWords(m_size),
                apiset::header::kMapSize);
  m_size = size;
  m_nameBytesLeft = kNameBudget * m_size;
  if (!CheckArray(place, 0, apiset::header::kEntryOffset, apiset::header::kCount,
                  apiset::entry::kSize))
    return false;
  count = Field(apiset::header::kCount);
  entriesAt = Field(apiset::header::kEntryOffset);
  return true;
}

// An array's offset and count, at `fieldsAt`, against the namespace's bytes.
bool CNamespaceWalk::CheckArray(const std::string& place, std::uint64_t fieldsAt,
                                std::size_t offsetField, std::size_t countField,
                                std::size_t entrySize) {
  const std::uint64_t at = Field(fieldsAt + offsetField);
  const std::uint64_t count = Field(fieldsAt + countField);
  if (at > m_size || count > (m_size - at) / entrySize)
    return Fail(place,
                "its " + NumberWords(count) + " entries of " + NumberWords(entrySize) +
                    " bytes at offset " + HexWords(at) + " run past the namespace's " +
                    BytesWords(m_size),
                fieldsAt + countField);
  return true;
}

bool CNamespaceWalk::ReadName(const std::string& place, const char* what, std::uint64_t fieldsAt,
                              std::size_t offsetField, std::size_t lengthField, std::string& name) {
  const std::uint64_t at = Field(fieldsAt + offsetField);
  const std::uint64_t length = Field(fieldsAt + lengthField);
  if (length % apiset::kCodeUnitSize != 0)
    return Fail(place,
                std::string("its ") + what + "'s length " + NumberWords(length) +
                    " is odd, where UTF-16 takes 2 bytes a character",
                fieldsAt + lengthField);
  if (at > m_size || length > m_size - at)
    return Fail(place,
                std::string("its ") + what + " (offset " + HexWords(at) + ", " +
                    BytesWords(length) + ") lies past the namespace's " + BytesWords(m_size),
                fieldsAt + offsetField);
  if (length > m_nameBytesLeft)
    return Fail(place,
                std::string("its ") + what + " takes the names past " + NumberWords(kNameBudget) +
                    " times the namespace's " + BytesWords(m_size) + ", more than any schema needs",
                fieldsAt + lengthField);
  m_nameBytesLeft -= length;
  name = Utf8Of(m_bytes + at, length / apiset::kCodeUnitSize);
  return true;
}

bool CNamespaceWalk::ReadValue(const Place& place, std::uint64_t at, ApiSetHost& host) {
  const std::string words = place.Text();
  return ReadName(words, "module name", at, apiset::value::kNameOffset, apiset::value::kNameLength,
                  host.importer) &&
         ReadName(words, "host name", at, apiset::value::kValueOffset, apiset::value::kValueLength,
                  host.host);
}

bool CNamespaceWalk::ReadEntry(std::uint64_t index, std::uint64_t at, ApiSet& set) {
  Place place{index};
  const std::string words = place.Text();
  if (!ReadName(words, "name", at, apiset::entry::kNameOffset, apiset::entry::kNameLength,
                set.name))
    return false;
  const std::uint32_t hashed = Field(at + apiset::entry::kHashedLength);
  const std::uint32_t length = Field(at + apiset::entry::kNameLength);
  if (hashed > length || hashed % apiset::kCodeUnitSize != 0)
    return Fail(words,
                "its hashed length " + NumberWords(hashed) +
                    " is not an even count of bytes within its name's " + NumberWords(length),
                at + apiset::entry::kHashedLength);
  set.compared =
      Utf8Of(m_bytes + Field(at + apiset::entry::kNameOffset), hashed / apiset::kCodeUnitSize);
  if (!CheckArray(words, at, apiset::entry::kValueOffset, apiset::entry::kValueCount,
                  apiset::value::kSize))
    return false;
  const std::uint64_t valuesAt = Field(at + apiset::entry::kValueOffset);
  const std::uint32_t count = Field(at + apiset::entry::kValueCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    place.isValue = true;
    place.value = i;
    set.hosts.emplace_back();
    if (!ReadValue(place, valuesAt + apiset::value::kSize * i, set.hosts.back())) return false;
  }
  return true;
}

ApiSetLoadResult CNamespaceWalk::Run(std::vector<ApiSet>& sets) {
  std::uint32_t count = 0;
  std::uint32_t entriesAt = 0;
  if (!ReadHeader(count, entriesAt)) return m_result;
  // The count was checked against the bytes: the sets cost no more than the file.
  for (std::uint32_t i = 0; i < count; ++i) {
    sets.emplace_back();
    if (!ReadEntry(i, entriesAt + std::uint64_t{apiset::entry::kSize} * i, sets.back()))
      return m_result;
  }
  return m_result;
}

// The file bytes of the section ".apiset": where they are, and how many.
struct SectionBytes {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
};

ApiSetLoadResult NotPe(const std::string& what) {
  return Lacking(ApiSetLoadResult::NotPe, "", "not a PE image: " + what);
}

bool ReadAt(CByteStream& file, std::uint64_t at, unsigned char* out, std::size_t size) {
  if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return file.SeekTo(static_cast<std::int64_t>(at)) && file.Read(out, size) == size;
}

// The section table of a PE image: where it starts and how many headers it has.
ApiSetLoadResult FindSectionTable(CByteStream& file, std::uint64_t& at, std::uint16_t& count) {
  unsigned char dos[pe::kDosHeaderSize];
  if (!ReadAt(file, 0, dos, sizeof dos) ||
      std::memcmp(dos, pe::kDosMagic, sizeof pe::kDosMagic) != 0)
    return NotPe("no DOS header with \"MZ\" at its start");
  const std::uint64_t peAt = ReadLE32(dos + pe::kNewHeaderPointer);
  unsigned char signature[sizeof pe::kSignature];
  if (!ReadAt(file, peAt, signature, sizeof signature) ||
      std::memcmp(signature, pe::kSignature, sizeof signature) != 0)
    return NotPe("no \"PE\\0\\0\" signature at byte " + NumberWords(peAt) +
                 ", where its DOS header points (at byte " + NumberWords(pe::kNewHeaderPointer) +
                 ")");
  const std::uint64_t fileHeaderAt = peAt + sizeof pe::kSignature;
  unsigned char fileHeader[coff::kFileHeaderSize];
  if (!ReadAt(file, fileHeaderAt, fileHeader, sizeof fileHeader))
    return Failure(
        ReadResult::Damaged, "the COFF file header",
        "it is cut short by the end of the file (at byte " + NumberWords(fileHeaderAt) + ")");
  count = ReadLE16(fileHeader + coff::file_header::kSectionCount);
  at = fileHeaderAt + coff::kFileHeaderSize +
       ReadLE16(fileHeader + coff::file_header::kOptionalHeaderSize);
  return {};
}

// The first section named ".apiset", as far as the file holds its data.
ApiSetLoadResult FindApiSetSection(CByteStream& file, SectionBytes& section) {
  std::uint64_t tableAt = 0;
  std::uint16_t count = 0;
  ApiSetLoadResult result = FindSectionTable(file, tableAt, count);
  if (!result.Ok()) return result;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t at = tableAt + std::uint64_t{coff::kSectionHeaderSize} * i;
    unsigned char header[coff::kSectionHeaderSize];
    if (!ReadAt(file, at, header, sizeof header))
      return Failure(ReadResult::Damaged, "section header " + NumberWords(i),
                     "it is cut short by the end of the file (at byte " + NumberWords(at) + ")");
    char name[coff::kShortNameChars + 1] = {};
    std::memcpy(name, header, coff::kShortNameChars);
    if (apiset::kSectionName != name) continue;
    const std::uint32_t raw = ReadLE32(header + coff::section_header::kDataSize);
    const std::uint32_t virtualSize = ReadLE32(header + pe::section_header::kVirtualSize);
    section.at = ReadLE32(header + coff::section_header::kDataOffset);
    // Past its virtual size a section's file data is padding.
    section.size = virtualSize != 0 ? std::min(raw, virtualSize) : raw;
    if (!file.SeekTo(0) || !file.HasBytes(section.at + section.size))
      return Failure(ReadResult::Damaged, "section .apiset",
                     "its " + BytesWords(section.size) + " at byte " + NumberWords(section.at) +
                         " run past the end of the file (at byte " +
                         NumberWords(at + coff::section_header::kDataSize) + ")");
    return {};
  }
  return Lacking(ApiSetLoadResult::NoSchema, "", "no section .apiset");
}

}  // namespace

void CApiSetSchema::Index() {
  m_byCompared.clear();
  for (std::size_t i = 0; i < m_sets.size(); ++i)
    m_byCompared.emplace_back(Folded(m_sets[i].compared), i);
  // Stable: of two sets compared alike, the first in the schema is found.
  std::stable_sort(m_byCompared.begin(), m_byCompared.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

CApiSetSchema CApiSetSchema::Of(std::vector<ApiSet> sets) {
  CApiSetSchema schema;
  schema.m_sets = std::move(sets);
  schema.Index();
  return schema;
}

ApiSetLoadResult CApiSetSchema::Parse(const unsigned char* bytes, std::size_t size,
                                      std::uint64_t fileAt, CApiSetSchema& schema) {
  schema.m_sets.clear();
  schema.m_byCompared.clear();
  try {
    ApiSetLoadResult result = CNamespaceWalk(bytes, size, fileAt).Run(schema.m_sets);
    if (!result.Ok()) {
      schema.m_sets.clear();
      return result;
    }
    schema.Index();
    return result;
  } catch (const std::bad_alloc&) {
    schema.m_sets.clear();
    schema.m_byCompared.clear();
    return Failure(ReadResult::NoMemory, "the API set namespace", "not enough memory");
  }
}

ApiSetLoadResult CApiSetSchema::Load(CByteStream& file, CApiSetSchema& schema) {
  SectionBytes section;
  ApiSetLoadResult result = FindApiSetSection(file, section);
  if (!result.Ok()) return result;
  // The file holds these bytes: the buffer is no larger than the file.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[section.size + 1]);
  if (!bytes)
    return Failure(ReadResult::NoMemory, "section .apiset",
                   "no memory for its " + BytesWords(section.size));
  if (!ReadAt(file, section.at, bytes.get(), section.size))
    return Failure(ReadResult::Damaged, "section .apiset",
                   "its data could not be read (at byte " + NumberWords(section.at) + ")");
  return Parse(bytes.get(), section.size, section.at, schema);
}

bool CApiSetSchema::IsApiSetName(std::string_view dllName) {
  for (std::string_view prefix : apiset::kPrefixes)
    if (dllName.size() >= prefix.size() && SameNoCase(dllName.substr(0, prefix.size()), prefix))
      return true;
  return false;
}

std::string CApiSetSchema::ComparedPart(std::string_view dllName) {
  const std::size_t dash = dllName.rfind('-');
  return Folded(dash == std::string_view::npos ? dllName : dllName.substr(0, dash));
}

ApiSetResolution CApiSetSchema::Resolve(std::string_view dllName, std::string_view importer) const {
  const std::string wanted = ComparedPart(dllName);
  const auto found = std::lower_bound(m_byCompared.begin(), m_byCompared.end(), wanted,
                                      [](const std::pair<std::string, std::size_t>& entry,
                                         const std::string& key) { return entry.first < key; });
  ApiSetResolution resolution;
  if (found == m_byCompared.end() || found->first != wanted) return resolution;
  const std::vector<ApiSetHost>& hosts = m_sets[found->second].hosts;
  resolution.kind = ApiSetResolution::NoHost;
  const ApiSetHost* chosen = nullptr;
  for (const ApiSetHost& host : hosts) {
    if (host.importer.empty() && !chosen) chosen = &host;
    if (!host.importer.empty() && SameNoCase(host.importer, importer)) {
      chosen = &host;
      break;
    }
  }
  if (!chosen) return resolution;
  if (chosen->host.empty()) return resolution;
  resolution.kind = ApiSetResolution::Host;
  resolution.host = chosen->host;
  return resolution;
}
