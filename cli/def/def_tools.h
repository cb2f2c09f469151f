// What llvm-dlltool and llvm-lib make of a .def line, and so which tool and
// options rebuild a DLL's imports and what each import's line must say.
//
// The rules were found by running llvm-dlltool-19 and llvm-lib-19; tests/def
// checks every one of them by rebuilding and comparing.
#pragma once

#include <string>
#include <vector>

#include "def/def_import.h"
#include "def/def_text.h"

// Chooses the tool and options that rebuild the most of the file's members:
// all of them, where any way can.
void PlanDefFile(DefFile& file, const std::vector<DefImport>& imports);

// What the EXPORTS line of the import says under the file's command; or
// false, and why no line rebuilds it.
bool EntryFor(const DefFile& file, const DefImport& import, DefEntry& entry, std::string& reason);
