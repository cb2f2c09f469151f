// Libraries larger than the fuzzer's inputs, loaded and compared line by line
// with the fuzzer's reference walk: tables read past the 64 KiB buffer, names
// that straddle a refill, jumps all over a large file. The fuzzer covers the
// small shapes; these rows cover what only a large file reaches, so each is
// larger than the reader's stream reads whole and is read block by block.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_lib_reader.h"
#include "load_helpers.h"
#include "reference_walk.h"

namespace {

// The length is drawn first, from 0 to `longest` inclusive, so empty names occur too. One 32-bit
// draw then supplies four characters, lowest byte first: a 6-byte name costs one draw for its
// length and two for its bytes, at i = 0 and i = 4. A zero byte becomes 1, because it would end
// the name early.
std::string RandomName(std::mt19937& random, std::size_t longest) {
  std::string name(random() % (longest + 1), '\0');
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < name.size(); ++i, bits >>= 8) {
    if (i % 4 == 0) bits = static_cast<std::uint32_t>(random());
    name[i] = static_cast<char>((bits & 0xff) == 0 ? 1 : bits & 0xff);  // no zero byte inside
  }
  return name;
}

// Each field is drawn in a statement of its own, which fixes the order of the draws. As arguments
// of a single call they could be evaluated in any order, and a seed would no longer stand for one
// library.
ShortImport RandomImport(std::mt19937& random, std::size_t longest) {
  ShortImport import;
  import.ordinalOrHint = static_cast<std::uint16_t>(random());
  import.type = random() % 4;
  import.nameType = random() % 8;
  import.importName = RandomName(random, longest);
  import.dllName = RandomName(random, longest);
  return import;
}

ArchiveBuilder RandomImports(std::mt19937& random, std::size_t count, std::size_t longest) {
  ArchiveBuilder archive;
  for (std::size_t i = 0; i < count; ++i) {
    archive.members.push_back(ImportMember(RandomImport(random, longest)));
  }
  return archive;
}

// Sets the offsets to `count` values that `pick` chooses from the final layout.
void SetOffsets(ArchiveBuilder& archive, std::size_t count,
                const std::function<std::uint32_t(const ArchiveLayout&, std::size_t)>& pick) {
  // The table gets its full length before the layout is asked for, because its size moves the
  // members behind it. Filling in the values afterwards changes no position, so what `pick` saw
  // still holds in the built file.
  archive.offsets = std::vector<std::uint32_t>(count);
  const ArchiveLayout layout = archive.Layout();
  for (std::size_t i = 0; i < count; ++i) (*archive.offsets)[i] = pick(layout, i);
}

// `bytes` takes the generator from the test, so a row's library depends on nothing but the seed it
// is given.
struct Row {
  const char* label;
  std::function<std::string(std::mt19937&)> bytes;
};

const Row kRows[] = {
    // Listed last member first: a symbol count read from inside the offset table
    // (the position left wrong after it) claims more than the file holds.
    {"40000 members: the offset table is read past the buffer, most of it straight",
     [](std::mt19937& random) {
       // 40000 offsets of 4 bytes make a table of 160000 bytes, more than twice the 64 KiB buffer.
       ArchiveBuilder archive = RandomImports(random, 40000, 40);
       SetOffsets(archive, 40000, [](const ArchiveLayout& layout, std::size_t i) {
         return static_cast<std::uint32_t>(layout.members[layout.members.size() - 1 - i]);
       });
       return archive.Build();
     }},
    {"names of 0 to 1200 bytes straddle every refill",
     [](std::mt19937& random) { return RandomImports(random, 1000, 1200).Build(); }},
    {"100000 symbol indices and a string table of 1 MiB before the members",
     [](std::mt19937& random) {
       ArchiveBuilder archive = RandomImports(random, 300, 100);
       archive.symbolIndices.assign(100000, 7);
       archive.secondTail = std::string(1024 * 1024 + 1, 's');
       return archive.Build();
     }},
    {"members in shuffled order over a 1 MiB library",
     [](std::mt19937& random) {
       ArchiveBuilder archive = RandomImports(random, 4000, 300);
       // Members are drawn with replacement: some are pointed at several times and others not at
       // all. The capture is by reference, so these draws carry on from those that made the
       // imports.
       SetOffsets(archive, 4000, [&random](const ArchiveLayout& layout, std::size_t) {
         return static_cast<std::uint32_t>(layout.members[random() % layout.members.size()]);
       });
       return archive.Build();
     }},
    {"offsets anywhere in the file, the last too near its end",
     [](std::mt19937& random) {
       ArchiveBuilder archive = RandomImports(random, 2000, 700);
       // A 60-byte member header and a 20-byte import header need 80 bytes. The random offsets are
       // at most size - 81 and leave room for both; the last, size - 70, has room for the first
       // header but not the second.
       SetOffsets(archive, 12000, [&random](const ArchiveLayout& layout, std::size_t i) {
         return static_cast<std::uint32_t>(i + 1 < 12000 ? random() % (layout.size - 80)
                                                         : layout.size - 70);
       });
       return archive.Build();
     }},
    {"members pointing into 200 KiB names",
     [](std::mt19937& random) {
       ArchiveBuilder archive;
       for (int i = 0; i < 6; ++i) {
         // The short random name is replaced by a run of one letter, 'a' to 'f' by member, so text
         // taken from the wrong member shows in the line.
         ShortImport import = RandomImport(random, 10);
         import.importName = std::string(200000, static_cast<char>('a' + i));
         archive.members.push_back(ImportMember(import));
       }
       SetOffsets(archive, 2000, [&random](const ArchiveLayout& layout, std::size_t) {
         return static_cast<std::uint32_t>(layout.members[0] + random() % (layout.size - 200000));
       });
       return archive.Build();
     }},
    {"the file ends inside a name of a large library",
     [](std::mt19937& random) {
       ArchiveBuilder archive = RandomImports(random, 3000, 600);
       ShortImport last = RandomImport(random, 10);
       last.importName = std::string(300, 'z');
       archive.members.push_back(ImportMember(last));
       // The layout is taken after the last member is added, so its index is size - 1. The cut
       // keeps 120 of the 300 'z' bytes and drops all that would follow them.
       archive.truncateAt = archive.Layout().ImportName(archive.members.size() - 1) + 120;
       return archive.Build();
     }},
    {"a 200 KiB first linker member of odd size",
     [](std::mt19937& random) {
       ArchiveBuilder archive = RandomImports(random, 4000, 200);
       // Archive members start at even offsets, so after 200001 bytes the reader has to step over
       // one byte of padding to find the next header.
       archive.firstData = std::string(200001, '\x01');
       return archive.Build();
     }},
};

TEST(ReferenceAgreement, LargeLibrariesGiveTheReferenceLinesAndOutcome) {
  std::uint32_t seed = 1;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    // Every row has a generator of its own, seeded by its position from 1 up, so a change to the
    // draws of one row leaves the libraries of the others as they were.
    std::mt19937 random(seed++);
    const std::string bytes = row.bytes(random);
    ASSERT_GT(bytes.size(), kStreamReadsWholeUpTo) << "small enough to be read whole";
    CTempFile file(bytes);
    CCollectingSink sink;
    const LoadResult result = CImportLibReader::Load(file.Path(), sink);

    const CReferenceWalk reference(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
    LoadResult expected = reference.Preamble();
    std::vector<std::string> lines;
    std::string line;
    // A failed preamble skips the loop, and a failing member ends it with the earlier lines kept.
    // The reader is thus also held to the lines it must deliver before an error.
    for (std::uint32_t i = 0; expected.Ok() && i < reference.MemberCount(); ++i) {
      if (reference.Member(i, line, expected)) lines.push_back(line);
    }
    EXPECT_EQ(result.outcome, expected.outcome);
    EXPECT_EQ(result.parseErrorNumber, expected.parseErrorNumber);
    // This has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(sink.lines.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(sink.lines[i], lines[i]) << "member " << i;
    }
  }
}

}  // namespace
