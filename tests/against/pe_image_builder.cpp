#include "pe_image_builder.h"

#include <algorithm>

namespace {

void Put16(std::string& out, std::size_t at, std::uint16_t value) {
  if (out.size() < at + 2) out.resize(at + 2, '\0');
  out[at] = static_cast<char>(value & 0xff);
  out[at + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::size_t at, std::uint32_t value) {
  if (out.size() < at + 4) out.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void PutBytes(std::string& out, std::size_t at, const std::string& bytes) {
  if (out.size() < at + bytes.size()) out.resize(at + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDirectoryCountPe32 = 92;
constexpr std::size_t kDirectoryCountPe32Plus = 108;
constexpr std::size_t kDataDirectories = 16;

}  // namespace

std::string ExportDirectoryFields::Bytes() const {
  std::string out(40, '\0');
  Put32(out, 12, name);
  Put32(out, 16, ordinalBase);
  Put32(out, 20, addressCount);
  Put32(out, 24, nameCount);
  Put32(out, 28, addressTable);
  Put32(out, 32, nameTable);
  Put32(out, 36, ordinalTable);
  return out;
}

std::string PeImageBuilder::Build() const {
  std::string out;
  PutBytes(out, 0, dosMagic);
  Put32(out, 0x3c, newHeaderAt);
  if (out.size() < 0x40) out.resize(0x40, '\0');
  PutBytes(out, newHeaderAt, signature);
  const std::size_t fileHeader = newHeaderAt + signature.size();
  const bool plus = magic == 0x20b;
  const std::size_t countAt = plus ? kDirectoryCountPe32Plus : kDirectoryCountPe32;
  const std::size_t fullOptional = countAt + 4 + kDataDirectories * 8;
  const std::uint16_t optionalSize =
      optionalHeaderSize ? *optionalHeaderSize : static_cast<std::uint16_t>(fullOptional);
  Put16(out, fileHeader, machine);
  Put16(out, fileHeader + 2,
        sectionCount ? *sectionCount : static_cast<std::uint16_t>(sections.size()));
  Put16(out, fileHeader + 16, optionalSize);
  Put16(out, fileHeader + 18, 0x2022);  // executable, large-address aware, DLL

  // The optional header's fields, then only as much of it as its size says.
  std::string optional(std::max<std::size_t>(fullOptional, optionalSize), '\0');
  Put16(optional, 0, magic);
  Put32(optional, 60, sizeOfHeaders);
  Put32(optional, countAt, directoryCount);
  Put32(optional, countAt + 4, exportRva);
  Put32(optional, countAt + 8, exportSize);
  Put32(optional, countAt + 4 + 1 * 8, importRva);
  Put32(optional, countAt + 8 + 1 * 8, importSize);
  Put32(optional, countAt + 4 + 13 * 8, delayImportRva);
  Put32(optional, countAt + 8 + 13 * 8, delayImportSize);
  if (plus) {
    Put32(optional, 24, static_cast<std::uint32_t>(imageBase));
    Put32(optional, 28, static_cast<std::uint32_t>(imageBase >> 32));
  } else {
    Put32(optional, 28, static_cast<std::uint32_t>(imageBase));
  }
  const std::size_t optionalAt = fileHeader + kFileHeaderSize;
  PutBytes(out, optionalAt, optional.substr(0, optionalSize));

  std::size_t header = optionalAt + optionalSize;
  for (const SectionFields& section : sections) {
    std::string name = section.name.substr(0, 8);
    name.resize(8, '\0');
    PutBytes(out, header, name);
    Put32(out, header + 8, section.virtualSize);
    Put32(out, header + 12, section.virtualAddress);
    Put32(out, header + 16, section.rawSize);
    Put32(out, header + 20, section.rawAt);
    Put32(out, header + 36, section.characteristics);
    header += kSectionHeaderSize;
  }
  if (out.size() < sizeOfHeaders) out.resize(sizeOfHeaders, '\0');
  for (const SectionFields& section : sections) PutBytes(out, section.rawAt, section.data);
  if (directory) PutBytes(out, directoryAt, directory->Bytes());
  if (truncateAt && *truncateAt < out.size()) out.resize(*truncateAt);
  return out;
}

PeImageBuilder ExportingImage(const ExportTables& tables, std::uint16_t machine, std::uint32_t rva,
                              std::uint32_t at) {
  PeImageBuilder image;
  image.machine = machine;
  image.magic = machine == 0x14c ? 0x10b : 0x20b;

  const std::uint32_t count = static_cast<std::uint32_t>(tables.entries.size());
  const std::uint32_t names = static_cast<std::uint32_t>(tables.names.size());
  ExportDirectoryFields directory;
  directory.ordinalBase = tables.ordinalBase;
  directory.addressCount = count;
  directory.nameCount = names;
  std::uint32_t next = rva + 40;
  directory.addressTable = next;
  next += 4 * count;
  directory.nameTable = next;
  next += 4 * names;
  directory.ordinalTable = next;
  next += 2 * names;

  // The texts after the tables, each recorded where it lands.
  std::string texts;
  const auto place = [&](const std::string& text) {
    const std::uint32_t textRva = next + static_cast<std::uint32_t>(texts.size());
    texts += text;
    texts += '\0';
    return textRva;
  };
  directory.name = place(tables.dllName);
  std::string data(next - rva, '\0');
  for (std::uint32_t i = 0; i < names; ++i) {
    Put32(data, directory.nameTable - rva + 4 * i, place(tables.names[i].name));
    Put16(data, directory.ordinalTable - rva + 2 * i, tables.names[i].index);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const ExportEntry& entry = tables.entries[i];
    const std::uint32_t address = entry.forwarder.empty() ? entry.address : place(entry.forwarder);
    Put32(data, directory.addressTable - rva + 4 * i, address);
  }
  data += texts;

  SectionFields section;
  section.name = ".edata";
  section.virtualAddress = rva;
  section.virtualSize = static_cast<std::uint32_t>(data.size());
  section.rawSize = static_cast<std::uint32_t>((data.size() + 0x1ff) & ~std::size_t{0x1ff});
  section.rawAt = at;
  data.resize(section.rawSize, '\0');
  section.data = data;
  image.sections.push_back(section);
  image.exportRva = rva;
  image.exportSize = section.virtualSize;
  image.directory = directory;
  image.directoryAt = at;
  return image;
}
