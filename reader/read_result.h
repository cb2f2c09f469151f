// How a read of one file ended, the same for every format the reader reads:
// the Microsoft-format walk, the GNU archive reader and the export reader
// each return this shape (with what only their format has beside it), so a
// caller words and counts a damaged file alike whatever its format. Damage is
// a value, never an exception; the records handed over before it stay handed
// over.
#pragma once

#include <string>

struct ReadResult {
  enum Outcome {
    Complete,
    CannotOpen,   // the file could not be opened, or read as one (a folder)
    NotOfFormat,  // not a file of the reader's format at all (no PE image)
    Damaged,
    NoMemory,  // more than the memory available, or than a 32-bit program holds
  };
  Outcome outcome = Complete;
  // Where the fault lies, as the words name it first and as printable as
  // they are: "member 3 at byte 1416 (x.o)", "name 3", "member 5 of the
  // member table"; empty where they name no part of the file ("not an
  // archive ...").
  std::string place;
  // For any outcome but Complete: what and where, one line of printable text
  // a caller shows as it is, e.g. "name 3: its RVA 0x9000 lies in no section
  // (at byte 1234)", the byte being where the file holds the value that is
  // wrong.
  std::string error;

  bool Ok() const { return outcome == Complete; }
};
