// The buffered stream against the file's own bytes: every read, seek and scan
// delivers what the bytes at its position are and leaves the position where
// those bytes end, on a file read whole and on one read block by block (large
// records read straight to their destination, refills, jumps back and forth,
// the end of the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "byte_stream.h"
#include "load_helpers.h"

namespace {

constexpr std::int64_t kKiB = 1024;
// Where the long run without zero bytes starts, from the middle of the file.
constexpr std::int64_t kRunFromMiddle = 1000;
constexpr std::int64_t kRunLength = 150 * kKiB;

// Bytes from a fixed seed with a zero byte every 293, except in one run of
// 150 KiB past the middle, so that scans for a zero byte stop at known places.
std::string Content(std::int64_t size) {
  std::mt19937 random(11);
  const std::int64_t runStart = size / 2 + kRunFromMiddle;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) {
    const bool inRun = i >= runStart && i < runStart + kRunLength;
    const char byte = static_cast<char>(random() & 0xff);
    bytes[static_cast<std::size_t>(i)] = i % 293 == 0 && !inRun ? '\0' : byte == 0 ? '\x01' : byte;
  }
  return bytes;
}

enum Kind { kRead, kGet, kSeekTo, kSeekBy, kAppendUntilZero, kHold };

struct Step {
  const char* label;
  Kind kind;
  // The byte count, the seek target or distance, the scan's limit, or the
  // bytes held from the position, from the file's size.
  std::function<std::int64_t(std::int64_t size)> value;
};

std::function<std::int64_t(std::int64_t)> Fixed(std::int64_t value) {
  return [value](std::int64_t) { return value; };
}

// Positions are chosen around the edges of a 64 KiB buffer and 4 KiB blocks
// wherever the stream puts them; what is checked is only what the file holds.
const Step kSteps[] = {
    {"the signature", kRead, Fixed(8)},
    {"one byte", kGet, {}},
    {"to just before 64 KiB", kSeekTo, Fixed(64 * kKiB - 30)},
    {"a header across the first refill", kRead, Fixed(60)},
    {"a table of 100 KiB, partly buffered", kRead, Fixed(100 * kKiB)},
    {"the count right after the table", kRead, Fixed(4)},
    {"a table of exactly 64 KiB", kRead, Fixed(64 * kKiB)},
    {"the byte right after it", kGet, {}},
    {"a table of 200 KiB", kRead, Fixed(200 * kKiB)},
    {"a name right after it", kAppendUntilZero, Fixed(500)},
    {"a jump forward, past the buffer", kSeekTo, [](std::int64_t size) { return size / 2 + 3; }},
    {"a member header there", kRead, Fixed(60)},
    {"a name there", kAppendUntilZero, Fixed(500)},
    {"to the run without zero bytes", kSeekTo,
     [](std::int64_t size) { return size / 2 + kRunFromMiddle; }},
    {"a name that fills its field", kAppendUntilZero, Fixed(500)},
    {"the rest of the run, across refills", kAppendUntilZero, Fixed(1 << 30)},
    {"back inside the run", kSeekBy, Fixed(-100 * kKiB)},
    {"part of the run, from the middle of a block", kAppendUntilZero, Fixed(20000)},
    {"back before everything buffered", kSeekTo, Fixed(1000)},
    {"bytes there", kRead, Fixed(10)},
    {"a jump near the end", kSeekTo, [](std::int64_t size) { return size - 5000; }},
    {"a record the end cuts short", kRead, Fixed(20000)},
    {"a byte at the end", kGet, {}},
    {"a name at the end", kAppendUntilZero, Fixed(500)},
    {"a large record the end cuts short", kSeekTo, [](std::int64_t size) { return size - 70000; }},
    {"100 KiB asked, 70000 bytes there", kRead, Fixed(100 * kKiB)},
    {"past the end", kSeekTo, [](std::int64_t size) { return size + 100; }},
    {"a header past the end", kRead, Fixed(60)},
    {"a byte past the end", kGet, {}},
    {"a large record past the end", kRead, Fixed(100 * kKiB)},
    {"before the start", kSeekTo, Fixed(-1)},
    {"back by more than the position", kSeekBy, [](std::int64_t size) { return -size - 101; }},
    {"back to 10 bytes before the end", kSeekBy, Fixed(-110)},
    {"the last bytes", kRead, Fixed(10)},
    {"to a range of tables and names", kSeekTo, [](std::int64_t size) { return size / 4 + 5; }},
    {"the range held", kHold, Fixed(100 * kKiB)},
    {"a table inside it", kRead, Fixed(30000)},
    {"back inside it", kSeekBy, Fixed(-20000)},
    {"a name inside it", kAppendUntilZero, Fixed(500)},
    {"a table across its end", kRead, Fixed(80 * kKiB)},
    {"a byte after it", kGet, {}},
    {"back to its start", kSeekTo, [](std::int64_t size) { return size / 4 + 5; }},
    {"a record inside it again", kRead, Fixed(10)},
    {"a range the end cuts short", kSeekTo, [](std::int64_t size) { return size - 3000; }},
    {"held as far as the file goes", kHold, Fixed(100 * kKiB)},
    {"its bytes and no more", kRead, Fixed(5000)},
    {"a range past the end", kSeekTo, [](std::int64_t size) { return size + 7; }},
    {"nothing there to hold", kHold, Fixed(4 * kKiB)},
    {"nothing there to read", kRead, Fixed(10)},
    {"to the start", kSeekTo, Fixed(0)},
    {"the whole file and more in one record", kRead, [](std::int64_t size) { return size + 10; }},
};

// The first position where `got` differs from `want`, for a short failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
  const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (mismatch.first == got.end() && mismatch.second == want.end()) return "";
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(mismatch.first - got.begin());
}

// Runs kSteps on a stream over `content`, checking every step against the bytes;
// with `jumping`, each step's reads start as jumps (JumpNext before it).
void WalkSteps(const std::string& content, bool jumping = false) {
  const CTempFile file(content);
  CByteStream stream;
  ASSERT_TRUE(stream.Open(file.Path()));
  const auto size = static_cast<std::int64_t>(content.size());
  std::int64_t position = 0;  // where the stream must stand
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.label);
    if (jumping) stream.JumpNext();
    const std::int64_t value = step.value ? step.value(size) : 0;
    const std::int64_t available = std::max<std::int64_t>(0, size - position);
    switch (step.kind) {
      case kRead: {
        std::string got(static_cast<std::size_t>(value), '\xee');
        const std::size_t delivered = stream.Read(&got[0], got.size());
        const auto want = static_cast<std::size_t>(std::min(value, available));
        ASSERT_EQ(delivered, want);
        got.resize(delivered);
        EXPECT_EQ(
            FirstDifference(
                got, content.substr(static_cast<std::size_t>(std::min(position, size)), want)),
            "");
        position += static_cast<std::int64_t>(delivered);
        break;
      }
      case kGet:
        EXPECT_EQ(stream.Get(), available > 0 ? static_cast<unsigned char>(content[position]) : -1);
        if (available > 0) ++position;
        break;
      case kSeekTo:
      case kSeekBy: {
        const std::int64_t target = step.kind == kSeekTo ? value : position + value;
        const bool moved = step.kind == kSeekTo ? stream.SeekTo(value) : stream.SeekBy(value);
        EXPECT_EQ(moved, target >= 0);
        if (target >= 0) position = target;
        break;
      }
      case kAppendUntilZero: {
        std::string got;
        const bool ended = stream.AppendUntilZero(got, static_cast<std::size_t>(value));
        std::string want;
        bool zero = false;
        std::int64_t at = position;
        while (static_cast<std::int64_t>(want.size()) < value && at < size) {
          const char byte = content[static_cast<std::size_t>(at++)];
          if (byte == '\0') {
            zero = true;
            break;
          }
          want += byte;
        }
        EXPECT_EQ(ended, zero);
        EXPECT_EQ(FirstDifference(got, want), "");
        position = std::max(position, at);
        break;
      }
      case kHold:
        EXPECT_TRUE(stream.Hold(position, static_cast<std::size_t>(value)));
        break;
    }
    ASSERT_EQ(stream.Position(), position);
    // Exactly the bytes from the position to the end of the file follow it.
    const auto remaining = static_cast<std::uint64_t>(std::max<std::int64_t>(0, size - position));
    if (position <= size) {
      EXPECT_TRUE(stream.HasBytes(remaining));
    }
    EXPECT_FALSE(stream.HasBytes(remaining + 1));
  }
}

TEST(ByteStream, EveryStepGivesTheFilesBytesInAFileReadWhole) {
  WalkSteps(Content(400 * kKiB + 1));
}

TEST(ByteStream, EveryStepGivesTheFilesBytesInAFileReadInBlocks) {
  const std::string content = Content(3 * kStreamReadsWholeUpTo / 2 + 7);
  ASSERT_GT(content.size(), kStreamReadsWholeUpTo);
  WalkSteps(content);
}

// A reader that jumps from the start (the PE readers) gets the same bytes.
TEST(ByteStream, EveryStepGivesTheFilesBytesWhereEachReadStartsAsAJump) {
  WalkSteps(Content(400 * kKiB + 1), true);
  const std::string content = Content(3 * kStreamReadsWholeUpTo / 2 + 7);
  WalkSteps(content, true);
}

}  // namespace
