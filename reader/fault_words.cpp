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
