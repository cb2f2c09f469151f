// One archive member as data: where it is, what kind of member it is, and what
// it imports. Every reader emits these records, whatever wrote the library;
// the display line and every output form are made from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "coff_format.h"

enum class MemberKind { Import, Object };

// The kind of file a record was read from: a Microsoft-format import library,
// an archive as GNU ar writes it (mingw-w64's and Wine's), or a PE image (an
// EXE or DLL) whose own import tables name what it imports.
enum class LibraryFormat { Microsoft, Gnu, Pe };

// Which of a PE image's tables a record is from: the import directory, which
// the loader binds at start, or the delay-import directory, bound at the first
// call. Library records leave it Import.
enum class PeImportTable { Import, DelayImport };

// How much of each name a record carries: the first kMaxNameChars bytes, as the
// line shows them, or the whole name (see kMaxWholeNameChars).
enum class NameReading { Display, Whole };

// The views point into the reader's own buffers and last for the call that
// hands the record over.
struct ImportRecord {
  std::uint32_t index = 0;   // in the member table
  std::uint64_t offset = 0;  // file position of its 60-byte header
  MemberKind kind = MemberKind::Object;
  std::uint16_t machine = 0;        // IMAGE_FILE_MACHINE_*
  unsigned type = 0;                // coff::ImportType, or 3
  unsigned nameType = 0;            // coff::ImportNameType, or 5 to 7
  std::uint16_t ordinalOrHint = 0;  // the ordinal for coff::kNameOrdinal, else the hint
  std::string_view symbol;          // the import name field of the line
  std::string_view dll;             // the DLL field of the line
  std::string_view exportName;      // the name after the DLL name, for kNameExportAs
  // An export-as import whose names end before the name it exports: it has
  // none, so no import name either (its problem says so).
  bool exportNameMissing = false;
  // The names fill the size the member's header gives them: false when a name
  // went on past what the reader takes, or the header says otherwise.
  bool namesWhole = true;
  LibraryFormat format = LibraryFormat::Microsoft;
  // For LibraryFormat::Pe: the table, and its descriptor's TimeDateStamp (0
  // unbound; for a bound import the DLL's stamp, or 0xffffffff where the bound
  // import directory holds it). `index` counts the image's imports from 0,
  // `offset` is the file byte of its lookup table entry; kind is Import, type
  // kImportCode (an image does not say which kind an import is), nameType
  // kNameOrdinal or kName, `symbol` the name imported (empty by ordinal).
  PeImportTable table = PeImportTable::Import;
  std::uint32_t timeDateStamp = 0;
  // The file ends before the member does (a Microsoft-format library cut
  // short inside it): by its header's Size, by its import header's SizeOfData,
  // or inside a name. The dialog lists it from the bytes there are; `problem`
  // says "cut short by the end of the file".
  bool cutShort = false;
  // Why a field is left empty rather than guessed (the DLL of a GNU import
  // whose tie to its head or tail is broken), or may be incomplete (cutShort);
  // empty when nothing is. The member's own name comes with it, for the message.
  std::string_view problem;
  std::string_view memberName;
};

// What an import's header says of it: a short import's 20 bytes, or what
// stands for them in the sections of a long import.
struct ImportFields {
  MemberKind kind = MemberKind::Import;
  std::uint16_t machine = 0;
  unsigned type = 0;
  unsigned nameType = 0;
  std::uint16_t ordinalOrHint = 0;
};
// A member's import header as those fields: an object's, where it is no
// short import.
inline ImportFields ImportFieldsOf(const coff::ImportObjectHeader& header) {
  return ImportFields{header.IsShortImport() ? MemberKind::Import : MemberKind::Object,
                      header.MachineNumber(), header.Type(), header.NameType(),
                      header.OrdinalOrHint};
}

// Its names, as far as the reader takes them.
struct ImportNames {
  std::string_view symbol;
  std::string_view dll;
  std::string_view exportName;  // for coff::kNameExportAs
};

// The one place a record is filled from its header's fields and its names,
// with nothing yet said against them (no name missing or cut short, no
// problem). Where the member is, its format and its own name are the
// reader's to set. Inline: it runs once for each of 60,000 members.
inline void FillImportRecord(ImportRecord& record, const ImportFields& fields,
                             const ImportNames& names) {
  record.kind = fields.kind;
  record.machine = fields.machine;
  record.type = fields.type;
  record.nameType = fields.nameType;
  record.ordinalOrHint = fields.ordinalOrHint;
  record.symbol = names.symbol;
  record.dll = names.dll;
  record.exportName = names.exportName;
  record.exportNameMissing = false;
  record.namesWhole = true;
  record.cutShort = false;
  record.problem = {};
}

// The problem of an export-as import without its export-as name: a name
// counts only where it ends within the SizeOfData bytes its header gives the
// names, and those end before a third one.
constexpr std::string_view kNoExportAsName =
    "no export-as name: the names its import header counts end before a third one";

// Receives one record per listed member, in member-table order, while the
// walk runs; what it received stays received whatever the result.
class ImportRecordSink {
 public:
  virtual void OnImportRecord(const ImportRecord& record) = 0;

 protected:
  ~ImportRecordSink() = default;
};

// The name the loader looks up, by the name type's rule: none for an import by
// ordinal (or of an unknown name type, or an object member); the symbol; the
// symbol without one leading '?', '@' or '_'; that, cut at its first '@'; the
// export-as name. False when there is none.
bool ImportNameOf(const ImportRecord& record, std::string_view& importName);
