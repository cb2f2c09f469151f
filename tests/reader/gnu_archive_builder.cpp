/*
 * Turns in-memory descriptions of COFF objects and GNU ar members into bytes, and fills such
 * descriptions with the objects of a GNU import library. The factories return plain data, so a
 * caller can alter a field before anything is serialised; numbers are worked out at build time
 * unless the matching optional is set. The archive builder serialises the members first, derives
 * their header positions from the lengths, and then writes the symbol map, which must state those
 * positions ahead of the members. AddDll ties tail, head and imports together through two symbol
 * names made from one stem.
 */
#include "gnu_archive_builder.h"

#include <stdexcept>

namespace {

void PutLE16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void PutLE32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// High byte first: the GNU symbol map stores its count and positions this way, while COFF fields
// are little-endian.
void PutBE32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void PutField(std::string& out, const std::string& text, std::size_t width) {
  out += text.substr(0, width);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// The widths add up to 58 and the two closing bytes make the 60 that BuildWith counts for a
// header. The size is text, so a caller can pass one that is false or no number.
std::string MemberHeader(const std::string& name, const std::string& size) {
  std::string out;
  PutField(out, name, 16);
  PutField(out, "0", 12);
  PutField(out, "0", 6);
  PutField(out, "0", 6);
  PutField(out, "644", 8);
  PutField(out, size, 10);
  out += "`\n";
  return out;
}

// A name field of 8 bytes: inline, or "/N" / a string-table offset.
std::string NameField(const std::string& name, bool symbol, std::string& strings) {
  std::string field;
  if (name.size() <= 8) {
    field = name;
    field.resize(8, '\0');
    return field;
  }
  // Offsets count from the start of the string table, whose first 4 bytes hold its own size, so
  // the first long name gets 4. Sections and symbols share `strings`.
  const auto offset = static_cast<std::uint32_t>(4 + strings.size());
  strings += name;
  strings += '\0';
  if (symbol) {
    // Four zero bytes mark a symbol name kept in the string table; the offset fills the other
    // four.
    PutLE32(field, 0);
    PutLE32(field, offset);
  } else {
    field = "/" + std::to_string(offset);
    field.resize(8, '\0');
  }
  return field;
}

CoffSection Section(const std::string& name, const std::string& data,
                    std::vector<CoffRelocation> relocations, std::uint32_t characteristics) {
  CoffSection section;
  section.name = name;
  section.data = data;
  section.relocations = std::move(relocations);
  section.characteristics = characteristics;
  return section;
}

std::size_t PointerBytes(std::uint16_t machine) {
  return machine == 0x14c ? 4 : 8;
}

std::uint16_t Addr32Nb(std::uint16_t machine) {
  return machine == 0x14c ? 7 : 3;
}

}  // namespace

// Section table and body grow side by side, since each header states where its data and
// relocations land. An override changes the number written, never the bytes laid out, so one false
// field leaves the rest in place.
std::string CoffObjectBuilder::Build() const {
  std::string strings;
  std::string sectionTable;
  std::string body;
  // 20 bytes of file header and 40 for each section header: five sections without an optional
  // header put the body at 220.
  const std::size_t headerEnd = 20 + optionalHeader.size() + 40 * sections.size();
  for (const CoffSection& section : sections) {
    const std::size_t dataAt = section.data.empty() ? 0 : headerEnd + body.size();
    body += section.data;
    const std::size_t relocationsAt = section.relocations.empty() ? 0 : headerEnd + body.size();
    for (const CoffRelocation& relocation : section.relocations) {
      PutLE32(body, relocation.offset);
      PutLE32(body, relocation.symbol);
      PutLE16(body, relocation.type);
    }
    sectionTable += NameField(section.name, false, strings);
    PutLE32(sectionTable, 0);  // VirtualSize
    PutLE32(sectionTable, 0);  // VirtualAddress
    PutLE32(sectionTable,
            section.dataSize ? *section.dataSize : static_cast<std::uint32_t>(section.data.size()));
    PutLE32(sectionTable,
            section.dataOffset ? *section.dataOffset : static_cast<std::uint32_t>(dataAt));
    PutLE32(sectionTable, section.relocationOffset ? *section.relocationOffset
                                                   : static_cast<std::uint32_t>(relocationsAt));
    PutLE32(sectionTable, 0);  // line numbers
    PutLE16(sectionTable, section.relocationCount
                              ? *section.relocationCount
                              : static_cast<std::uint16_t>(section.relocations.size()));
    PutLE16(sectionTable, 0);
    PutLE32(sectionTable, section.characteristics);
  }
  const std::size_t symbolsAt = headerEnd + body.size();
  std::string symbolTable;
  // Auxiliary records count as symbols: a symbol with two of them adds 3, and shifts the index of
  // the symbols after it.
  std::uint32_t records = 0;
  for (const CoffSymbol& symbol : symbols) {
    symbolTable += NameField(symbol.name, true, strings);
    PutLE32(symbolTable, symbol.value);
    PutLE16(symbolTable, static_cast<std::uint16_t>(symbol.section));
    PutLE16(symbolTable, symbol.type);
    symbolTable += static_cast<char>(symbol.storageClass);
    symbolTable += static_cast<char>(symbol.auxiliaries);
    symbolTable.append(18u * symbol.auxiliaries, '\0');
    records += 1u + symbol.auxiliaries;
  }
  std::string out;
  PutLE16(out, machine);
  PutLE16(out, sectionCount ? *sectionCount : static_cast<std::uint16_t>(sections.size()));
  PutLE32(out, 0);  // TimeDateStamp
  PutLE32(out, symbolTableOffset ? *symbolTableOffset : static_cast<std::uint32_t>(symbolsAt));
  PutLE32(out, symbolCount ? *symbolCount : records);
  PutLE16(out, static_cast<std::uint16_t>(optionalHeader.size()));
  PutLE16(out, 0);
  out += optionalHeader;
  out += sectionTable;
  out += body;
  out += symbolTable;
  // The size includes its own 4 bytes, so a table without names states 4.
  PutLE32(out, stringTableSize ? *stringTableSize : static_cast<std::uint32_t>(4 + strings.size()));
  out += strings;
  return out;
}

std::vector<std::string> CoffObjectBuilder::Defined() const {
  std::vector<std::string> names;
  // Undefined references have section 0 and statics class 3, so neither reaches the symbol map.
  for (const CoffSymbol& symbol : symbols)
    if (symbol.storageClass == 2 && symbol.section > 0) names.push_back(symbol.name);
  return names;
}

// Build() and Offsets() both run this code, so the positions a test expects are those of the file.
// A false size field or a truncation leaves `offsets` unchanged.
std::string GnuArchiveBuilder::BuildWith(std::vector<std::size_t>& offsets) const {
  // Long names first: they decide nothing about positions but the "//" size.
  std::string longNames;
  std::vector<std::string> nameFields;
  for (const GnuMember& member : members) {
    if (member.rawName) {
      nameFields.push_back(*member.rawName);
    } else if (member.name.size() + 1 > 16) {
      // A name of up to 15 bytes fits the field with its '/'; a longer one is replaced by its
      // decimal offset in the table, "/0" for the first.
      nameFields.push_back("/" + std::to_string(longNames.size()));
      longNames += member.name + "/\n";
    } else {
      nameFields.push_back(member.name + "/");
    }
  }
  std::vector<std::string> datas;
  for (const GnuMember& member : members) datas.push_back(member.Bytes());

  std::vector<GnuMapEntry> entries;
  // Given entries replace the derived ones entirely. Derived ones come from objects alone, so a
  // member of raw data adds none.
  if (mapEntries) {
    entries = *mapEntries;
  } else {
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].object)
        for (const std::string& name : members[i].object->Defined())
          entries.push_back({name, static_cast<std::uint32_t>(i), std::nullopt});
  }
  std::string mapNames;
  for (const GnuMapEntry& entry : entries) mapNames += entry.symbol + '\0';
  // Count, one 4-byte position per entry, then the NUL-ended names. No position affects this size,
  // so the positions can be computed before the map is written.
  const std::size_t mapSize = symbolMap ? 4 + 4 * entries.size() + mapNames.size() : 0;

  // Starts past the 8-byte magic. An odd-sized member takes a pad byte that its size field leaves
  // out: a 101-byte map moves what follows by 60 + 102.
  std::size_t position = 8;
  if (symbolMap) position += 60 + mapSize + mapSize % 2;
  if (!longNames.empty()) position += 60 + longNames.size() + longNames.size() % 2;
  offsets.clear();
  for (const std::string& data : datas) {
    offsets.push_back(position);
    position += 60 + data.size() + data.size() % 2;
  }

  std::string out = "!<arch>\n";
  const auto pad = [&out] {
    if (out.size() % 2 != 0) out += '\n';
  };
  if (symbolMap) {
    out += MemberHeader("/", std::to_string(mapSize));
    PutBE32(out, mapCount ? *mapCount : static_cast<std::uint32_t>(entries.size()));
    // An entry with its own offset ignores its member index; one without must name an existing
    // member, or at() throws.
    for (const GnuMapEntry& entry : entries)
      PutBE32(out,
              entry.offset ? *entry.offset : static_cast<std::uint32_t>(offsets.at(entry.member)));
    out += mapNames;
    pad();
  }
  if (!longNames.empty()) {
    out += MemberHeader("//", std::to_string(longNames.size()));
    out += longNames;
    pad();
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The map already states the computed positions, so a mismatch here would mean it points
    // beside the members.
    if (out.size() != offsets[i]) throw std::logic_error("GNU archive layout out of step");
    out += MemberHeader(nameFields[i],
                        members[i].size ? *members[i].size : std::to_string(datas[i].size()));
    out += datas[i];
    pad();
  }
  if (truncateAt && *truncateAt < out.size()) out.resize(*truncateAt);
  return out;
}

std::string GnuArchiveBuilder::Build() const {
  std::vector<std::size_t> offsets;
  return BuildWith(offsets);
}

std::vector<std::size_t> GnuArchiveBuilder::Offsets() const {
  std::vector<std::size_t> offsets;
  BuildWith(offsets);
  return offsets;
}

LongImportFields NamedImport(const std::string& symbol, const std::string& importName,
                             std::uint16_t hint, std::uint16_t machine) {
  LongImportFields fields;
  fields.machine = machine;
  fields.symbol = symbol;
  fields.importName = importName;
  fields.hint = hint;
  return fields;
}

// Relocations name symbols by 0-based index, symbols name sections by 1-based number. Both orders
// are therefore fixed, and an option that drops something leaves a filler behind.
CoffObjectBuilder LongImport(const LongImportFields& fields) {
  const std::size_t slot = PointerBytes(fields.machine);
  const std::uint16_t relocationType = Addr32Nb(fields.machine);
  CoffObjectBuilder object;
  object.machine = fields.machine;
  // Sections: .text 1, .idata$7 2, .idata$5 3, .idata$4 4, .idata$6 5.
  CoffSection text = Section(".text", "", {}, 0x60300020);
  // An indirect jump through the import slot. Its operand starts at 2 and is relocated against
  // __imp_, symbol 6: DIR32 on i386, REL32 on x86-64. The explicit length keeps the literal's
  // NULs.
  if (fields.code) {
    text.data = std::string("\xff\x25\0\0\0\0\x90\x90", 8);
    text.relocations.push_back({2, 6, static_cast<std::uint16_t>(fields.machine == 0x14c ? 6 : 4)});
  }
  std::string entry(slot, '\0');
  std::vector<CoffRelocation> toName;
  // The slot's top bit marks an ordinal, held in the low 16 bits: 0x1234 in 8 bytes is 34 12 00 00
  // 00 00 00 80. By name, the slot stays zero and a relocation supplies the address.
  if (fields.byOrdinal) {
    entry[0] = static_cast<char>(fields.ordinal & 0xff);
    entry[1] = static_cast<char>(fields.ordinal >> 8);
    entry[slot - 1] = static_cast<char>(0x80);
  } else {
    toName.push_back({0, 4, relocationType});  // the .idata$6 section symbol
  }
  object.sections.push_back(text);
  object.sections.push_back(
      Section(".idata$7", std::string(4, '\0'), {{0, 7, relocationType}}, 0xc0300040));
  object.sections.push_back(Section(".idata$5", entry, toName, 0xc0300040));
  object.sections.push_back(Section(".idata$4", entry, toName, 0xc0300040));
  if (!fields.byOrdinal) {
    // Hint, name and NUL, filled to an even length: widget_count takes 2 + 12 + 1 = 15 bytes and
    // gets one more.
    std::string hintName;
    PutLE16(hintName, fields.hint);
    hintName += fields.importName + '\0';
    if (hintName.size() % 2) hintName += '\0';
    object.sections.push_back(Section(".idata$6", hintName, {}, 0xc0200040));
  }
  // Symbols: 0 .text, 1 .idata$7, 2 .idata$5, 3 .idata$4, 4 .idata$6 (or a
  // spare static), 5 the thunk (or a spare static), 6 __imp_, 7 the head.
  object.symbols = {
      {".text", 0, 1, 3},
      {".idata$7", 0, 2, 3},
      {".idata$5", 0, 3, 3},
      {".idata$4", 0, 4, 3},
      {".idata$6", 0, static_cast<std::int16_t>(fields.byOrdinal ? 1 : 5), 3},
  };
  if (fields.code)
    object.symbols.push_back({fields.symbol, 0, 1, 2, 0x20});
  else
    object.symbols.push_back({".data", 0, 1, 3});
  object.symbols.push_back({"__imp_" + fields.symbol, 0, 3, 2});
  object.symbols.push_back({fields.headSymbol, 0, 0, 2});
  return object;
}

// The 20 bytes are one import descriptor, filled by relocations: lookup table at 0, DLL name at
// 12, address table at 16. The DLL-name symbol stays undefined here, for the tail to supply.
CoffObjectBuilder ImportHead(std::uint16_t machine, const std::string& headSymbol,
                             const std::string& dllNameSymbol) {
  const std::uint16_t relocationType = Addr32Nb(machine);
  CoffObjectBuilder object;
  object.machine = machine;
  // Sections: .idata$2 1, .idata$5 2, .idata$4 3.
  object.sections.push_back(Section(
      ".idata$2", std::string(20, '\0'),
      {{0, 2, relocationType}, {12, 4, relocationType}, {16, 1, relocationType}}, 0xc0300040));
  object.sections.push_back(Section(".idata$5", "", {}, 0xc0300040));
  object.sections.push_back(Section(".idata$4", "", {}, 0xc0300040));
  object.symbols = {
      {".idata$2", 0, 1, 3}, {".idata$5", 0, 2, 3},    {".idata$4", 0, 3, 3},
      {headSymbol, 0, 1, 2}, {dllNameSymbol, 0, 0, 2},
  };
  return object;
}

// Closes the DLL's tables with a zero slot in each of .idata$4 and .idata$5, and holds its name,
// NUL-ended and filled to a multiple of 4: widgets.dll takes 12 bytes.
CoffObjectBuilder ImportTail(std::uint16_t machine, const std::string& dllNameSymbol,
                             const std::string& dll) {
  const std::size_t slot = PointerBytes(machine);
  CoffObjectBuilder object;
  object.machine = machine;
  std::string name = dll + '\0';
  while (name.size() % 4) name += '\0';
  object.sections.push_back(Section(".idata$4", std::string(slot, '\0'), {}, 0xc0300040));
  object.sections.push_back(Section(".idata$5", std::string(slot, '\0'), {}, 0xc0300040));
  object.sections.push_back(Section(".idata$7", name, {}, 0xc0300040));
  object.symbols = {{".idata$4", 0, 1, 3},
                    {".idata$5", 0, 2, 3},
                    {".idata$7", 0, 3, 3},
                    {dllNameSymbol, 0, 3, 2}};
  return object;
}

CoffObjectBuilder StaticObject(std::uint16_t machine, const std::string& symbol) {
  CoffObjectBuilder object;
  object.machine = machine;
  object.sections.push_back(Section(".text", std::string("\xc3\x90\x90\x90", 4), {}, 0x60300020));
  object.symbols = {{".text", 0, 1, 3}, {symbol, 0, 1, 2, 0x20}};
  return object;
}

void AddDll(GnuArchiveBuilder& archive, const std::string& dll,
            std::vector<LongImportFields> imports, const std::string& stem) {
  // The first import sets the machine of the tail and head; without imports it is x86-64.
  const std::uint16_t machine = imports.empty() ? 0x8664 : imports.front().machine;
  const std::string head = "_head_" + stem;
  const std::string name = "__" + stem + "_iname";
  archive.members.push_back({stem + "t.o", ImportTail(machine, name, dll), "", {}, {}});
  archive.members.push_back({stem + "h.o", ImportHead(machine, head, name), "", {}, {}});
  for (std::size_t i = 0; i < imports.size(); ++i) {
    LongImportFields fields = imports[i];
    // Replaces the head symbol the caller set. A second DLL in the same archive needs another
    // stem, or both heads define one symbol.
    fields.headSymbol = head;
    archive.members.push_back(
        {stem + "s" + std::to_string(i) + ".o", LongImport(fields), "", {}, {}});
  }
}

GnuArchiveBuilder GnuImportLibrary(const std::string& dll, std::vector<LongImportFields> imports,
                                   const std::string& stem) {
  GnuArchiveBuilder archive;
  AddDll(archive, dll, std::move(imports), stem);
  return archive;
}
