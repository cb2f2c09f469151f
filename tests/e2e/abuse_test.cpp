// One quenlark.exe under abuse: counts and offsets that claim gigabytes, and
// large libraries, one after the other in the same process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "library_checks.h"

namespace {

constexpr int kList = 1003;

// Generous: the program needs well under 100 MiB here. The bound catches a
// runaway, not a slow leak; the printed figures show the course of the run.
constexpr SIZE_T kMemoryBound = 200u << 20;
// Lists longer than this are checked by count and sample: reading a line back
// from another process costs a round trip through the wineserver.
constexpr size_t kReadWholeUpTo = 200;
constexpr int kSamples = 101;

const char kNoMemory[] = "Unable to allocate memory";

std::string ParseError(int number) {
  return "Problem with parsing the lib file (" + std::to_string(number) + ")";
}

struct AbuseRow {
  const char* label;
  const char* file;
  std::string message;  // empty when the library loads
};

double MiB(SIZE_T bytes) {
  return bytes / (1024.0 * 1024.0);
}

// Opens `row`'s library in the running program and checks what the user sees
// against what quenlark-dump says of the same file.
void OpenAndCompare(Quenlark& app, const ReferenceDialog& reference, const AbuseRow& row) {
  DumpOutput dump;
  ASSERT_TRUE(RunDump(Fixture(row.file), &dump)) << "quenlark-dump did not end";
  ASSERT_EQ(dump.message, row.message) << "the fixture reads in another way";
  ASSERT_EQ(dump.exitCode, row.message.empty() ? 0u : 1u);

  ASSERT_TRUE(OpenLibrary(app, Fixture(row.file)))
      << (app.Running() ? "no answer\n" + app.DescribeWindows() : "quenlark ended");
  if (row.message.empty()) {
    ExpectNoErrorBox(app);
  } else {
    MessageBoxContent box;
    ASSERT_TRUE(WaitUntil("the error box",
                          [&] {
                            box = ReadErrorBox(app);
                            return box.window != nullptr && !box.text.empty();
                          }))
        << "no error box\n"
        << app.DescribeWindows();
    EXPECT_EQ(box.text, dump.message);
    ASSERT_TRUE(DismissBox(box));
  }
  ASSERT_TRUE(app.Running()) << "quenlark ended";
  ASSERT_TRUE(app.Responds());
  if (dump.lines.size() <= kReadWholeUpTo) {
    ExpectListHolds(app.Control(kList), dump.lines);
  } else {
    ExpectListSampleHolds(app.Control(kList), dump.lines, kSamples);
  }
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), reference.ExtentFor(dump.lines));
}

// The damaged libraries, one per failure, are opened once, by OpenLib's failure
// test, which reads their boxes closely; here come the hostile and large ones.
TEST(Abuse, OneProgramReadsEveryHostileAndLargeLibraryInTurn) {
  const AbuseRow rows[] = {
      {"100,000 offsets scattered over 1 MiB", "scattered-1mib.lib", ""},
      // A failure right after a long list: the list is emptied first.
      {"member count 2^32 - 1", "hostile-member-count-ffffffff.lib", kNoMemory},
      {"member count 2^30: a table of 4 GiB", "hostile-member-count-40000000.lib", kNoMemory},
      {"member count 2^30 - 1, one offset", "hostile-member-count-3fffffff.lib", ParseError(7)},
      {"member count 2^31 over a table of 2^20", "hostile-member-count-80000000-table-of-1m.lib",
       kNoMemory},
      {"symbol count 2^32 - 1", "hostile-symbol-count-ffffffff.lib", kNoMemory},
      {"symbol count 2^31", "hostile-symbol-count-80000000.lib", kNoMemory},
      {"symbol count 2^31 - 1", "hostile-symbol-count-7fffffff.lib", ParseError(9)},
      {"100,000 offsets of 2^32 - 1", "hostile-offsets-ffffffff.lib", ParseError(10)},
      {"100,000 offsets of 2^31", "hostile-offsets-80000000.lib", ParseError(10)},
      {"100,000 offsets of 2^31 - 1", "hostile-offsets-7fffffff.lib", ParseError(11)},
      {"first member size 9999999999", "hostile-size-9999999999.lib", ParseError(5)},
      {"first member size 2^31 - 1", "hostile-size-2147483647.lib", ParseError(5)},
      {"20,000 members pointing into one name of 512 KiB", "long-run.lib", ""},
      // And right after the long lines.
      {"first member size -999999999", "hostile-size-minus-999999999.lib", ParseError(4)},
  };
  Quenlark app;
  ASSERT_TRUE(app.Start());
  ReferenceDialog reference;
  Quenlark::Memory memory;
  ASSERT_TRUE(app.ReadMemory(&memory));
  // Figures for the record; only the memory bound is checked.
  std::printf("%-50s %8s %12s %9s\n", "quenlark.exe after", "seconds", "working MiB", "peak MiB");
  std::printf("%-50s %8s %12.1f %9.1f\n", "start", "", MiB(memory.workingSet),
              MiB(memory.peakWorkingSet));
  for (const AbuseRow& row : rows) {
    SCOPED_TRACE(row.label);
    const DWORD start = GetTickCount();
    OpenAndCompare(app, reference, row);
    if (HasFatalFailure()) return;
    const double seconds = (GetTickCount() - start) / 1000.0;
    ASSERT_TRUE(app.ReadMemory(&memory));
    std::printf("%-50s %8.1f %12.1f %9.1f\n", row.label, seconds, MiB(memory.workingSet),
                MiB(memory.peakWorkingSet));
    std::fflush(stdout);
    EXPECT_LT(memory.peakWorkingSet, kMemoryBound);
  }

  // Afterwards a sound library loads as it would in a fresh program.
  ASSERT_TRUE(OpenLibrary(app, Fixture("widgets.lib"))) << app.DescribeWindows();
  ExpectNoErrorBox(app);
  const std::vector<std::string> expected = DumpLines(Fixture("widgets.lib"));
  ASSERT_FALSE(expected.empty());
  ExpectListHolds(app.Control(kList), expected);
  EXPECT_EQ(HorizontalExtent(app.Control(kList)), reference.ExtentFor(expected));
  ExpectExitWithZero(app);
}

}  // namespace
