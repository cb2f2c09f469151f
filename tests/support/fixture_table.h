// The tables the fixture scripts write from an independent reader's decoding
// (tests/against/make_dlls.py's exports.txt, tests/programs/make_programs.py's
// imports.txt), as the C++ tests read them, native or under Wine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The fixtures write Linux paths; under Wine the same folders are on drive Z:.
std::string HostPath(const std::string& path);

// Bytes as the tables write names: two hex digits a byte, "-" for none.
std::string TableHex(std::string_view bytes);

// One file of a table: its head line "WORD PATH FIELD...", and the lines after
// it up to the next head.
struct TableEntry {
  std::string path;
  std::vector<std::string> fields;
  std::vector<std::string> lines;
};

// The entries of the table at `path` whose head lines start with `headWord`.
std::vector<TableEntry> ReadTable(const std::string& path, const std::string& headWord);
