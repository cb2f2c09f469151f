// The reader's side of quenlark-dump: members handed over as records, the words
// for machines, kinds and loader names, and libraries read from pipes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "import_lib_reader.h"
#include "import_line.h"
#include "import_record.h"
#include "output/record_fields.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A pipe whose writing end a thread fills with `bytes`, a small piece at a time,
// then closes; Read() is its reading end as a C stream.
class CPipeFeed {
 public:
  // The thread captures `this` and reads m_bytes until the destructor joins it, so the object has
  // to stay in place. Everything the thread uses is set up before it starts.
  explicit CPipeFeed(std::string bytes) : m_bytes(std::move(bytes)) {
    int ends[2];
#ifdef _WIN32
    const bool made = _pipe(ends, 4096, _O_BINARY) == 0;
#else
    const bool made = pipe(ends) == 0;
#endif
    EXPECT_TRUE(made);
    m_read = fdopen(ends[0], "rb");
    // Copied out of `ends` and captured by value, because the thread goes on running after the
    // constructor has returned and the array is gone.
    const int writeEnd = ends[1];
    m_writer = std::thread([this, writeEnd] {
      std::FILE* out = fdopen(writeEnd, "wb");
      for (std::size_t at = 0; at < m_bytes.size(); at += 1000)
        std::fwrite(m_bytes.data() + at, 1, std::min<std::size_t>(1000, m_bytes.size() - at), out);
      // Flushes what stdio still buffers and closes the writing end. Without the close neither the
      // reader under test nor the destructor's loop would ever see the end of the pipe.
      std::fclose(out);
    });
  }
  ~CPipeFeed() {
    // Whatever the reader left unread is drained, so the writer can finish.
    while (std::fgetc(m_read) != EOF) {
    }
    // Joined before the reading end is closed: on POSIX a write to a pipe with no reader raises
    // SIGPIPE, and a std::thread destroyed while joinable ends the process.
    m_writer.join();
    std::fclose(m_read);
  }
  // The feed keeps ownership and closes the stream in its destructor, so users have to be done
  // with it by then.
  std::FILE* Read() {
    return m_read;
  }

 private:
  std::string m_bytes;
  std::FILE* m_read = nullptr;
  std::thread m_writer;
};

class CLines : public ImportLineSink {
 public:
  void OnImportLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Owns copies of a record's names, since ImportRecord holds views that need not outlive the
// callback. The offset is checked against the archive's layout, so the expected rows leave it out
// and it stays 0.
struct Record {
  std::uint32_t index;
  std::string symbol, dll, exportName, line;
  std::uint32_t offset = 0;
};

class CRecords : public ImportRecordSink {
 public:
  // The line is formatted inside the callback, while the record's views still hold.
  void OnImportRecord(const ImportRecord& record) override {
    std::string line;
    FormatImportLine(record, line);
    records.push_back(Record{record.index, std::string(record.symbol), std::string(record.dll),
                             std::string(record.exportName), line,
                             static_cast<std::uint32_t>(record.offset)});
  }
  std::vector<Record> records;
};

// Name type 1 is the one printed as [name]. Fields not set keep ShortImport's defaults, among them
// the DLL name, widgets.dll in the expected lines.
ShortImport Import(const std::string& name, unsigned nameType = 1) {
  ShortImport import;
  import.importName = name;
  import.nameType = nameType;
  return import;
}

// Many imports with names long enough to cross the stream's 64 KiB blocks.
ArchiveBuilder ManyImports(int count) {
  ArchiveBuilder archive;
  // Lengths run from 100 to 399 and the letter changes with each import, so a line out of place
  // differs from its neighbours: import 301 is 101 times 'p'.
  for (int i = 0; i < count; ++i)
    archive.members.push_back(ImportMember(Import(std::string(100 + i % 300, 'a' + i % 26))));
  return archive;
}

// Member offsets written as given: the table is sized first, as its size moves the members.
void SetOffsets(ArchiveBuilder& archive, const std::vector<std::size_t>& members,
                std::uint32_t extra = 0) {
  // An `extra` of 0 means none. Any other value gets one more slot at the end, which the loop over
  // `members` leaves alone.
  const std::size_t count = members.size() + (extra ? 1 : 0);
  // Zeros only hold the places, so that Layout() counts the table at its final size; offsets taken
  // before this could be off by the difference in table size.
  archive.offsets = std::vector<std::uint32_t>(count, 0);
  const ArchiveLayout layout = archive.Layout();
  for (std::size_t i = 0; i < members.size(); ++i)
    (*archive.offsets)[i] = static_cast<std::uint32_t>(layout.members[members[i]]);
  if (extra) archive.offsets->back() = extra;
}

TEST(PipedLibrary, ReadsAsTheSameFile) {
  ArchiveBuilder backwards = ManyImports(3000);
  std::vector<std::size_t> reversed;
  // The test comes before the decrement, so the body sees 2999 down to 0 and the unsigned index
  // never wraps inside it.
  for (std::size_t i = 3000; i-- > 0;) reversed.push_back(i);
  // The first entry points at the last member, so on a pipe nearly every step goes back to bytes
  // that have already gone by.
  SetOffsets(backwards, reversed);
  ArchiveBuilder far = ManyImports(3);
  // Two entries: a sound one for member 0, then one almost 2 GiB into a tiny file. The row
  // therefore expects one line and then Damaged.
  SetOffsets(far, {0}, 0x7ffffff0u);
  ArchiveBuilder cutTable = ManyImports(3);
  // Six bytes is no whole number of 4-byte entries. The row expects no line at all, so nothing is
  // reported from a table that cannot be read in full.
  cutTable.truncateAt = cutTable.Layout().offsets + 6;
  ArchiveBuilder huge = ManyImports(2);
  // 0x40000000 entries of 4 bytes make 2^32, which wraps to 0 in 32 bits; a size computed that way
  // would pass for an empty table instead of giving NoMemory.
  huge.memberCount = 0x40000000;  // a 4 GiB table

  // `failure` is the expected outcome, Complete included, and `lines` counts what reaches the
  // sink, even when the read then fails.
  const struct {
    const char* label;
    std::string bytes;
    ReadResult::Outcome failure;
    std::size_t lines;
  } rows[] = {
      {"sound, 750 KiB, member table pointing backwards", backwards.Build(), ReadResult::Complete,
       3000},
      {"over 1 MiB", ManyImports(6000).Build(), ReadResult::Complete, 6000},
      {"a member far past the end", far.Build(), ReadResult::Damaged, 1},
      {"member table cut short", cutTable.Build(), ReadResult::Damaged, 0},
      {"a table of 4 GiB", huge.Build(), ReadResult::NoMemory, 0},
      {"empty", "", ReadResult::Damaged, 0},
      {"no archive", "This is no library at all.\n", ReadResult::Damaged, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    CTempFile file(row.bytes);
    CLines fromFile;
    const LoadResult fileResult = CImportLibReader::Load(file.Path(), fromFile);

    CPipeFeed feed(row.bytes);
    // Declared after the feed, so it is destroyed first, while the C stream it is attached to is
    // still open.
    CByteStream stream;
    ASSERT_TRUE(stream.Attach(feed.Read()));
    CLines fromPipe;
    const LoadResult pipeResult = CImportLibReader::Load(stream, fromPipe);
    // The file's result is held to the row and the pipe's result to the file's, so a mismatch
    // shows whether parsing or piping went astray.
    EXPECT_EQ(fileResult.outcome, row.failure);
    EXPECT_EQ(fromFile.lines.size(), row.lines);
    EXPECT_EQ(pipeResult.outcome, fileResult.outcome);
    EXPECT_EQ(pipeResult.parseErrorNumber, fileResult.parseErrorNumber);
    EXPECT_EQ(fromPipe.lines, fromFile.lines);
  }
}

TEST(PipedLibrary, EveryPositionCanBeVisitedAgain) {
  std::string bytes;
  // i * 7 alone repeats every 256 bytes, and a read from the wrong block would look right. The i /
  // 251 term shifts the pattern: a byte 64 KiB further on differs by 5 or 6, modulo 256.
  for (int i = 0; i < 300 * 1024; ++i) bytes += static_cast<char>((i * 7 + i / 251) & 0xff);
  // The pattern gives 220 at this position and 150 to 213 in the ten bytes before it, so this is
  // the first zero a read from 199990 meets.
  bytes[200000] = '\0';
  CPipeFeed feed(bytes);
  CByteStream stream;
  ASSERT_TRUE(stream.Attach(feed.Read()));

  char some[16];
  ASSERT_EQ(stream.Read(some, 10), 10u);
  EXPECT_EQ(std::string(some, 10), bytes.substr(0, 10));
  ASSERT_TRUE(stream.SeekTo(250000));  // ahead, past what has arrived
  // Get() returns the byte as 0 to 255 and keeps -1 for the end; without the cast, bytes from 0x80
  // up would compare as negative where char is signed.
  EXPECT_EQ(stream.Get(), static_cast<unsigned char>(bytes[250000]));
  ASSERT_TRUE(stream.SeekTo(3));  // back to the start
  ASSERT_EQ(stream.Read(some, 16), 16u);
  EXPECT_EQ(std::string(some, 16), bytes.substr(3, 16));
  ASSERT_TRUE(stream.SeekTo(199990));
  std::string name;
  EXPECT_TRUE(stream.AppendUntilZero(name, 500));
  EXPECT_EQ(name, bytes.substr(199990, 10));
  // Ten bytes of name plus the zero, which is consumed but not appended: 199990 + 10 + 1.
  EXPECT_EQ(stream.Position(), 200001);
  // HasBytes() counts from the current position: 307200 - 200001 = 107199 bytes are left, and one
  // more is too many.
  EXPECT_TRUE(stream.HasBytes(bytes.size() - 200001));
  EXPECT_FALSE(stream.HasBytes(bytes.size() - 200001 + 1));
  ASSERT_TRUE(stream.SeekTo(static_cast<std::int64_t>(bytes.size()) - 1));
  EXPECT_EQ(stream.Get(), static_cast<unsigned char>(bytes.back()));
  EXPECT_EQ(stream.Get(), -1);
  // Reaching the end is not to be mistaken for a failure to keep the bytes already read.
  EXPECT_FALSE(stream.OutOfMemory());
}

TEST(ListedMembers, WhereTheyAreAndTheirNames) {
  ArchiveBuilder archive;
  archive.members.push_back(ImportMember(Import("OpenWidget")));
  ShortImport exportAs = Import("#Foo", coff::kNameExportAs);
  exportAs.dllName = "widgets.dll";
  // The zero is added as a counted string, because a literal "\0Foo" converted from a char pointer
  // would end at once.
  exportAs.dllName += std::string(1, '\0') + "Foo";  // the export-as name after the DLL name
  archive.members.push_back(ImportMember(exportAs));
  ShortImport longDll = Import("#Long", coff::kNameExportAs);
  longDll.dllName = std::string(520, 'd') + std::string(1, '\0') + "Long";
  archive.members.push_back(ImportMember(longDll));
  // Export-as as an object's tags: no name is read after its DLL field.
  ShortImport object = Import("Obj", coff::kNameExportAs);
  // Only 0 followed by 0xffff can mark a short import, so this member is listed as an object
  // although its name type says export-as.
  object.sig2 = 0;
  object.dllName = std::string("x.dll") + '\0' + "NotRead";
  archive.members.push_back(ImportMember(object));
  // The file ends right after the DLL name: an empty export-as name, no failure.
  ShortImport last = Import("#End", coff::kNameExportAs);
  last.dllNameEnds = false;
  archive.members.push_back(ImportMember(last));
  // Records follow this table, not the order in the file. Member 1 is listed twice and must come
  // out twice, with indexes 0 and 5 but the same offset.
  const std::vector<std::size_t> members = {1, 0, 2, 3, 4, 1};
  SetOffsets(archive, members);
  const ArchiveLayout layout = archive.Layout();
  // Set after SetOffsets, since the size of the member table is part of the layout that the cut is
  // measured from.
  archive.truncateAt = archive.Layout().size - 1;  // "widgets.dll" without its pad

  CTempFile file(archive.Build());
  CByteStream stream;
  ASSERT_TRUE(stream.Open(file.Path()));
  CRecords sink;
  ASSERT_TRUE(CImportLibReader::Load(stream, sink).Ok());
  const std::string d500(500, 'd');
  // The record carries the whole DLL name; the line shows its first 500 bytes.
  const std::string d520(520, 'd');
  const Record expected[] = {
      {0, "#Foo", "widgets.dll", "Foo", "[code] [???] [0] #Foo (widgets.dll)"},
      {1, "OpenWidget", "widgets.dll", "", "[code] [name] [0] OpenWidget (widgets.dll)"},
      {2, "#Long", d520, "Long", "[code] [???] [0] #Long (" + d500 + ")"},
      {3, "Obj", "x.dll", "", "[code] [???] [0] Obj (x.dll)"},
      {4, "#End", "widgets.dl", "", "[code] [???] [0] #End (widgets.dl)"},
      {5, "#Foo", "widgets.dll", "Foo", "[code] [???] [0] #Foo (widgets.dll)"},
  };
  // Stops the test on a wrong count, as the loop below indexes six records.
  ASSERT_EQ(sink.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Record& got = sink.records[i];
    EXPECT_EQ(got.index, expected[i].index);
    EXPECT_EQ(got.offset, layout.members[members[i]]);
    EXPECT_EQ(got.symbol, expected[i].symbol);
    EXPECT_EQ(got.dll, expected[i].dll);
    EXPECT_EQ(got.exportName, expected[i].exportName);
    EXPECT_EQ(got.line, expected[i].line);
  }
}

// Names past the 500 bytes a line shows: whole in the records, cut in the
// line, and cut (not whole) where the file or the bound ends them first.
TEST(ListedMembers, WholeNames) {
  const std::string n500(500, 'n'), n628 = "?" + std::string(627, 'c');
  // One byte over the bound, the shortest name that can no longer be whole. Its row expects the
  // 500 bytes of a line, not a name cut at the bound.
  const std::string big(kMaxWholeNameChars + 1, 'b');
  // `wantWhole` speaks for the names together: one cut name makes it false. A name of exactly 500
  // bytes still counts as whole.
  const struct {
    const char* label;
    std::string symbol, dll, exportAs;
    bool endsInFile;  // the DLL name's zero byte is in the file
    NameReading reading;
    std::string wantSymbol, wantDll, wantExport;
    bool wantWhole;
  } kCases[] = {
      {"exactly 500 bytes", n500, "w.dll", "", true, NameReading::Whole, n500, "w.dll", "", true},
      {"a 628-byte C++ name", n628, "w.dll", "", true, NameReading::Whole, n628, "w.dll", "", true},
      {"a 628-byte name for the line only", n628, "w.dll", "", true, NameReading::Display,
       n628.substr(0, 500), "w.dll", "", false},
      {"a 628-byte DLL name", "f", n628, "", true, NameReading::Whole, "f", n628, "", true},
      {"a 628-byte export-as name", "#f", "w.dll", n628, true, NameReading::Whole, "#f", "w.dll",
       n628, true},
      {"past the bound", big, "w.dll", "", true, NameReading::Whole, big.substr(0, 500), "w.dll",
       "", false},
      {"the file ends in the DLL name", "f", n628, "", false, NameReading::Whole, "f",
       n628.substr(0, 500), "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveBuilder archive;
    ShortImport import = Import(c.symbol, c.exportAs.empty() ? coff::kName : coff::kNameExportAs);
    import.dllName = c.dll;
    if (!c.exportAs.empty()) import.dllName += std::string(1, '\0') + c.exportAs;
    import.dllNameEnds = c.endsInFile;
    archive.members.push_back(ImportMember(import));
    SetOffsets(archive, {0});
    // Losing the last byte of the file leaves well over 500 bytes of the 628-byte DLL name, so the
    // expected first 500 are still there.
    if (!c.endsInFile) archive.truncateAt = archive.Layout().size - 1;
    CTempFile file(archive.Build());
    CByteStream stream;
    ASSERT_TRUE(stream.Open(file.Path()));
    // Copies the names and the flag during the callback, and counts calls so that a second record
    // cannot overwrite the first unseen.
    struct CSink : ImportRecordSink {
      void OnImportRecord(const ImportRecord& record) override {
        symbol = record.symbol;
        dll = record.dll;
        exportAs = record.exportName;
        whole = record.namesWhole;
        FormatImportLine(record, line);
        ++count;
      }
      std::string symbol, dll, exportAs, line;
      bool whole = false;
      int count = 0;
    } sink;
    ASSERT_TRUE(CImportLibReader::Load(stream, sink, c.reading).Ok());
    ASSERT_EQ(sink.count, 1);
    EXPECT_EQ(sink.symbol, c.wantSymbol);
    EXPECT_EQ(sink.dll, c.wantDll);
    EXPECT_EQ(sink.exportAs, c.wantExport);
    EXPECT_EQ(sink.whole, c.wantWhole);
    const std::string tag = c.exportAs.empty() ? "[code] [name] [0] " : "[code] [???] [0] ";
    // Built from the names given, not those wanted: the line stops at 500 bytes even when the
    // record carries all 628.
    EXPECT_EQ(sink.line, tag + c.symbol.substr(0, 500) + " (" + c.dll.substr(0, 500) + ")");
  }
}

TEST(MemberWords, KindAndMachine) {
  // Only signatures 0 and 0xffff with version 0 make an import. With version 1 the kind is object,
  // yet the machine still comes from Machine. With other signatures Sig1 is the machine, so 0x14c
  // gives i386 and the 0x1234 in Machine is ignored.
  const struct {
    const char* label;
    std::uint16_t sig1, sig2, version, machine;
    MemberKind kind;
    const char* machineName;
  } rows[] = {
      {"short import", 0, 0xffff, 0, 0x8664, MemberKind::Import, "x86-64"},
      {"anonymous object", 0, 0xffff, 1, 0xaa64, MemberKind::Object, "arm64"},
      {"COFF object: machine first", 0x14c, 0x0003, 0, 0x1234, MemberKind::Object, "i386"},
      {"COFF object of no machine", 0, 0x0002, 0, 0x8664, MemberKind::Object, "0x0"},
      {"import signature 0 and 0xfffe", 0, 0xfffe, 0, 0xa641, MemberKind::Object, "0x0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    coff::ImportObjectHeader header;
    header.Sig1 = row.sig1;
    header.Sig2 = row.sig2;
    header.Version = row.version;
    header.Machine = row.machine;
    EXPECT_EQ(header.IsShortImport() ? MemberKind::Import : MemberKind::Object, row.kind);
    EXPECT_EQ(coff::MachineName(header.MachineNumber()), row.machineName);
  }
  // Machines without a word come out as unpadded lowercase hex, as 0x10 does.
  const struct {
    std::uint16_t machine;
    const char* name;
  } names[] = {{0x14c, "i386"},    {0x8664, "x86-64"}, {0xaa64, "arm64"}, {0xa641, "arm64ec"},
               {0xa64e, "arm64x"}, {0x1c4, "arm"},     {0x1c0, "0x1c0"},  {0x10, "0x10"},
               {0xffff, "0xffff"}, {0x200, "0x200"}};
  for (const auto& row : names) EXPECT_EQ(coff::MachineName(row.machine), row.name) << row.machine;
}

TEST(MemberWords, ImportNameByNameType) {
  // Type 2 drops one leading '?', '@' or '_'. Type 3 does that first and then cuts at the next
  // '@': "@Name@8" becomes "Name@8", then "Name". Type 4 takes the export name, even an empty one.
  // Types 0, 5 and 7 give no name.
  const struct {
    unsigned nameType;
    const char* symbol;
    const char* exportName;
    const char* importName;  // null: none
  } rows[] = {
      {0, "ByOrdinal", "", nullptr},
      {1, "_Name@4", "", "_Name@4"},
      {2, "_Name@4", "", "Name@4"},
      {2, "?Name", "", "Name"},
      {2, "@@x", "", "@x"},
      {2, "x_", "", "x_"},
      {2, "", "", ""},
      {3, "_Name@4", "", "Name"},
      {3, "@Name@8", "", "Name"},
      {3, "?f@@YAXXZ", "", "f"},
      {3, "NoAt", "", "NoAt"},
      {3, "_", "", ""},
      {3, "@", "", ""},
      {3, "x@", "", "x"},
      {4, "#Foo", "Foo", "Foo"},
      {4, "#Foo", "", ""},
      {5, "Five", "", nullptr},
      {7, "Seven", "", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.nameType) + " " + row.symbol);
    ImportRecord record;
    record.kind = MemberKind::Import;
    record.nameType = row.nameType;
    record.symbol = row.symbol;
    record.exportName = row.exportName;
    std::string_view got;
    ASSERT_EQ(ImportNameOf(record, got), row.importName != nullptr);
    // A null row has no name to compare, and a string view cannot be made from a null pointer.
    if (row.importName) {
      EXPECT_EQ(got, row.importName);
    }
  }
  // An object member's tags name nothing the loader looks up.
  ImportRecord object;
  object.kind = MemberKind::Object;
  // With this type and symbol an import would yield its name, so only the kind can be what makes
  // the call return false.
  object.nameType = coff::kName;
  object.symbol = "Looks_like_a_name";
  std::string_view none;
  EXPECT_FALSE(ImportNameOf(object, none));
}

TEST(MemberWords, TagNames) {
  // Values with no word are strings too, in hex as the machine is.
  const char* const types[] = {"code", "data", "const", "0x3"};
  // The type is a 2-bit field and the name type below a 3-bit one, so the two loops cover every
  // value a header can hold.
  for (unsigned type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(TypeWord(type), types[type]);
  }
  const char* const nameTypes[] = {"ordinal",  "name", "noprefix", "undecorate",
                                   "exportas", "0x5",  "0x6",      "0x7"};
  for (unsigned nameType = 0; nameType < 8; ++nameType) {
    SCOPED_TRACE(nameType);
    EXPECT_EQ(NameTypeWord(nameType), nameTypes[nameType]);
  }
}

}  // namespace
