// A record's name demangled for the outputs of --demangle: its line and its
// `demangled` field.
#pragma once

#include <string>

#include "import_record.h"
#include "output/record_fields.h"

// The `demangled` field of a record: its symbol demangled (into `text`, which
// the field points into), or null. An object member has no symbol: null.
DemangledField DemangleRecord(const ImportRecord& record, std::string& text);

// The record's display line with an import's name demangled where it is a C++
// name, else as it is; either whole, not cut at the line's 500 bytes. An
// object member's line is the dialog's.
void AppendDemangledLine(const ImportRecord& record, std::string& text, std::string& out);
