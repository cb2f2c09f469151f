#include "archive_kind.h"

#include <cstring>

#include "byte_stream.h"
#include "coff_format.h"

ArchiveKind DetectArchiveKind(CByteStream& file) {
  char signature[sizeof coff::kArchiveMagic];
  unsigned char header[coff::kMemberHeaderSize];
  ArchiveKind kind = ArchiveKind::Microsoft;
  if (!file.SeekTo(0) || file.Read(signature, sizeof signature) < sizeof signature) {
    kind = ArchiveKind::Microsoft;
  } else if (std::memcmp(signature, coff::kArchiveMagic, sizeof signature) != 0) {
    kind = ArchiveKind::NotArchive;
  } else if (file.Read(header, sizeof header) == sizeof header) {
    if (!coff::IsLinkerMemberName(header)) {
      kind = ArchiveKind::Gnu;
    } else {
      // A size written otherwise than ar writes it is damage, not another format.
      std::int64_t size = -1;
      coff::ParseSizeField(header + coff::kSizeFieldOffset, &size);
      const std::int64_t second = file.Position() + size + size % 2;
      if (size >= 0 && file.SeekTo(second) && file.Read(header, sizeof header) == sizeof header &&
          !coff::IsLinkerMemberName(header)) {
        kind = ArchiveKind::Gnu;
      }
    }
  }
  file.SeekTo(0);
  return kind;
}
