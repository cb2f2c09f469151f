// Text in a given code page: wide text to its bytes, exactly or not at all; its
// bytes to wide text; and a search that compares whole characters.
#pragma once

#include <windows.h>

#include <string>

// `path` spelled in `codePage` (a code page number such as GetACP() returns, not
// CP_ACP), or empty when it has no exact spelling there of at most `maxBytes`
// bytes. A best-fit or default-character spelling, or one cut short, would name
// a different file.
std::string PathInCodePage(const std::wstring& path, UINT codePage, int maxBytes);

// `text` of code page `codePage` as Unicode, as the system shows it (a byte the
// code page does not define becomes its default character). Empty when `text` is.
std::wstring WideFromCodePage(const std::string& text, UINT codePage);

// Tells which lines hold a text. Both are bytes of code page `codePage` and are
// compared as the characters they spell, so a double-byte character matches
// only whole (on code page 932 the trail byte of 表 is no backslash). Without
// `matchCase`, letters match in either case (also É and é, Ａ and ａ).
class CTextMatcher {
 public:
  CTextMatcher(const std::string& text, bool matchCase, UINT codePage);

  // An empty text is found in every line.
  bool Matches(const std::string& line);

 private:
  // `text` in Unicode, in upper case unless the case must match.
  void Comparable(const std::string& text, std::wstring* wide) const;

  bool m_matchCase;
  UINT m_codePage;
  std::wstring m_text;
  std::wstring m_line;  // reused from line to line
};
