// What every mode of quenlark-dump is told alike: the form of its output, how
// its lines name their files, and which imports it takes.
#pragma once

#include <string>
#include <vector>

enum class OutputForm { Text, Json, Tsv };

// The options every mode shares; a mode's own format adds its own to these.
struct ModeFormat {
  OutputForm form = OutputForm::Text;
  bool prefixed = false;     // text lines (and a listing's messages) start with "PATH:"
  bool importsOnly = false;  // object members are left out
  bool demangle = false;     // C++ names demangled (--demangle)
  // Only the imports that answer to one of these (--find); empty: every one.
  std::vector<std::string> find;
};
