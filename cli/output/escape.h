// How bytes and numbers are written in each output form: the one home of
// quenlark-dump's escaping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A number in decimal.
void AppendNumber(std::string& out, std::uint64_t value);

// Bytes as JSON string text: each byte is the code point of the same value
// (Latin-1), so any bytes give valid JSON and come back unchanged.
void AppendJsonString(std::string& out, std::string_view bytes);

// Bytes that are valid UTF-8 (see IsUtf8) as a JSON string: their characters
// as they are, control characters, quotes and backslashes escaped. False, and
// nothing appended, where they are not.
bool AppendJsonIfUtf8(std::string& out, std::string_view bytes);

// A library's bytes as a JSON value: a string where they are valid UTF-8;
// else null, then `bytesKey` (a key and colon, "\"symbol_bytes\":") and their
// base64 as a string, so that no name turns into other text.
void AppendJsonText(std::string& out, std::string_view bytesKey, std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// Bytes as standard base64 (RFC 4648, with padding).
void AppendBase64(std::string& out, std::string_view bytes);

// A path as a JSON key and value: "file":"TEXT" where the path is valid UTF-8,
// its characters as they are; else "file_bytes":"BASE64", as ripgrep writes
// paths that are no text.
void AppendJsonPath(std::string& out, std::string_view path);

// Bytes as a TSV field: tab, line feed, carriage return and backslash written
// \t, \n, \r and \\, every other byte as it is.
void AppendTsvField(std::string& out, std::string_view bytes);
