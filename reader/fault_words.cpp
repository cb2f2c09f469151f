/*
 * Builds each piece of fault text as a fresh string, with no state shared between calls.
 */
#include "fault_words.h"

std::string BytesWords(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string PrintableWords(std::string_view words) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(words.size());
  for (const char c : words) {
    const auto byte = static_cast<unsigned char>(c);
    // Unsigned, so bytes from 0x80 up, as in UTF-8 names, pass unchanged.
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  }
  return shown;
}

std::string NumberWords(std::uint64_t value) {
  return std::to_string(value);
}

std::string HexWords(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  // Low digit first, each put in front: 0x1a gives "a", then "1a". Testing last makes 0 give
  // "0x0".
  do {
    digits.insert(digits.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value);
  return "0x" + digits;
}
