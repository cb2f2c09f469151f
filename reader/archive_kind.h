// What kind of archive a file is, told from its first bytes, so that each kind
// goes to the walk that reads it.
#pragma once

class CByteStream;

enum class ArchiveKind {
  Microsoft,   // two linker members: what the dialog's walk reads
  Gnu,         // an archive as GNU ar writes it: one linker member, if any
  NotArchive,  // no "!<arch>\n" signature
};

// Reads the signature and the names of the first two members from the start of
// the stream, and leaves the stream at its start. A file that ends before they
// can be told is taken for a damaged Microsoft-format one.
ArchiveKind DetectArchiveKind(CByteStream& file);
