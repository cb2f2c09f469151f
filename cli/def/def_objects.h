// The object members an import library carries for each of its DLLs, which
// llvm-dlltool and llvm-lib write again with every library they make from a
// .def file: the import descriptor (defining __IMPORT_DESCRIPTOR_NAME), the
// null import descriptor (__NULL_IMPORT_DESCRIPTOR) and the null thunk
// ("\x7fNAME_NULL_THUNK_DATA"), in .idata$N sections (and .debug$S where the
// Microsoft tools wrote them). Any other object holds something no .def line
// rebuilds: code, data, linker directives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CByteStream;

// Whether an object's bytes are one of those members.
bool IsImportDescriptorObject(const unsigned char* bytes, std::size_t size);

// Tells the members of a library being read through `file` while its walk
// runs: each look puts the stream back where the walk left it.
class CDescriptorObjects {
 public:
  explicit CDescriptorObjects(CByteStream& file) : m_file(file) {}

  // Whether the member whose header stands at `offset` is one of those members.
  bool IsDescriptorAt(std::uint64_t offset);

 private:
  CByteStream& m_file;
  std::vector<unsigned char> m_bytes;  // the member's data, for the next look too
};
