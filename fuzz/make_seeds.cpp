// Writes the fuzzer's structure-aware seeds: small sound archives built from
// named fields (every tag, the name-field limits, pads, shared and odd offsets),
// one archive per failure kind, and small cuts of real libraries that keep their
// first members byte for byte.
//   quenlark-fuzz-seeds OUTDIR [REAL.lib...]
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

std::string g_outDir;
int g_written = 0;

void Write(const std::string& name, const std::string& bytes) {
  std::ofstream out(g_outDir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "quenlark-fuzz-seeds: cannot write %s\n", name.c_str());
    return;
  }
  ++g_written;
}

ArchiveBuilder WithImports(std::initializer_list<ShortImport> imports) {
  ArchiveBuilder archive;
  for (const ShortImport& import : imports) archive.members.push_back(ImportMember(import));
  return archive;
}

ShortImport Import(unsigned type, unsigned nameType, std::uint16_t hint, std::string name,
                   std::string dll = "widgets.dll") {
  ShortImport import;
  import.type = type;
  import.nameType = nameType;
  import.ordinalOrHint = hint;
  import.importName = std::move(name);
  import.dllName = std::move(dll);
  return import;
}

void SoundArchives() {
  std::vector<ShortImport> tags;
  // All 32 pairs of a 2-bit type and a 3-bit name type, with a hint that tells them apart: type 2
  // with name type 5 gives 0x2227 and the name Fn25.
  for (unsigned type = 0; type < 4; ++type) {
    for (unsigned nameType = 0; nameType < 8; ++nameType) {
      tags.push_back(Import(type, nameType, static_cast<std::uint16_t>(type * 0x1111 + nameType),
                            "Fn" + std::to_string(type) + std::to_string(nameType)));
    }
  }
  ArchiveBuilder allTags;
  for (const ShortImport& import : tags) allTags.members.push_back(ImportMember(import));
  Write("sound-all-tags", allTags.Build());

  Write("sound-one", WithImports({Import(0, 1, 0x1a, "OpenWidget")}).Build());
  Write("sound-empty", ArchiveBuilder{}.Build());

  // The names stand around the 500-byte limit of a name field: just below it, exactly at it, and
  // past it for a symbol (600) and a DLL (520).
  ArchiveBuilder names = WithImports({
      Import(0, 1, 1, std::string(499, 'a')),
      Import(1, 2, 2, std::string(500, 'b')),
      Import(2, 3, 3, std::string(600, 'c')),
      Import(0, 0, 0xffff, "", ""),
      Import(0, 1, 4, "Ctl\x01\x7f\xff", std::string(520, 'd')),
  });
  Write("sound-name-limits", names.Build());

  ArchiveBuilder oddFirst = WithImports({Import(0, 1, 5, "Odd")});
  // Seven bytes of data end at 68 + 7 = 75, an odd position that a reader has to round up to 76.
  oddFirst.firstData = std::string(7, '\0');
  oddFirst.symbolIndices = {1, 2, 3};
  // The explicit length, 10 + 1 + 3 + 1 = 15, keeps both zero bytes; without it the string would
  // end after OpenWidget.
  oddFirst.secondTail = std::string("OpenWidget\0Odd\0", 15);
  Write("sound-odd-first-member", oddFirst.Build());

  // Offsets are set to their final number first, so the layout holds.
  ArchiveBuilder shared = WithImports({Import(0, 1, 6, "Shared"), Import(1, 1, 7, "Other")});
  shared.members.push_back(ObjectMember(std::string(40, '\x4c')));
  shared.offsets = std::vector<std::uint32_t>(4);
  const ArchiveLayout layout = shared.Layout();
  // Four entries for three members, out of file order; the last points one byte into the first
  // member's header, so two entries overlap there.
  shared.offsets = std::vector<std::uint32_t>{static_cast<std::uint32_t>(layout.members[1]),
                                              static_cast<std::uint32_t>(layout.members[0]),
                                              static_cast<std::uint32_t>(layout.members[2]),
                                              static_cast<std::uint32_t>(layout.members[0] + 1)};
  Write("sound-shared-offsets", shared.Build());

  ArchiveBuilder unended = WithImports({Import(0, 1, 8, "NoEnd")});
  // The DLL name gets no ending zero. The member data is 20 + 6 + 5 = 31 bytes, an odd size, so
  // padding is turned off as well to keep a byte from following the name.
  unended.members[0] = ImportMember([] {
    ShortImport import = Import(0, 1, 8, "NoEnd", "nodll");
    import.dllNameEnds = false;
    return import;
  }());
  unended.padToEven = false;
  Write("sound-name-runs-to-end", unended.Build());

  ArchiveBuilder longRun = WithImports({Import(0, 1, 9, std::string(3000, 'r'))});
  longRun.offsets = std::vector<std::uint32_t>(16);
  const ArchiveLayout runLayout = longRun.Layout();
  // Entry 0 is the real member. Entry 1 starts 100 bytes on, 20 characters into the name, so its
  // headers and names are read from the run of r's, as are those of the later entries.
  for (std::uint32_t i = 0; i < 16; ++i) {
    (*longRun.offsets)[i] = static_cast<std::uint32_t>(runLayout.members[0] + 100 * i);
  }
  Write("sound-members-inside-a-long-name", longRun.Build());

  // Tables past the reader's 64 KiB buffer, for runs with a larger input limit.
  ArchiveBuilder largeTables = WithImports({Import(0, 1, 10, "Large")});
  // 40000 indices of 2 bytes take 80000 bytes and 17000 offsets of 4 bytes take 68000. Both counts
  // must be set before Layout is asked, since the tables stand before the member and move it.
  largeTables.symbolIndices.assign(40000, 1);
  largeTables.offsets = std::vector<std::uint32_t>(17000);
  const std::uint32_t only = static_cast<std::uint32_t>(largeTables.Layout().members[0]);
  largeTables.offsets = std::vector<std::uint32_t>(17000, only);
  Write("sound-large-tables", largeTables.Build());
}

// The numbers in the seed names are the parse errors as CReferenceWalk numbers them. Cuts and
// changes are made to copies of one sound archive, so they do not add up.
void FailureArchives() {
  const ArchiveBuilder sound = WithImports({Import(0, 1, 0x1a, "OpenWidget")});
  const ArchiveLayout layout = sound.Layout();
  auto cut = [&](std::size_t at) {
    ArchiveBuilder archive = sound;
    archive.truncateAt = at;
    return archive.Build();
  };
  // The sound archive with one named thing changed.
  auto changed = [&](const std::function<void(ArchiveBuilder&)>& change) {
    ArchiveBuilder archive = sound;
    change(archive);
    return archive.Build();
  };
  Write("fail-01-short-signature", "!<ar");
  Write("fail-02-signature", "!<arch>\r" + sound.Build().substr(8));
  Write("fail-03-first-header", cut(layout.firstHeader + 30));
  // 68 - 100 is negative, so the position falls before the start of the file.
  Write("fail-04-size-before-start",
        changed([](ArchiveBuilder& a) { a.firstHeader.size = "-100"; }));
  Write("fail-05-size-past-end",
        changed([](ArchiveBuilder& a) { a.firstHeader.size = "9999999999"; }));
  Write("fail-06-member-count", cut(layout.memberCount + 2));
  // At four bytes per offset, 0xffffffff entries need more bytes than 32 bits can count and end as
  // out of memory, while 0x3fffffff need 0xfffffffc, which fits, and fail as a table past the end.
  Write("fail-nomemory-offsets", changed([](ArchiveBuilder& a) { a.memberCount = 0xffffffffu; }));
  Write("fail-07-offsets", changed([](ArchiveBuilder& a) { a.memberCount = 0x3fffffffu; }));
  Write("fail-08-symbol-count", cut(layout.symbolCount + 1));
  // The same boundary for 2-byte indices: 0x80000000 of them need 0x100000000 bytes, one too many,
  // and 0x7fffffff need 0xfffffffe.
  Write("fail-nomemory-indices", changed([](ArchiveBuilder& a) { a.symbolCount = 0x80000000u; }));
  Write("fail-09-indices", changed([](ArchiveBuilder& a) { a.symbolCount = 0x7fffffffu; }));
  Write("fail-10-offset-negative", changed([](ArchiveBuilder& a) {
          // Two entries move the member; its position is taken with them in place.
          a.offsets = std::vector<std::uint32_t>(2);
          const auto first = static_cast<std::uint32_t>(a.Layout().members[0]);
          // The good first entry lets one member be listed before the second, with its top bit
          // set, fails.
          a.offsets = std::vector<std::uint32_t>{first, 0x80000000u};
        }));
  Write("fail-11-offset-past-end",
        changed([](ArchiveBuilder& a) { a.offsets = std::vector<std::uint32_t>{0x7fffffffu}; }));
  Write("fail-12-import-header", cut(layout.MemberData(0) + 10));
}

// The first `keep` members of a real library, byte for byte, in a fresh archive.
void CutOfReal(const std::string& path, std::size_t keep) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Little-endian; the unsigned char casts stop sign extension, and the top byte is widened before
  // its shift to stay clear of an int's sign bit.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8 |
        static_cast<unsigned char>(file[at + 2]) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 3])) << 24);
  };
  // The signature and first header take 8 + 60 = 68 bytes, with the Size field at 8 + 48 = 56. A
  // file that cannot be opened reads as empty and leaves here without a seed.
  if (file.size() < 68 || file.compare(0, 8, "!<arch>\n") != 0) return;
  std::size_t second = 68 + std::stoul(file.substr(56, 10));
  second += second % 2;
  if (second + 64 > file.size()) return;
  const std::uint32_t count = u32(second + 60);
  ArchiveBuilder archive;
  for (std::uint32_t i = 0; i < count && i < keep; ++i) {
    const std::size_t at = u32(second + 64 + 4 * i);
    if (at + 60 > file.size()) return;
    ArchiveMember member;
    member.header.name = file.substr(at, 16);
    const std::size_t size = std::stoul(file.substr(at + 48, 10));
    member.data = file.substr(at + 60, size);
    archive.members.push_back(member);
  }
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
  // name.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  Write("real-" + std::to_string(keep) + "-" + name, archive.Build());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quenlark-fuzz-seeds OUTDIR [REAL.lib...]\n", stderr);
    return 2;
  }
  g_outDir = argv[1];
  SoundArchives();
  FailureArchives();
  for (int i = 2; i < argc; ++i) {
    // stoul throws on a Size field without digits; the library is then reported, any cut still to
    // come from it is skipped, and the next one is tried.
    try {
      CutOfReal(argv[i], 8);
      CutOfReal(argv[i], 40);
    } catch (const std::exception&) {
      std::fprintf(stderr, "quenlark-fuzz-seeds: %s is no library to cut\n", argv[i]);
    }
  }
  std::printf("quenlark-fuzz-seeds: %d seeds in %s\n", g_written, g_outDir.c_str());
  return 0;
}
