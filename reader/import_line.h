// A record's display line, as the dialog lists it:
//   [code] [name] [1a] OpenWidget (widgets.dll)
// and a PE image's import, its table where a library's shows the type (an
// import by ordinal has no name, so two blanks stand before its DLL):
//   [import] [name] [1a] OpenWidget (widgets.dll)
//   [delay] [ordinal] [c]  (widgets.dll)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "import_record.h"

class CByteStream;

// The most bytes one name field takes from the file.
constexpr std::size_t kMaxNameChars = 500;
// The most bytes a record's name holds when read whole. Longer names are cut
// as the line cuts them (and the record says its names are not whole). The
// linkers hash decorated names past 4 KiB; the bound keeps members that point
// into one long run from each reading it.
constexpr std::size_t kMaxWholeNameChars = 64 * 1024;
// "[const] " + "[undecorate] " + "[ffff] " + name + " (" + dll + ")"; a PE
// image's "[import] " + "[ordinal] " is shorter than the first two.
constexpr std::size_t kMaxLineChars = 8 + 13 + 7 + kMaxNameChars + 2 + kMaxNameChars + 1;

// Reads one name field from the stream's position: bytes up to a zero byte
// (consumed, not kept), at most kMaxNameChars of them, or up to the end of the
// file. Returns true when a zero byte ended the field.
bool ReadNameField(CByteStream& file, std::string& field);

// Builds the display line into `line` (its old contents are replaced); names
// longer than kMaxNameChars are cut there, as the dialog shows them.
void FormatImportLine(const ImportRecord& record, std::string& line);
// The same line added to the end of `out`, where a listing gathers its lines.
void AppendImportLine(const ImportRecord& record, std::string& out);
// The same with `name` shown whole where the record's name stands (a demangled
// name); the DLL is cut as in any line.
void AppendImportLineNamed(const ImportRecord& record, std::string_view name, std::string& out);
