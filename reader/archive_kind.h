// What kind of archive a file is, told from its first bytes, so that each kind
// goes to the walk that reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coff_format.h"

class CByteStream;

enum class ArchiveKind {
  Microsoft,   // two linker members: what the dialog's walk reads
  Gnu,         // an archive as GNU ar writes it: one linker member, if any
  NotArchive,  // no "!<arch>\n" signature
};

// The first bytes of a file: its signature and its first member's header.
constexpr std::size_t kArchiveStartSize = sizeof coff::kArchiveMagic + coff::kMemberHeaderSize;

// The kind, from the `got` bytes at the file's start (up to kArchiveStartSize)
// and, where those leave it open, the second member's header, which
// `readHeader(position, header)` fetches (false where the file has none).
// A file that ends before the kind can be told is taken for a damaged
// Microsoft-format one; so is a first member whose size is written otherwise
// than ar writes it: that is damage, not another format.
template <class ReadHeader>
ArchiveKind ArchiveKindOf(const unsigned char* start, std::size_t got, ReadHeader&& readHeader) {
  if (got < sizeof coff::kArchiveMagic) return ArchiveKind::Microsoft;
  if (std::memcmp(start, coff::kArchiveMagic, sizeof coff::kArchiveMagic) != 0)
    return ArchiveKind::NotArchive;
  // "!<arch>\n" and nothing more: an archive of no members, as GNU ar writes
  // one (mingw-w64's libdelayimp.a).
  if (got == sizeof coff::kArchiveMagic) return ArchiveKind::Gnu;
  if (got < kArchiveStartSize) return ArchiveKind::Microsoft;
  const unsigned char* first = start + sizeof coff::kArchiveMagic;
  if (!coff::IsLinkerMemberName(first)) return ArchiveKind::Gnu;
  std::int64_t size = -1;
  coff::ParseSizeField(first + coff::kSizeFieldOffset, &size);
  if (size < 0) return ArchiveKind::Microsoft;
  unsigned char second[coff::kMemberHeaderSize];
  const std::int64_t at = static_cast<std::int64_t>(kArchiveStartSize) + size + size % 2;
  return readHeader(at, second) && !coff::IsLinkerMemberName(second) ? ArchiveKind::Gnu
                                                                     : ArchiveKind::Microsoft;
}

// Reads the kind from the start of the stream, and leaves the stream at its start.
ArchiveKind DetectArchiveKind(CByteStream& file);
