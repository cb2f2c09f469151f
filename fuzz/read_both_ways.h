// The input file read twice by a reader, from a stream that holds the file
// whole and from one that reads it a block at a time, as quenlark-dump reads
// programs and DLLs: the export reader's and the import reader's targets
// share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "input_file.h"

// What `read(stream, records)` (a reader's Load into a sink that keeps its
// records) gives for the input file, from a stream of `wholeFileLimit`.
template <typename Result, typename Kept, typename Read, typename Fail>
Result ReadInput(std::int64_t wholeFileLimit, Read read, std::vector<Kept>& records, Fail fail) {
  CByteStream stream(wholeFileLimit);
  if (!stream.Open(CFuzzInputFile::Path().c_str()))
    fail("cannot open the input file", CFuzzInputFile::Path());
  return read(stream, records);
}

// Both readings, which must agree in their records, outcome and words (else
// `fail`); the whole file's is returned, its records in `records`.
template <typename Result, typename Kept, typename Read, typename Fail>
Result ReadInputBothWays(Read read, std::vector<Kept>& records, Fail fail) {
  std::vector<Kept> blocks;
  const Result whole = ReadInput<Result>(CByteStream::kWholeFileLimit, read, records, fail);
  const Result inBlocks = ReadInput<Result>(0, read, blocks, fail);
  if (!(records == blocks)) fail("the records differ when read in blocks", "");
  if (whole.outcome != inBlocks.outcome || whole.error != inBlocks.error)
    fail("the outcome differs when read in blocks", whole.error + " / " + inBlocks.error);
  return whole;
}
