#include "modes/input_failure.h"

InputFailure FailureOf(const DumpInput& input, const InputResult& read) {
  InputFailure failure;
  failure.file = input.text;
  failure.reason = ReasonWords(input, read);
  failure.error = read.message ? std::string(read.message) : failure.reason;
  failure.parseError = read.outcome == ReadResult::Damaged && read.message;
  failure.result = read;
  return failure;
}
