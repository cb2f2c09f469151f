/*
 * Lays out an API set namespace as bytes and wraps it in a PE image for the schema reader's tests.
 * `Build` sizes the header, entry and value tables first, which fixes where the names begin, then
 * fills the tables while gathering the names in a separate string that it appends at the end. Each
 * offset, length or count set by the caller is written in place of the computed one, but the bytes
 * themselves stay where the layout puts them, so one field can lie while the rest stays sound.
 */
#include "api_set_builder.h"

namespace {

// Writes little-endian over bytes that are already there: `bytes` must reach at least to `at` + 4,
// as nothing grows here.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t Size32(std::size_t size) {
  return static_cast<std::uint32_t>(size);
}

}  // namespace

ApiSetEntryFields ApiSetEntry(std::string name, std::vector<ApiSetValueFields> values) {
  ApiSetEntryFields entry;
  entry.name = std::move(name);
  entry.values = std::move(values);
  return entry;
}

ApiSetValueFields ApiSetValue(std::string importer, std::string host) {
  ApiSetValueFields value;
  value.importer = std::move(importer);
  value.host = std::move(host);
  return value;
}

// Putting a zero after each byte gives valid UTF-16LE for ASCII alone; other text would need real
// conversion.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string ApiSetSchemaFields::Build() const {
  const std::size_t headerSize = 28, entrySize = 24, valueSize = 20;
  std::size_t valuesAt = headerSize + entrySize * entries.size();
  std::size_t valueTotal = 0;
  for (const ApiSetEntryFields& entry : entries) valueTotal += entry.values.size();
  std::string names;
  const std::size_t namesAt = valuesAt + valueSize * valueTotal;
  std::string bytes(namesAt, '\0');
  // The offset is taken before the text is appended, so it is where this name will start once
  // `names` follows the tables. The length is in bytes, two per character.
  auto addName = [&](const std::string& text, std::uint32_t& at, std::uint32_t& length) {
    at = Size32(namesAt + names.size());
    length = Size32(2 * text.size());
    names += Utf16(text);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ApiSetEntryFields& entry = entries[i];
    const std::size_t at = headerSize + entrySize * i;
    std::uint32_t nameAt = 0, nameLength = 0;
    addName(entry.name, nameAt, nameLength);
    const std::size_t dash = entry.name.rfind('-');
    // For "api-ms-win-a-l1-1-0" the last '-' is at index 17, so the hashed length is 34 of the
    // name's 38 bytes. A name without '-' counts whole.
    const std::uint32_t hashed = Size32(2 * (dash == std::string::npos ? entry.name.size() : dash));
    Put32(bytes, at + 4, entry.nameOffset.value_or(nameAt));
    Put32(bytes, at + 8, entry.nameLength.value_or(nameLength));
    Put32(bytes, at + 12, entry.hashedLength.value_or(hashed));
    // `valuesAt` now stands at this entry's first value; the loop below moves it on by 20 for each
    // value written, whatever `valueCount` claims.
    Put32(bytes, at + 16, entry.valueOffset.value_or(Size32(valuesAt)));
    Put32(bytes, at + 20, entry.valueCount.value_or(Size32(entry.values.size())));
    for (const ApiSetValueFields& value : entry.values) {
      std::uint32_t importerAt = 0, importerLength = 0, hostAt = 0, hostLength = 0;
      addName(value.importer, importerAt, importerLength);
      addName(value.host, hostAt, hostLength);
      Put32(bytes, valuesAt + 4, value.nameOffset.value_or(importerAt));
      Put32(bytes, valuesAt + 8, value.nameLength.value_or(importerLength));
      Put32(bytes, valuesAt + 12, value.valueOffset.value_or(hostAt));
      Put32(bytes, valuesAt + 16, value.valueLength.value_or(hostLength));
      valuesAt += valueSize;
    }
  }
  bytes += names;
  bytes += extraNameBytes;
  Put32(bytes, 0, version);
  // Taken after the names and the extra bytes are appended, so that the default size covers them.
  Put32(bytes, 4, size.value_or(Size32(bytes.size())));
  Put32(bytes, 12, count.value_or(Size32(entries.size())));
  Put32(bytes, 16, entryOffset.value_or(Size32(headerSize)));
  Put32(bytes, 20, 0);  // no hash array: resolving by names does not need one
  Put32(bytes, 24, 31);
  return bytes;
}

PeImageBuilder ApiSetSchemaImage(const std::string& namespaceBytes) {
  PeImageBuilder image;
  SectionFields text;
  text.name = ".text";
  text.virtualAddress = 0x1000;
  text.virtualSize = text.rawSize = 0x10;
  text.rawAt = 0x400;
  text.data = std::string(0x10, '\xcc');
  SectionFields apiset;
  apiset.name = ".apiset";
  apiset.virtualAddress = 0x2000;
  apiset.virtualSize = static_cast<std::uint32_t>(namespaceBytes.size());
  // The raw size is rounded up to a multiple of 0x200 while the virtual size stays exact: 254
  // bytes take 512 in the file, the rest zeros.
  apiset.rawSize = static_cast<std::uint32_t>((namespaceBytes.size() + 0x1ff) & ~0x1ffu);
  apiset.rawAt = 0x600;
  apiset.data = namespaceBytes;
  apiset.data.resize(apiset.rawSize, '\0');
  // The tests change the schema's section as `sections[1]`, so the order matters.
  image.sections = {text, apiset};
  return image;
}
