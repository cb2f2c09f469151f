// A reader's answer for an image written from named fields, read from a file
// read whole and from one read a block at a time, as quenlark-dump reads
// programs and DLLs: the export reader's tests and the import reader's share it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "byte_stream.h"

enum class Reading { Whole, Blocks };

// What `load(stream, read)` makes of `bytes` in a Read (a test's own struct of
// `lines` and the reader's `result`), the file opened as `reading` says.
template <typename Read, typename Load>
Read LoadImage(const std::string& bytes, Reading reading, Load load) {
  CTempFile file(bytes);
  // 0: no file is read whole, every read goes to the file a block at a time.
  CByteStream stream(reading == Reading::Whole ? CByteStream::kWholeFileLimit : 0);
  Read read;
  if (!stream.Open(file.Path())) {
    ADD_FAILURE() << "cannot open the temporary file";
    return read;
  }
  load(stream, read);
  return read;
}

// Both ways of reading give the same; the whole file's reading is returned.
template <typename Read, typename Load>
Read LoadBothWays(const std::string& bytes, Load load) {
  Read whole = LoadImage<Read>(bytes, Reading::Whole, load);
  Read blocks = LoadImage<Read>(bytes, Reading::Blocks, load);
  EXPECT_EQ(whole.lines, blocks.lines) << "read in blocks";
  EXPECT_EQ(whole.result.outcome, blocks.result.outcome) << "read in blocks";
  EXPECT_EQ(whole.result.error, blocks.result.error) << "read in blocks";
  return whole;
}
