// libFuzzer target for the API set schema reader: every input is written to a
// file and read with CApiSetSchema::Load from a stream that holds the file
// whole and from one that reads it a block at a time, and its bytes are also
// parsed as a namespace of their own (CApiSetSchema::Parse). What comes out is
// checked: the same sets and result both ways; a result in the reader's one
// shape (its words beginning with its place, damage saying where, a lack only
// beside NotOfFormat); no sets where the schema is not read whole; names that
// take no more than the reader's budget allows (4 times the namespace, in
// UTF-16 bytes: at most 6 times in UTF-8); every set found by its compared part.
// Any breach aborts the run, so libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api_set_schema.h"
#include "byte_stream.h"
#include "input_file.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "api_set_fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

bool SameSets(const std::vector<ApiSet>& a, const std::vector<ApiSet>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].compared != b[i].compared) return false;
    if (a[i].hosts.size() != b[i].hosts.size()) return false;
    for (std::size_t k = 0; k < a[i].hosts.size(); ++k)
      if (a[i].hosts[k].importer != b[i].hosts[k].importer ||
          a[i].hosts[k].host != b[i].hosts[k].host)
        return false;
  }
  return true;
}

ApiSetLoadResult Load(std::int64_t wholeFileLimit, CApiSetSchema& schema) {
  CByteStream stream(wholeFileLimit);
  if (!stream.Open(CFuzzInputFile::Path().c_str()))
    Fail("cannot open the input file", CFuzzInputFile::Path());
  return CApiSetSchema::Load(stream, schema);
}

__attribute__((no_sanitize("coverage"))) void CheckResult(const ApiSetLoadResult& result,
                                                          const CApiSetSchema& schema) {
  if (result.Ok() != result.error.empty()) Fail("an outcome and its words disagree", result.error);
  if (!result.place.empty() && result.error.rfind(result.place + ": ", 0) != 0)
    Fail("words that do not begin with their place", result.place + " / " + result.error);
  if (result.outcome == ReadResult::Damaged && result.error.find(" (at byte ") == std::string::npos)
    Fail("damage that does not say where", result.error);
  if ((result.lack != ApiSetLoadResult::None) != (result.outcome == ReadResult::NotOfFormat))
    Fail("a lack without NotOfFormat, or NotOfFormat without a lack", result.error);
  if (!result.Ok() && !schema.Sets().empty()) Fail("sets of a schema not read whole", result.error);
}

__attribute__((no_sanitize("coverage"))) void CheckSets(const CApiSetSchema& schema,
                                                        std::size_t size) {
  std::uint64_t bytes = 0;
  for (const ApiSet& set : schema.Sets()) {
    bytes += set.name.size();
    for (const ApiSetHost& host : set.hosts) bytes += host.importer.size() + host.host.size();
    // A name is compared up to its last '-': its compared part with a version
    // after it finds a set, whatever the schema's names hold.
    const ApiSetResolution resolution = schema.Resolve(set.compared + "-0", "x.dll");
    if (resolution.kind == ApiSetResolution::Unknown)
      Fail("a set of the schema that does not resolve", set.name);
    if (resolution.kind == ApiSetResolution::Host && resolution.host.empty())
      Fail("a host without a name", set.name);
  }
  if (bytes > 6 * static_cast<std::uint64_t>(size))
    Fail("names past the reader's budget", std::to_string(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!CFuzzInputFile::Create("api-set-fuzz", ".dll"))
    Fail("cannot create the input file", CFuzzInputFile::Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (!CFuzzInputFile::Write(input, size, size))
    Fail("cannot write the input file", CFuzzInputFile::Path());
  CApiSetSchema whole;
  CApiSetSchema blocks;
  const ApiSetLoadResult wholeResult = Load(CByteStream::kWholeFileLimit, whole);
  const ApiSetLoadResult blocksResult = Load(0, blocks);
  if (!SameSets(whole.Sets(), blocks.Sets())) Fail("the sets differ when read in blocks", "");
  if (wholeResult.outcome != blocksResult.outcome || wholeResult.lack != blocksResult.lack ||
      wholeResult.error != blocksResult.error || wholeResult.place != blocksResult.place)
    Fail("the result differs when read in blocks", wholeResult.error + " / " + blocksResult.error);
  CheckResult(wholeResult, whole);
  CheckSets(whole, size);
  // The bytes as a namespace of their own: the walk that a section's bytes get.
  CApiSetSchema parsed;
  const ApiSetLoadResult parsedResult = CApiSetSchema::Parse(input, size, 0, parsed);
  CheckResult(parsedResult, parsed);
  CheckSets(parsed, size);
  return 0;
}
