// What kind of archive a file is, told from its start, so that each kind goes
// to the walk that reads it. A file is read as GNU-format only on positive
// evidence: its start is what GNU ar writes, and it has no second linker
// member. Anything else is the dialog's to answer, damaged or not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coff_format.h"

class CByteStream;

enum class ArchiveKind {
  // A second linker member, by its name or by the member table the dialog's
  // walk reads from it: a Microsoft-format library, damaged or not.
  Microsoft,
  // No second linker member, and a start as GNU ar writes it: the signature
  // alone, or a symbol map that its names fill exactly, long names that are
  // text, member names of ar's forms, sizes in ar's digits.
  Gnu,
  // An archive whose start shows neither, such as one cut short inside its
  // first member: the dialog's walk answers for it.
  Damaged,
  NotArchive,  // no "!<arch>\n" signature, and no "MZ" either
  // No archive: a file that starts as an EXE or DLL does ("MZ"), read for its
  // own import tables, whose reader says whether a PE signature follows. The
  // dialog lists no images; no archive starts so.
  PeImage,
};

// The first bytes of a file: its signature and its first member's header.
constexpr std::size_t kArchiveStartSize = sizeof coff::kArchiveMagic + coff::kMemberHeaderSize;

// The reads the kind rule makes of a file opened at its start.
class CArchiveProbe {
 public:
  // Copies up to `size` bytes from position `at`; returns how many there were.
  virtual std::size_t ReadAt(std::int64_t at, unsigned char* out, std::size_t size) = 0;
  // True when the file holds `count` bytes from position `at`.
  virtual bool Holds(std::int64_t at, std::uint64_t count) = 0;

 protected:
  ~CArchiveProbe() = default;
};

// The kind of the file the probe reads. It looks at the signature (or the
// "MZ" of an image), the first
// two member headers, the counts of a second linker member, and (only where
// the rest says GNU) the symbol map and the first bytes of the long names.
ArchiveKind ArchiveKindOf(CArchiveProbe& file);

// Reads the kind from the start of the stream, and leaves the stream at its start.
ArchiveKind DetectArchiveKind(CByteStream& file);
