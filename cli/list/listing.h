// What quenlark-dump writes for one input: its lines (text), JSON Lines, or
// tab-separated rows, and its messages for standard error.
#pragma once

#include "inputs/input_walker.h"
#include "modes/mode_format.h"
#include "runner/block_output.h"

class CByteStream;
class CFoundNames;

// A listing's format: the shared options (find: --find's names), and its own.
struct ListFormat : ModeFormat {
  // Threads besides its own that each input's job may demangle and format its
  // records on, a batch at a time (--demangle only; the output is the same).
  unsigned demangleHelpers = 0;
  // The dialog's answer is promised (one PATH, no -r, text lines): a failure
  // gives the dialog's message too, on a line of its own after the reason.
  bool dialogMessages = false;
  CFoundNames* found = nullptr;  // where --find's names are marked found, if anywhere
};

// The exit status of a run whose --find names matched no import.
constexpr int kNothingFound = 3;

// Lists every input on `threads` threads, in input order, to standard output
// (its messages to standard error). Returns the exit status: 0 when every
// input was listed, 1 when one was not or the output could not be written,
// kNothingFound when --find's names matched nothing in the inputs read.
int ListInputs(CInputWalker& inputs, const ListFormat& format, unsigned threads);

// Reads one input through `stream` (which keeps its buffer for the next) and
// writes its output to `out`; a failure adds its output (JSON object, TSV row)
// there too, after the members read before it.
JobOutcome ListInput(const DumpInput& input, const ListFormat& format, CByteStream& stream,
                     CBlockOutput& out);
