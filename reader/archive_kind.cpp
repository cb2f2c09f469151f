/*
 * Gives ArchiveKindOf the stream's first 68 bytes (signature and one header) and a callback that
 * fetches the second member's header on request.
 */
#include "archive_kind.h"

#include "byte_stream.h"

ArchiveKind DetectArchiveKind(CByteStream& file) {
  unsigned char start[kArchiveStartSize];
  const std::size_t got = file.SeekTo(0) ? file.Read(start, sizeof start) : 0;
  const ArchiveKind kind = ArchiveKindOf(
      start, got, [&](std::int64_t at, unsigned char(&header)[coff::kMemberHeaderSize]) {
        return file.SeekTo(at) && file.Read(header, sizeof header) == sizeof header;
      });
  file.SeekTo(0);
  return kind;
}
