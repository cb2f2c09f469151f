// What the JSON and TSV forms say of an input that could not be read, in
// every mode alike: the fields of a listing's error object.
#pragma once

#include <string>

#include "import_lib_reader.h"
#include "inputs/input_walker.h"
#include "inputs/read_input.h"

struct InputFailure {
  std::string file;         // the input as JSON and TSV name it (DumpInput::text)
  std::string error;        // the dialog's message, or the reason where there is none
  std::string reason;       // the plain words, as standard error gives them after "PATH: "
  bool parseError = false;  // `result` has a parse error number
  LoadResult result;

  const LoadResult* ParseError() const { return parseError ? &result : nullptr; }
};

// The failure of an input whose reading did not succeed (`read` not Ok).
InputFailure FailureOf(const DumpInput& input, const InputResult& read);
