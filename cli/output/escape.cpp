#include "escape.h"

#include <charconv>

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that stand for themselves
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    if (c >= 0x80) {  // U+0080 to U+00FF in UTF-8
      const char pair[] = {static_cast<char>(0xc0 | (c >> 6)),
                           static_cast<char>(0x80 | (c & 0x3f))};
      out.append(pair, 2);
    } else if (c == '"' || c == '\\') {
      const char pair[] = {'\\', static_cast<char>(c)};
      out.append(pair, 2);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(escape, 6);
    }
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
  out += '"';
}

void AppendTsvField(std::string& out, std::string_view bytes) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const char escaped = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\\' ? '\\' : 0;
    if (!escaped) continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    const char pair[] = {'\\', escaped};
    out.append(pair, 2);
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
}
