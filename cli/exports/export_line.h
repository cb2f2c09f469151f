// An export's display line, in the shape of the listing's lines:
//   [code] [name] [1a] OpenWidget (widgets.dll)
//   [data] [name] [3] gWidgetCount (widgets.dll)
//   [forward] [name] [2c] HeapAlloc (KERNEL32.dll) -> NTDLL.RtlAllocateHeap
//   [code] [ordinal] [c]  (widgets.dll)
// The first tag is what the export is (code, data, forward, or none where its
// address lies in no section), the second whether it has a name, the third its
// ordinal in lower-case hex; an export by ordinal only has no name, so two
// blanks stand before its DLL, as in the listing's import by ordinal.
#pragma once

#include <string>
#include <string_view>

#include "exports/image_exports.h"

// Adds the line of `entry` to `out`, its name shown as `name` (the name
// itself, or demangled), without a line end.
void AppendExportLine(const ImageExport& entry, std::string_view name, std::string_view dll,
                      std::string& out);
