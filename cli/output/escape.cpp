#include "output/escape.h"

#include <charconv>

void AppendNumber(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

namespace {

// Which bytes stand for themselves in a JSON string: a table, as this runs
// for every byte of every name.
struct PlainBytes {
  bool latin1[256];
  bool utf8[256];
};

constexpr PlainBytes MakePlainBytes() {
  PlainBytes plain{};
  for (int c = 0; c < 256; ++c) {
    plain.utf8[c] = c >= 0x20 && c != '"' && c != '\\';
    // Byte 0xe9 is plain in UTF-8 text but not in Latin-1 text, where it has to become two bytes.
    plain.latin1[c] = plain.utf8[c] && c < 0x80;
  }
  return plain;
}

constexpr PlainBytes kPlain = MakePlainBytes();

// The length of the well-formed UTF-8 sequence that starts at bytes[at], a
// byte of 0x80 or more: no overlong forms, surrogates or code points past
// U+10FFFF. 0 where none starts there.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) {
  const auto c = static_cast<unsigned char>(bytes[at]);
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    if (c == 0xe0) low = 0xa0;   // no overlong forms
    if (c == 0xed) high = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) return 0;
  }
  return length;
}

// How bytes of 0x80 and above are taken: as Latin-1 characters, as UTF-8
// known to be valid, or as UTF-8 checked on the way.
enum class JsonText { Latin1, Utf8, CheckedUtf8 };

// Bytes as JSON string text. False, with `out` as it was, where CheckedUtf8
// bytes are no UTF-8.
bool AppendJson(std::string& out, std::string_view bytes, JsonText text) {
  static const char kHex[] = "0123456789abcdef";
  const bool* const stands = text == JsonText::Utf8 ? kPlain.utf8 : kPlain.latin1;
  const std::size_t start = out.size();
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that stand for themselves
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (stands[c]) continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    if (c >= 0x80 && text == JsonText::CheckedUtf8) {
      const std::size_t length = Utf8SequenceLength(bytes, i);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      out.append(bytes.data() + i, length);
      i += length - 1;
      plain = i + 1;
    } else if (c >= 0x80) {  // U+0080 to U+00FF in UTF-8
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
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  AppendJson(out, bytes, JsonText::Latin1);
}

bool AppendJsonIfUtf8(std::string& out, std::string_view bytes) {
  return AppendJson(out, bytes, JsonText::CheckedUtf8);
}

void AppendJsonText(std::string& out, std::string_view bytesKey, std::string_view bytes) {
  if (AppendJsonIfUtf8(out, bytes)) return;
  out += "null,";
  out += bytesKey;
  out += '"';
  AppendBase64(out, bytes);
  out += '"';
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length - 1;
  }
  return true;
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a signed char of 0x80 or above would be sign-extended and spoil the other
    // bytes' bits. "Man" is 0x4d616e, which splits into 19, 22, 5, 46: "TWFu".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    const char group[] = {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63],
                          kDigits[v & 63]};
    out.append(group, 4);
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return;
  // One or two bytes remain, and the missing ones count as zero bits: "M" gives "TQ==", "Ma" gives
  // "TWE=".
  unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
  if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  const char group[] = {kDigits[v >> 18], kDigits[(v >> 12) & 63],
                        left == 2 ? kDigits[(v >> 6) & 63] : '=', '='};
  out.append(group, 4);
}

void AppendJsonPath(std::string& out, std::string_view path) {
  if (IsUtf8(path)) {
    out += "\"file\":";
    AppendJson(out, path, JsonText::Utf8);
  } else {
    out += "\"file_bytes\":\"";
    AppendBase64(out, path);
    out += '"';
  }
}

// The letter after the backslash for each byte a TSV cell escapes, else 0.
struct TsvEscapes {
  char letter[256];
};

constexpr TsvEscapes MakeTsvEscapes() {
  TsvEscapes escapes{};
  escapes.letter[static_cast<unsigned char>('\t')] = 't';
  escapes.letter[static_cast<unsigned char>('\n')] = 'n';
  escapes.letter[static_cast<unsigned char>('\r')] = 'r';
  // The backslash is escaped too, so a real tab (\t) stays distinct from a backslash followed by
  // "t" (\\t).
  escapes.letter[static_cast<unsigned char>('\\')] = '\\';
  return escapes;
}

constexpr TsvEscapes kTsvEscapes = MakeTsvEscapes();

void AppendTsvField(std::string& out, std::string_view bytes) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Zero means the byte is kept, so a NUL byte passes through unchanged, as do bytes of 0x80 and
    // above.
    const char escaped = kTsvEscapes.letter[static_cast<unsigned char>(bytes[i])];
    if (!escaped) continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    const char pair[] = {'\\', escaped};
    out.append(pair, 2);
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
}
