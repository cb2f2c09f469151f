// The kind rule: which archives go to the GNU reader and which are the
// dialog's to answer. GNU only where the start is what GNU ar writes and no
// second linker member stands there; a damaged library stays the dialog's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "archive_builder.h"
#include "archive_kind.h"
#include "byte_stream.h"
#include "gnu_archive_builder.h"

namespace {

// Where the first member's Size field stands: after "!<arch>\n" and 48 bytes
// of its header.
constexpr std::size_t kFirstSizeField = 8 + 48;

std::string WithField(std::string bytes, std::size_t at, std::string field, std::size_t width) {
  field.resize(width, ' ');
  return bytes.replace(at, width, field);
}

// A Microsoft-format library of two imports, its members named as llvm-lib
// names them.
ArchiveBuilder Microsoft() {
  ArchiveBuilder archive;
  for (const char* name : {"OpenWidget", "CloseWidget"}) {
    ShortImport import;
    import.importName = name;
    ArchiveMember member = ImportMember(import);
    member.header.name = "widgets.dll/";
    archive.members.push_back(member);
  }
  return archive;
}

std::string MicrosoftWith(const std::function<void(ArchiveBuilder&)>& change) {
  ArchiveBuilder archive = Microsoft();
  change(archive);
  return archive.Build();
}

// A GNU import library: a symbol map, long names (its member names are past
// 15 bytes), a tail, a head and two imports.
GnuArchiveBuilder Gnu() {
  return GnuImportLibrary(
      "widgets.dll",
      {NamedImport("OpenWidget", "OpenWidget", 1), NamedImport("CloseWidget", "CloseWidget", 2)},
      "widgets_long_stem");
}

std::string GnuWith(const std::function<void(GnuArchiveBuilder&)>& change) {
  GnuArchiveBuilder archive = Gnu();
  change(archive);
  return archive.Build();
}

// The bytes of a GNU member header.
std::string ArHeader(const std::string& name, std::size_t size) {
  MemberHeaderFields header;
  header.name = name;
  return header.Bytes(size);
}

std::string BigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xff);
  return out;
}

// Where the member after the one whose header is at `at` starts: past its
// data, as its Size field gives it, on an even position.
std::size_t NextHeader(const std::string& bytes, std::size_t at) {
  const std::size_t size = std::stoul(bytes.substr(at + 48, 10));
  return at + 60 + size + size % 2;
}

// A static library as GNU ar writes it: a symbol map of `names` (with `count`
// and the bytes after the last name as given), then one object.
std::string StaticLibrary(std::uint32_t count, const std::string& names) {
  const std::string object = StaticObject(0x8664, "helper").Build();
  const std::size_t mapSize = 4 + 4 * std::size_t{count} + names.size();
  const std::size_t objectAt = 8 + 60 + mapSize + mapSize % 2;
  std::string out = "!<arch>\n" + ArHeader("/", mapSize) + BigEndian(count, 4);
  for (std::uint32_t i = 0; i < count; ++i) out += BigEndian(objectAt, 4);
  out += names;
  if (out.size() % 2 != 0) out += '\n';
  return out + ArHeader("helper.o/", object.size()) + object;
}

// The same with a 64-bit symbol map.
std::string Sym64Library() {
  const std::string object = StaticObject(0x8664, "helper").Build();
  const std::string names = std::string("helper") + '\0';
  const std::size_t mapSize = 8 + 8 + names.size();
  const std::size_t objectAt = 8 + 60 + mapSize + mapSize % 2;
  std::string out =
      "!<arch>\n" + ArHeader("/SYM64/", mapSize) + BigEndian(1, 8) + BigEndian(objectAt, 8) + names;
  if (out.size() % 2 != 0) out += '\n';
  return out + ArHeader("helper.o/", object.size()) + object;
}

ArchiveKind KindOf(const std::string& bytes, std::int64_t wholeFileLimit) {
  CTempFile file(bytes);
  CByteStream stream(wholeFileLimit);
  EXPECT_TRUE(stream.Open(file.Path()));
  const ArchiveKind kind = DetectArchiveKind(stream);
  EXPECT_EQ(stream.Position(), 0);
  return kind;
}

const char* Name(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Microsoft:
      return "Microsoft";
    case ArchiveKind::Gnu:
      return "Gnu";
    case ArchiveKind::Damaged:
      return "Damaged";
    case ArchiveKind::NotArchive:
      return "NotArchive";
    case ArchiveKind::PeImage:
      return "PeImage";
  }
  return "?";
}

TEST(ArchiveKind, GnuOnlyOnPositiveEvidence) {
  const ArchiveLayout ms = Microsoft().Layout();
  const std::string gnu = Gnu().Build();
  const std::size_t longNames = NextHeader(gnu, 8);  // the "//" header
  const std::size_t afterLongNames = NextHeader(gnu, longNames);
  const std::string helper = std::string("helper") + '\0';
  const std::string object = StaticObject(0x8664, "helper").Build();
  const struct {
    const char* label;
    std::string bytes;
    ArchiveKind kind;
  } rows[] = {
      // A second linker member, by name or by the tables the dialog's walk reads.
      {"a sound Microsoft-format library", Microsoft().Build(), ArchiveKind::Microsoft},
      {"first Size \" \\t+12\", read as 12 by the dialog's walk",
       MicrosoftWith([](ArchiveBuilder& a) {
         a.firstHeader.size = " \t+12";
         a.firstData = std::string(12, '\0');
       }),
       ArchiveKind::Microsoft},
      {"second member named \"//\", its tables whole",
       MicrosoftWith([](ArchiveBuilder& a) { a.secondHeader.name = "//"; }),
       ArchiveKind::Microsoft},
      {"second member named as an object, its tables whole",
       MicrosoftWith([](ArchiveBuilder& a) { a.secondHeader.name = "x.o/"; }),
       ArchiveKind::Microsoft},
      {"second member's header cut after its name",
       Microsoft().Build().substr(0, ms.secondHeader + 20), ArchiveKind::Microsoft},
      {"first linker member's count damaged, second named \"/\"",
       MicrosoftWith([](ArchiveBuilder& a) { a.firstData = std::string("\xff\xff\xff\xff", 4); }),
       ArchiveKind::Microsoft},
      {"shorter than the signature", "!<ar", ArchiveKind::Microsoft},

      // What GNU ar writes.
      {"GNU import library: map, long names, objects", gnu, ArchiveKind::Gnu},
      {"the signature alone", "!<arch>\n", ArchiveKind::Gnu},
      {"static library: a map of no symbols, an object", StaticLibrary(0, ""), ArchiveKind::Gnu},
      {"static library: a map of one symbol", StaticLibrary(1, helper), ArchiveKind::Gnu},
      {"map padded with a zero byte", StaticLibrary(1, helper + '\0'), ArchiveKind::Gnu},
      {"no symbol map: one object", GnuWith([](GnuArchiveBuilder& a) {
         a.symbolMap = false;
         a.members.resize(1);
         a.members[0].name = "short.o";
       }),
       ArchiveKind::Gnu},
      {"no symbol map: long names, then members",
       GnuWith([](GnuArchiveBuilder& a) { a.symbolMap = false; }), ArchiveKind::Gnu},
      {"a 64-bit symbol map", Sym64Library(), ArchiveKind::Gnu},

      // Neither: damaged before the kind shows.
      {"GNU library cut inside its symbol map", gnu.substr(0, 100), ArchiveKind::Damaged},
      {"GNU library cut after its symbol map", gnu.substr(0, longNames), ArchiveKind::Damaged},
      {"GNU library cut inside its long names", gnu.substr(0, longNames + 70),
       ArchiveKind::Damaged},
      {"map's Size moved onto the member after the long names",
       WithField(gnu, kFirstSizeField, std::to_string(afterLongNames - 68), 10),
       ArchiveKind::Damaged},
      // A fuzz finding: digits, blanks, then a stray byte, which ar refuses.
      {"map's Size right but for a stray byte after its blanks",
       WithField(gnu, kFirstSizeField + 9, "`", 1), ArchiveKind::Damaged},
      {"map with a byte past its last name", StaticLibrary(1, helper + 'x'), ArchiveKind::Damaged},
      {"map with fewer names than its count", StaticLibrary(2, helper), ArchiveKind::Damaged},
      {"Microsoft library whose first Size lands on a member's header",
       MicrosoftWith(
           [&ms](ArchiveBuilder& a) { a.firstHeader.size = std::to_string(ms.members[0] - 68); }),
       ArchiveKind::Damaged},
      {"second member named \"//\" and its member count damaged",
       MicrosoftWith([](ArchiveBuilder& a) {
         a.secondHeader.name = "//";
         a.memberCount = 0x40000000;
       }),
       ArchiveKind::Damaged},
      {"second member named as an object, the file cut inside its tables",
       MicrosoftWith([&ms](ArchiveBuilder& a) {
         a.secondHeader.name = "x.o/";
         a.truncateAt = ms.offsets + 6;
       }),
       ArchiveKind::Damaged},
      {"first member named \"/5\", no long names before it",
       "!<arch>\n" + ArHeader("/5", object.size()) + object + ArHeader("b.o/", object.size()) +
           object,
       ArchiveKind::Damaged},
      {"no symbol map: an object, then a header not as ar writes it",
       "!<arch>\n" + ArHeader("a.o/", object.size()) + object +
           ArHeader("b.o/", object.size()).replace(58, 2, "xx") + object,
       ArchiveKind::Damaged},
      {"first header cut short", Microsoft().Build().substr(0, 30), ArchiveKind::Damaged},
      {"first Size negative", MicrosoftWith([](ArchiveBuilder& a) { a.firstHeader.size = "-999"; }),
       ArchiveKind::Damaged},

      {"no signature", "This is no library at all.\n", ArchiveKind::NotArchive},

      // An image's "MZ" goes to the import reader, which says whether a PE
      // signature follows; nothing else does.
      {"MZ alone", "MZ", ArchiveKind::PeImage},
      {"a DOS header and a PE signature",
       "MZ" + std::string(0x3a, '\0') + std::string("\x40\0\0\0PE\0\0", 8), ArchiveKind::PeImage},
      {"MZ and no PE signature", "MZ" + std::string(200, 'x'), ArchiveKind::PeImage},
      {"lower-case mz", "mz" + std::string(200, 'x'), ArchiveKind::NotArchive},
      {"M alone: shorter than the signature", "M", ArchiveKind::Microsoft},
      {"MZ after the archive signature", "!<arch>\nMZ", ArchiveKind::Damaged},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Read whole, and in blocks as large files are.
    EXPECT_STREQ(Name(KindOf(row.bytes, CByteStream::kWholeFileLimit)), Name(row.kind));
    EXPECT_STREQ(Name(KindOf(row.bytes, 0)), Name(row.kind));
  }
}

}  // namespace
