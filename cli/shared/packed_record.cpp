#include "shared/packed_record.h"

namespace {

// ImportRecord as this codec knows it. A new field must be packed in
// PackedRecord (or named by ForEachName) and made again in Unpack(): the sizes
// then differ and this stops the build.
struct KnownRecordLayout {
  std::uint32_t index;
  std::uint64_t offset;
  MemberKind kind;
  std::uint16_t machine;
  unsigned type;
  unsigned nameType;
  std::uint16_t ordinalOrHint;
  std::string_view symbol;
  std::string_view dll;
  std::string_view exportName;
  bool exportNameMissing;
  bool namesWhole;
  LibraryFormat format;
  PeImportTable table;
  std::uint32_t timeDateStamp;
  bool cutShort;
  std::string_view problem;
  std::string_view memberName;
};
static_assert(sizeof(ImportRecord) == sizeof(KnownRecordLayout),
              "ImportRecord changed: pack each of its fields in PackedRecord");

// The names of a record are bounded (kMaxWholeNameChars, a member's name by
// its table): their sizes fit 32 bits.
std::uint32_t Size32(std::string_view view) {
  return static_cast<std::uint32_t>(view.size());
}

// The next `size` bytes at `at`, and `at` moved past them.
std::string_view Take(const char*& at, std::uint32_t size) {
  const std::string_view bytes(at, size);
  at += size;
  return bytes;
}

}  // namespace

PackedRecord Pack(const ImportRecord& record) {
  PackedRecord packed;
  packed.offset = record.offset;
  packed.index = record.index;
  packed.symbolSize = Size32(record.symbol);
  packed.exportSize = Size32(record.exportName);
  packed.problemSize = Size32(record.problem);
  packed.memberNameSize = Size32(record.memberName);
  packed.machine = record.machine;
  packed.ordinalOrHint = record.ordinalOrHint;
  packed.type = static_cast<std::uint8_t>(record.type);
  packed.nameType = static_cast<std::uint8_t>(record.nameType);
  packed.kind = static_cast<std::uint8_t>(record.kind);
  packed.format = static_cast<std::uint8_t>(record.format);
  packed.table = static_cast<std::uint8_t>(record.table);
  packed.timeDateStamp = record.timeDateStamp;
  packed.exportNameMissing = record.exportNameMissing;
  packed.namesWhole = record.namesWhole;
  packed.cutShort = record.cutShort;
  return packed;
}

ImportRecord Unpack(const PackedRecord& packed, const char* names, std::string_view dll) {
  ImportRecord record;
  record.index = packed.index;
  record.offset = packed.offset;
  record.kind = static_cast<MemberKind>(packed.kind);
  record.machine = packed.machine;
  record.type = packed.type;
  record.nameType = packed.nameType;
  record.ordinalOrHint = packed.ordinalOrHint;
  record.symbol = Take(names, packed.symbolSize);
  record.exportName = Take(names, packed.exportSize);
  record.problem = Take(names, packed.problemSize);
  record.memberName = Take(names, packed.memberNameSize);
  record.dll = dll;
  record.exportNameMissing = packed.exportNameMissing;
  record.namesWhole = packed.namesWhole;
  record.format = static_cast<LibraryFormat>(packed.format);
  record.table = static_cast<PeImportTable>(packed.table);
  record.timeDateStamp = packed.timeDateStamp;
  record.cutShort = packed.cutShort;
  return record;
}
