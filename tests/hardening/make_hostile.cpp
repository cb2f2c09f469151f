// Writes libraries whose counts, offsets and sizes claim far more than the file
// holds, and libraries shaped to make a careless walk slow, with a manifest
// (name, expected exit status, expected last line on standard error, lines on
// standard output, and for some the most resident memory in KiB) for the
// scripts that run quenlark-dump on them.
//   quenlark-hostile counts|slow OUTDIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "gnu_archive_builder.h"

namespace {

const char kNoMemory[] = "Unable to allocate memory";

std::string ParseError(int number) {
  return "Problem with parsing the lib file (" + std::to_string(number) + ")";
}

class COutput {
 public:
  explicit COutput(const std::string& dir) : m_dir(dir), m_manifest(dir + "/manifest.tsv") {}

  // `peakKib`, where given, is the most resident memory the run may take.
  void Add(const std::string& name, const std::string& bytes, int status,
           const std::string& message, std::size_t lines, std::size_t peakKib = 0) {
    std::ofstream out(m_dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_manifest << name << '\t' << status << '\t' << message << '\t' << lines;
    if (peakKib > 0) m_manifest << '\t' << peakKib;
    m_manifest << '\n';
  }
  bool Ok() const { return static_cast<bool>(m_manifest); }

 private:
  std::string m_dir;
  std::ofstream m_manifest;
};

ArchiveBuilder OneImport() {
  ArchiveBuilder archive;
  ShortImport import;
  import.importName = "OpenWidget";
  archive.members.push_back(ImportMember(import));
  return archive;
}

std::string With(std::function<void(ArchiveBuilder&)> change) {
  ArchiveBuilder archive = OneImport();
  change(archive);
  return archive.Build();
}

// `count` offsets, all `offset`.
std::string AllOffsets(std::uint32_t offset, std::size_t count) {
  return With([&](ArchiveBuilder& a) { a.offsets = std::vector<std::uint32_t>(count, offset); });
}

// `members` members pointing into one run of `run` bytes without a zero byte,
// spread evenly over it, first to last or last to first. Each name fills its
// field and the rest of the run is skipped to reach the DLL name: scanned once
// in all it is quick; scanned again for every member it takes a thousand times
// as long (4 GiB and more for the ones here).
void LongRun(COutput& out, const std::string& name, std::size_t run, std::size_t members,
             bool lastFirst) {
  ArchiveBuilder archive;
  ShortImport import;
  import.importName = std::string(run, 'r');
  import.dllName = "run.dll";
  archive.members.push_back(ImportMember(import));
  archive.offsets = std::vector<std::uint32_t>(members);
  const std::size_t start = archive.Layout().ImportName(0);
  for (std::size_t i = 0; i < members; ++i) {
    const std::size_t k = lastFirst ? members - 1 - i : i;
    (*archive.offsets)[i] = static_cast<std::uint32_t>(start + k * (run - 100) / members);
  }
  out.Add(name, archive.Build(), 0, "", members);
}

// GNU-format libraries whose heads are large: a tie needs a few fields of a
// head, never the head whole, nor every head at once.
constexpr std::size_t kGnuPeakKib = 32 * 1024;

LongImportFields Numbered(std::size_t i) {
  const std::string name = "Function" + std::to_string(i);
  return NamedImport(name, name, static_cast<std::uint16_t>(i));
}

// One head with a `section`-byte .text beside its import descriptor, and
// `imports` imports tied to it.
void HugeHead(COutput& out, std::size_t section, std::size_t imports) {
  std::vector<LongImportFields> fields;
  for (std::size_t i = 0; i < imports; ++i) fields.push_back(Numbered(i));
  GnuArchiveBuilder archive = GnuImportLibrary("widgets.dll", fields);
  CoffSection text;
  text.name = ".text";
  text.data = std::string(section, '\xcc');
  archive.members.at(1).object->sections.push_back(text);  // the head
  out.Add("gnu-huge-head", archive.Build(), 0, "", imports, kGnuPeakKib);
}

// `dlls` heads of `section` bytes each, then their imports in turns, so that
// every head is needed again and again.
void ManyHeads(COutput& out, std::size_t dlls, std::size_t section, std::size_t importsEach) {
  GnuArchiveBuilder archive;
  for (std::size_t d = 0; d < dlls; ++d) {
    AddDll(archive, "dll" + std::to_string(d) + ".dll", {}, "d" + std::to_string(d));
    CoffSection text;
    text.name = ".text";
    text.data = std::string(section, '\xcc');
    archive.members.back().object->sections.push_back(text);  // the head
  }
  for (std::size_t i = 0; i < dlls * importsEach; ++i) {
    LongImportFields fields = Numbered(i);
    fields.headSymbol = "_head_d" + std::to_string(i % dlls);
    archive.members.push_back({"s" + std::to_string(i) + ".o", LongImport(fields), "", {}, {}});
  }
  out.Add("gnu-many-heads", archive.Build(), 0, "", dlls * importsEach, kGnuPeakKib);
}

void Counts(COutput& out) {
  out.Add("member-count-ffffffff", With([](ArchiveBuilder& a) { a.memberCount = 0xffffffffu; }), 1,
          kNoMemory, 0);
  out.Add("member-count-40000000", With([](ArchiveBuilder& a) { a.memberCount = 0x40000000u; }), 1,
          kNoMemory, 0);
  out.Add("member-count-3fffffff", With([](ArchiveBuilder& a) { a.memberCount = 0x3fffffffu; }), 1,
          ParseError(7), 0);
  out.Add("member-count-80000000-table-of-1m", With([](ArchiveBuilder& a) {
            a.offsets = std::vector<std::uint32_t>(1 << 20, 0x44);
            a.memberCount = 0x80000000u;
          }),
          1, kNoMemory, 0);
  out.Add("symbol-count-ffffffff", With([](ArchiveBuilder& a) { a.symbolCount = 0xffffffffu; }), 1,
          kNoMemory, 0);
  out.Add("symbol-count-80000000", With([](ArchiveBuilder& a) { a.symbolCount = 0x80000000u; }), 1,
          kNoMemory, 0);
  out.Add("symbol-count-7fffffff", With([](ArchiveBuilder& a) { a.symbolCount = 0x7fffffffu; }), 1,
          ParseError(9), 0);
  out.Add("offsets-ffffffff", AllOffsets(0xffffffffu, 100000), 1, ParseError(10), 0);
  out.Add("offsets-80000000", AllOffsets(0x80000000u, 100000), 1, ParseError(10), 0);
  out.Add("offsets-7fffffff", AllOffsets(0x7fffffffu, 100000), 1, ParseError(11), 0);
  out.Add("size-9999999999", With([](ArchiveBuilder& a) { a.firstHeader.size = "9999999999"; }), 1,
          ParseError(5), 0);
  out.Add("size-2147483647", With([](ArchiveBuilder& a) { a.firstHeader.size = "2147483647"; }), 1,
          ParseError(5), 0);
  out.Add("size-minus-999999999",
          With([](ArchiveBuilder& a) { a.firstHeader.size = "-999999999"; }), 1, ParseError(4), 0);
  LongRun(out, "long-run-ascending", 8 << 20, 1 << 13, false);
  LongRun(out, "long-run-descending", 8 << 20, 1 << 13, true);
  HugeHead(out, 40 << 20, 10000);
  ManyHeads(out, 48, 1 << 20, 50);
}

// Libraries for timing: each is sound enough to be walked to its end.
void Slow(COutput& out) {
  // Many members pointing into one long run of non-zero bytes: each name fills
  // its field, and the rest of the run must not be scanned again per member.
  {
    constexpr std::size_t kRun = 4 << 20;
    constexpr std::size_t kMembers = 1 << 18;
    ArchiveBuilder archive;
    ShortImport import;
    import.importName = std::string(kRun, 'r');
    archive.members.push_back(ImportMember(import));
    archive.offsets = std::vector<std::uint32_t>(kMembers);
    const std::size_t start = archive.Layout().ImportName(0);
    std::vector<std::uint32_t> ascending(kMembers);
    for (std::size_t i = 0; i < kMembers; ++i) {
      ascending[i] = static_cast<std::uint32_t>(start + i * (kRun - 100) / kMembers);
    }
    archive.offsets = ascending;
    out.Add("long-run-ascending", archive.Build(), 0, "", kMembers);
    std::vector<std::uint32_t> descending(ascending.rbegin(), ascending.rend());
    archive.offsets = descending;
    out.Add("long-run-descending", archive.Build(), 0, "", kMembers);
    std::mt19937 random(5);
    std::shuffle(ascending.begin(), ascending.end(), random);
    archive.offsets = ascending;
    out.Add("long-run-shuffled", archive.Build(), 0, "", kMembers);
  }
  // Offsets scattered over a large file: every member is a jump.
  {
    constexpr std::size_t kImports = 1 << 18;
    constexpr std::size_t kMembers = 1 << 21;
    ArchiveBuilder archive;
    for (std::size_t i = 0; i < kImports; ++i) {
      ShortImport import;
      import.importName = "Function" + std::to_string(i);
      archive.members.push_back(ImportMember(import));
    }
    archive.offsets = std::vector<std::uint32_t>(kMembers);
    const ArchiveLayout layout = archive.Layout();
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> anywhere(layout.members[0], layout.size - 80);
    std::vector<std::uint32_t> scattered(kMembers);
    for (auto& offset : scattered) offset = static_cast<std::uint32_t>(anywhere(random));
    archive.offsets = scattered;
    out.Add("scattered-offsets", archive.Build(), 0, "", kMembers);
    std::vector<std::uint32_t> members(kMembers);
    for (std::size_t i = 0; i < kMembers; ++i) {
      members[i] = static_cast<std::uint32_t>(layout.members[random() % kImports]);
    }
    archive.offsets = members;
    out.Add("scattered-member-starts", archive.Build(), 0, "", kMembers);
  }
  // The widest line for every member, all from one member.
  {
    constexpr std::size_t kMembers = 1 << 20;
    ArchiveBuilder archive;
    ShortImport import;
    import.importName = std::string(499, 'n');
    import.dllName = std::string(600, 'd');
    archive.members.push_back(ImportMember(import));
    archive.offsets = std::vector<std::uint32_t>(kMembers);
    const std::uint32_t at = static_cast<std::uint32_t>(archive.Layout().members[0]);
    archive.offsets = std::vector<std::uint32_t>(kMembers, at);
    out.Add("widest-lines-one-member", archive.Build(), 0, "", kMembers);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "counts") != 0 && std::strcmp(argv[1], "slow") != 0)) {
    std::fputs("usage: quenlark-hostile counts|slow OUTDIR\n", stderr);
    return 2;
  }
  COutput out(argv[2]);
  if (std::strcmp(argv[1], "counts") == 0) {
    Counts(out);
  } else {
    Slow(out);
  }
  return out.Ok() ? 0 : 1;
}
