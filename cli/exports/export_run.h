// quenlark-dump --exports: what PE images export, one line, object or row per
// export, in ordinal order.
#pragma once

#include "inputs/input_walker.h"
#include "modes/mode_format.h"
#include "runner/block_output.h"

class CByteStream;
class CFoundNames;

// Exit status: 0 when every image was read whole, 1 when one was not (or the
// output could not be written), kNothingFound when --find's names matched no
// export of the images read.
int ListExports(CInputWalker& inputs, const ModeFormat& format, unsigned threads);

// One input's exports into `out` (its failure's object or row too), its
// messages returned; --find's names marked in `found` (null without --find).
JobOutcome ExportInput(const DumpInput& input, const ModeFormat& format, CFoundNames* found,
                       CByteStream& stream, CBlockOutput& out);
