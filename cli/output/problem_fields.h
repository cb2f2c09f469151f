// A problem --against finds with an import, as every form writes it: its own
// fields, the DLL checked against, then the import as the listing writes it.
#pragma once

#include "output/field_list.h"

enum class ProblemField { Problem, Message, Against, ExportedAs, ExportedOrdinal, Import, Imports };
enum class AgainstField { File, Machine };

// The problem's fields in that order: its word, its message, the DLL (null
// where none of that name is given), the name the DLL exports the import's
// ordinal under, the ordinal it exports the symbol as, the import, and for a
// library's imports from a DLL not given, said once for them all, how many
// they are (the import is the first of them; left out of every other problem).
const FieldList& ProblemFields();
// The same without the count, for --each-import, which says every such
// import on its own (the form as it was before the count).
const FieldList& EachImportProblemFields();
// The DLL's: its path and machine.
const FieldList& AgainstFields();

// A problem of a program's whole load (--against with a PE image): the
// problem's fields, then where it is: the chain of modules from the program
// to the one that imports, the forward steps taken, whether it fails only at
// the first call (a delay import), and the API set name it was reached by.
enum class LoadProblemField {
  Problem,
  Message,
  Against,
  ExportedAs,
  ExportedOrdinal,
  Import,
  Chain,
  Forwarded,
  Delay,
  ApiSet,
};
const FieldList& LoadProblemFields();
