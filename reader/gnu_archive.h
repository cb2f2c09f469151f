// The reader of import libraries in the archives GNU ar writes: mingw-w64's
// and Wine's ".a" and ".dll.a", from binutils dlltool, winebuild and GNU ld
// --out-implib (the long import form: a head, a tail and one object per
// import, tied by relocations), and LLVM's short import members in such an
// archive. It hands over the same records as the Microsoft-format walk, one
// per import in archive order; heads, tails and other objects give none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import_record.h"
#include "read_result.h"

class CByteStream;

struct GnuReadOptions {
  // When not empty, a member read whole (one of up to 64 KiB) is decoded only
  // if its bytes hold one of these: an import whose name or symbol is one of
  // them always does, so a search by name passes the rest by undecoded.
  std::vector<std::string> memberMustHold;
  // Whole names, or only as much as the display lines show.
  NameReading names = NameReading::Whole;
};

// The shared shape, and the imports handed over with a problem. For Damaged
// and NoMemory the words say where and what, e.g. "member 3 at byte 1234
// (x.o): relocation 0 of section .idata$7 names symbol 99 of 12 (at byte
// 1500)". The records before it were handed over.
struct GnuLoadResult : ReadResult {
  std::uint32_t problems = 0;  // imports handed over with a problem (no DLL, say)
};

class CGnuArchiveReader {
 public:
  // Reads the archive from the stream's start. A symbol map that names no
  // "__imp_" symbol is a static library: nothing past the map is read.
  static GnuLoadResult Load(CByteStream& file, ImportRecordSink& sink,
                            const GnuReadOptions& options = {});
};
