/*
 * Splits a fixture table into entries in one pass, each head line opening a new one, and converts
 * paths and bytes for comparison.
 */
#include "fixture_table.h"

#include <fstream>
#include <sstream>

std::string HostPath(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

std::string TableHex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // Where char is signed, 0xe9 would be negative without the cast and index outside kDigits.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xf];
  }
  return hex;
}

std::vector<TableEntry> ReadTable(const std::string& path, const std::string& headWord) {
  // A file that fails to open yields no entries, not an error.
  std::ifstream in(HostPath(path));
  // The space keeps a longer first word from matching.
  const std::string head = headWord + " ";
  std::vector<TableEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, head.size(), head) == 0) {
      std::istringstream words(line.substr(head.size()));
      TableEntry entry;
      words >> entry.path;
      for (std::string field; words >> field;) entry.fields.push_back(field);
      entries.push_back(entry);
    } else if (!entries.empty()) {
      // Lines before the first head are dropped.
      entries.back().lines.push_back(line);
    }
  }
  return entries;
}
