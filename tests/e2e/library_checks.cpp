/*
 * Compares what the running program shows with expected lines and records mismatches as GoogleTest
 * failures. Contents are compared after a byte-wise sort of both sides, so order is judged
 * separately, on neighbouring lines with lstrcmpiA. A failed EXPECT lets a check go on, while a
 * failed ASSERT ends only the helper it stands in, not the calling test.
 */
#include "library_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kExit = 1002;

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A line with none of the four tags ranks 4, after all tagged ones.
int TypeRank(const std::string& line) {
  const char* const tags[] = {"[code] ", "[const] ", "[data] ", "[???] "};
  for (int rank = 0; rank < 4; ++rank) {
    if (line.compare(0, strlen(tags[rank]), tags[rank]) == 0) return rank;
  }
  return 4;
}

bool ListOrder(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) < 0;
}

}  // namespace

void ExpectListHolds(HWND list, const std::vector<std::string>& expected) {
  const std::vector<std::string> shown = ReadList(list);
  EXPECT_EQ(Sorted(shown), Sorted(expected));
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_LE(TypeRank(shown[i - 1]), TypeRank(shown[i]))
        << "\"" << shown[i - 1] << "\" stands before \"" << shown[i] << "\"";
    EXPECT_LE(lstrcmpiA(shown[i - 1].c_str(), shown[i].c_str()), 0)
        << "\"" << shown[i - 1] << "\" stands before \"" << shown[i] << "\"";
  }
}

void ExpectListSampleHolds(HWND list, const std::vector<std::string>& expected, int samples) {
  const int count = ListCount(list);
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  // The least and greatest lines below are dereferenced, which needs a non-empty `expected`.
  if (count == 0) return;
  const std::vector<std::string> sorted = Sorted(expected);
  const std::string least = *std::min_element(expected.begin(), expected.end(), ListOrder);
  const std::string greatest = *std::max_element(expected.begin(), expected.end(), ListOrder);
  std::string previous;
  for (int k = 0; k < samples; ++k) {
    // Spreads the samples evenly, both ends included: 101 lines and 5 samples give 0, 25, 50, 75,
    // 100. `samples` must be at least 2, and the product is widened so that it can't overflow an
    // int.
    const int index = static_cast<int>(static_cast<long long>(k) * (count - 1) / (samples - 1));
    const std::string line = ReadListLine(list, index);
    EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), line))
        << "line " << index << " is no line of the library: \"" << line << "\"";
    if (k == 0) {
      // Lines differing only in case tie in this order, so either may come first.
      EXPECT_EQ(lstrcmpiA(line.c_str(), least.c_str()), 0) << line;
    }
    if (k == samples - 1) {
      EXPECT_EQ(lstrcmpiA(line.c_str(), greatest.c_str()), 0) << line;
    }
    if (k > 0) {
      EXPECT_LE(lstrcmpiA(previous.c_str(), line.c_str()), 0)
          << "\"" << previous << "\" stands before \"" << line << "\"";
    }
    previous = line;
  }
}

std::vector<std::string> DumpLines(const std::string& path) {
  DumpOutput dump;
  EXPECT_TRUE(RunDump(path, &dump)) << "quenlark-dump did not run on " << path;
  EXPECT_EQ(dump.exitCode, 0u) << dump.error;
  return dump.lines;
}

void ExpectNoErrorBox(const Quenlark& app) {
  const MessageBoxContent box = ReadErrorBox(app);
  EXPECT_EQ(box.window, nullptr) << "unexpected box: " << box.text;
  // Closes the modal box so that it doesn't block later steps.
  if (box.window) DismissBox(box);
}

void ExpectExitWithZero(Quenlark& app) {
  ClickButton(app.Control(kExit));
  // Starts non-zero, so a code left unset can't pass as success.
  DWORD exitCode = 1234;
  ASSERT_TRUE(app.WaitForExit(&exitCode)) << "still running after Exit";
  EXPECT_EQ(exitCode, 0u);
}
