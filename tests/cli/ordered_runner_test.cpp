// The ordered runner against the plain model of running the jobs one after
// another: on any number of threads, the output is each job's whole and in
// input order, then its messages, and the run ends (no thread left waiting
// for work that was all taken, none stopped for good by the bound on what a
// batch ahead may hold).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/ordered_runner.h"

namespace {

struct Case {
  const char* label;
  int jobs;
  // The bytes job `i` writes, and whether it fails with a message.
  std::size_t (*size)(int i);
  bool (*fails)(int i);
};

std::size_t Tiny(int) {
  return 12;
}
std::size_t Nothing(int) {
  return 0;
}
std::size_t Large(int) {
  return 300 * 1024;  // a batch of them holds more than a batch ahead may
}
std::size_t Mixed(int i) {
  return static_cast<std::size_t>(i) * 7919 % 200000;
}
bool Never(int) {
  return false;
}
bool EverySeventh(int i) {
  return i % 7 == 3;
}

const Case kCases[] = {
    {"no jobs", 0, Tiny, Never},
    {"one job", 1, Tiny, Never},
    {"many tiny jobs, the last taken while other threads wait", 1000, Tiny, Never},
    {"jobs that write nothing", 200, Nothing, Never},
    {"large jobs, batches ahead wait for the one being written", 40, Large, Never},
    {"mixed sizes, some failing with messages", 300, Mixed, EverySeventh},
};

// Job `i`'s bytes: its number on every line, so that a misplaced block shows.
std::string OutputOf(int i, std::size_t size) {
  std::string bytes;
  const std::string line = "job " + std::to_string(i) + "\n";
  while (bytes.size() < size) bytes += line;
  bytes.resize(size);
  return bytes;
}

std::string MessagesOf(int i) {
  return "quenlark-dump: job " + std::to_string(i) + ": failed\n";
}

std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  return bytes;
}

TEST(OrderedRunner, WritesWhatTheJobsOneAfterAnotherWould) {
  for (const Case& c : kCases) {
    std::string expectedOut, expectedErr;
    bool expectedFailed = false;
    for (int i = 0; i < c.jobs; ++i) {
      expectedOut += OutputOf(i, c.size(i));
      if (c.fails(i)) {
        expectedErr += MessagesOf(i);
        expectedFailed = true;
      }
    }
    for (unsigned threads : {1u, 2u, 4u, 15u, 32u}) {
      SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      ASSERT_TRUE(out && err);
      int next = 0;
      const JobSource source = [&](Job& job) {
        if (next == c.jobs) return false;
        const int i = next++;
        job = [i, &c](CBlockOutput& output) {
          // Written in pieces, as the modes write lines, so that a job's
          // output spans blocks.
          const std::string bytes = OutputOf(i, c.size(i));
          for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            output.Pending().append(bytes, at, 1000);
            output.PassOnIfFull();
          }
          JobOutcome outcome;
          outcome.failed = c.fails(i);
          if (outcome.failed) outcome.messages = MessagesOf(i);
          return outcome;
        };
        return true;
      };
      const RunSummary summary = RunInOrder(source, threads, out, err);
      EXPECT_EQ(summary.anyFailed, expectedFailed);
      EXPECT_FALSE(summary.writeFailed);
      EXPECT_TRUE(Contents(out) == expectedOut) << "standard output differs";
      EXPECT_EQ(Contents(err), expectedErr);
      std::fclose(out);
      std::fclose(err);
    }
  }
}

}  // namespace
