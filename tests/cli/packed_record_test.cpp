// The packed record that --diff keeps a library in and --demangle hands
// between threads: every field made again as it was, each name from its own
// bytes, in rows that set each field apart from its default and from the rest.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shared/packed_record.h"

namespace {

struct Row {
  const char* label;
  ImportRecord record;
};

ImportRecord Full() {
  ImportRecord record;
  record.index = 70001;
  record.offset = 0x123456789aULL;  // past 4 GiB
  record.kind = MemberKind::Import;
  record.machine = 0xa641;
  record.type = 2;
  record.nameType = 7;
  record.ordinalOrHint = 0xfffe;
  record.symbol = "?Draw@Widget@@QEAAXH@Z";
  record.dll = "widgets.dll";
  record.exportName = "Draw";
  record.exportNameMissing = true;
  record.namesWhole = false;
  record.format = LibraryFormat::Gnu;
  record.cutShort = true;
  record.problem = "no member defines the head symbol _head_w";
  record.memberName = "w_s00001.o";
  return record;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  rows.push_back({"every field set", Full()});
  rows.push_back({"the defaults", ImportRecord()});
  ImportRecord object;
  object.kind = MemberKind::Object;
  object.index = 3;
  object.offset = 68;
  rows.push_back({"an object member", object});
  ImportRecord symbolOnly = Full();
  symbolOnly.exportName = symbolOnly.problem = symbolOnly.memberName = std::string_view();
  rows.push_back({"names but the symbol empty", symbolOnly});
  ImportRecord memberNameOnly = Full();
  memberNameOnly.symbol = memberNameOnly.exportName = memberNameOnly.problem = std::string_view();
  rows.push_back({"names but the member's empty", memberNameOnly});
  // Each flag apart from the others, so that no two can be swapped unseen.
  ImportRecord flag = ImportRecord();
  flag.exportNameMissing = true;
  rows.push_back({"only the export-as name missing", flag});
  flag = ImportRecord();
  flag.namesWhole = false;
  rows.push_back({"only the names not whole", flag});
  flag = ImportRecord();
  flag.cutShort = true;
  rows.push_back({"only cut short", flag});
  flag = ImportRecord();
  flag.format = LibraryFormat::Gnu;
  rows.push_back({"only the GNU format", flag});
  ImportRecord zeros = Full();
  zeros.symbol = std::string_view("a\0b", 3);  // names are bytes, zeros among them
  rows.push_back({"a name holding a zero byte", zeros});
  return rows;
}

TEST(PackedRecord, MadeAgainAsItWas) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.label);
    const ImportRecord& given = row.record;
    const PackedRecord packed = Pack(given);
    std::string names;
    ForEachName(given, [&](std::string_view name) { names.append(name.data(), name.size()); });
    EXPECT_EQ(names.size(), packed.NamesSize());
    const std::string dll(given.dll);  // the keeper's own copy
    const ImportRecord made = Unpack(packed, names.data(), dll);
    EXPECT_EQ(made.index, given.index);
    EXPECT_EQ(made.offset, given.offset);
    EXPECT_EQ(made.kind, given.kind);
    EXPECT_EQ(made.machine, given.machine);
    EXPECT_EQ(made.type, given.type);
    EXPECT_EQ(made.nameType, given.nameType);
    EXPECT_EQ(made.ordinalOrHint, given.ordinalOrHint);
    EXPECT_EQ(made.symbol, given.symbol);
    EXPECT_EQ(made.dll, given.dll);
    EXPECT_EQ(made.exportName, given.exportName);
    EXPECT_EQ(made.exportNameMissing, given.exportNameMissing);
    EXPECT_EQ(made.namesWhole, given.namesWhole);
    EXPECT_EQ(made.format, given.format);
    EXPECT_EQ(made.cutShort, given.cutShort);
    EXPECT_EQ(made.problem, given.problem);
    EXPECT_EQ(made.memberName, given.memberName);
    // The views point into the keeper's copies, not the record given.
    if (!made.symbol.empty()) {
      EXPECT_EQ(made.symbol.data(), names.data());
    }
    if (!made.dll.empty()) {
      EXPECT_EQ(made.dll.data(), dll.data());
    }
  }
}

}  // namespace
