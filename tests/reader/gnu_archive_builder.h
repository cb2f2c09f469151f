// Writes archives as GNU ar writes them, holding COFF objects written from
// named fields, so that a test of a damaged GNU import library changes exactly
// one named thing of an otherwise sound one.
//
//   GnuArchiveBuilder archive = GnuImportLibrary("widgets.dll", {LongImport("OpenWidget")});
//   archive.members[2].object->sections[0].relocations[0].symbol = 99;  // one field changed
//   CTempFile file(archive.Build());
//
// An object, in order: the 20-byte file header | section headers | each
// section's data, then its relocations | the symbol table | the string table.
// The archive: "!<arch>\n" | "/" symbol map | "//" long names | the members,
// each on an even position (a '\n' pads).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CoffRelocation {
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::uint16_t type = 3;  // IMAGE_REL_AMD64_ADDR32NB (7 is i386's DIR32NB)
};

struct CoffSection {
  std::string name;  // up to 8 bytes inline, longer through the string table
  std::string data;
  std::vector<CoffRelocation> relocations;
  std::uint32_t characteristics = 0xc0300040;
  // Unset: where the builder puts them, and their true sizes.
  std::optional<std::uint32_t> dataSize;
  std::optional<std::uint32_t> dataOffset;
  std::optional<std::uint16_t> relocationCount;
  std::optional<std::uint32_t> relocationOffset;
};

struct CoffSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::int16_t section = 0;       // 1-based; 0 undefined
  std::uint8_t storageClass = 2;  // external; 3 static
  std::uint16_t type = 0;
  std::uint8_t auxiliaries = 0;  // that many zero records follow
};

struct CoffObjectBuilder {
  std::uint16_t machine = 0x8664;
  std::vector<CoffSection> sections;
  std::vector<CoffSymbol> symbols;
  std::optional<std::uint16_t> sectionCount;  // unset: sections.size()
  std::optional<std::uint32_t> symbolCount;   // unset: the records written
  std::optional<std::uint32_t> symbolTableOffset;
  std::optional<std::uint32_t> stringTableSize;
  std::string optionalHeader;  // bytes between the file header and the section table

  std::string Build() const;
  // The external symbols it defines, as a symbol map lists them.
  std::vector<std::string> Defined() const;
};

struct GnuMember {
  std::string name;  // without the '/' GNU ar ends short names with
  std::optional<CoffObjectBuilder> object;
  std::string data;                    // the member's bytes where there is no object
  std::optional<std::string> size;     // the size field as written; unset: the data's
  std::optional<std::string> rawName;  // the 16-byte name field as written

  std::string Bytes() const { return object ? object->Build() : data; }
};

struct GnuMapEntry {
  std::string symbol;
  std::uint32_t member = 0;             // index into members
  std::optional<std::uint32_t> offset;  // a position written as given instead
};

struct GnuArchiveBuilder {
  std::vector<GnuMember> members;
  bool symbolMap = true;
  // Unset: every external symbol each object defines, in member order.
  std::optional<std::vector<GnuMapEntry>> mapEntries;
  std::optional<std::uint32_t> mapCount;  // written as given
  std::optional<std::size_t> truncateAt;

  std::string Build() const;
  // Each member's header position, as Build() lays them out.
  std::vector<std::size_t> Offsets() const;

 private:
  std::string BuildWith(std::vector<std::size_t>& offsets) const;
};

// The long import form as binutils dlltool writes it for x86-64 (i386 with
// machine 0x14c: 4-byte slots), tied by the symbols named here.
struct LongImportFields {
  std::uint16_t machine = 0x8664;
  std::string symbol = "OpenWidget";  // the __imp_ symbol without "__imp_"
  std::string importName = "OpenWidget";
  std::uint16_t hint = 0;
  bool byOrdinal = false;
  std::uint16_t ordinal = 0;
  bool code = true;  // a thunk in .text and its symbol
  std::string headSymbol = "_head_widgets";
};

// An import by name: its symbol, the name in .idata$6 and the hint.
LongImportFields NamedImport(const std::string& symbol, const std::string& importName,
                             std::uint16_t hint, std::uint16_t machine = 0x8664);

CoffObjectBuilder LongImport(const LongImportFields& fields);
CoffObjectBuilder ImportHead(std::uint16_t machine, const std::string& headSymbol,
                             const std::string& dllNameSymbol);
CoffObjectBuilder ImportTail(std::uint16_t machine, const std::string& dllNameSymbol,
                             const std::string& dll);
// A static object defining `symbol` in .text.
CoffObjectBuilder StaticObject(std::uint16_t machine, const std::string& symbol);

// A library of one DLL in dlltool's order: tail, head, then the imports.
GnuArchiveBuilder GnuImportLibrary(const std::string& dll, std::vector<LongImportFields> imports,
                                   const std::string& stem = "widgets");
// The members of another DLL's tail, head and imports, added to a library.
void AddDll(GnuArchiveBuilder& archive, const std::string& dll,
            std::vector<LongImportFields> imports, const std::string& stem);
