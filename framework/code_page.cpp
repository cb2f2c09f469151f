#include "code_page.h"

std::string PathInCodePage(const std::wstring& path, UINT codePage, int maxBytes) {
  if (path.empty() || maxBytes <= 0) return {};
  std::string bytes(static_cast<size_t>(maxBytes), '\0');
  int length = 0;
  if (codePage == CP_UTF8) {
    // UTF-8 spells every character; Windows refuses the best-fit flag and the
    // used-default pointer for it, and only WC_ERR_INVALID_CHARS keeps an
    // unpaired surrogate from turning into U+FFFD, another name.
    length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(),
                              static_cast<int>(path.size()), &bytes[0], maxBytes, nullptr, nullptr);
  } else {
    BOOL usedDefaultChar = FALSE;
    length = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, path.data(),
                                   static_cast<int>(path.size()), &bytes[0], maxBytes, nullptr,
                                   &usedDefaultChar);
    if (usedDefaultChar) return {};
  }
  // 0 also when the spelling needs more than maxBytes bytes.
  if (length <= 0) return {};
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

std::wstring WideFromCodePage(const std::string& text, UINT codePage) {
  std::wstring wide;
  const int bytes = static_cast<int>(text.size());
  if (bytes <= 0) return wide;
  const int length = ::MultiByteToWideChar(codePage, 0, text.data(), bytes, nullptr, 0);
  if (length <= 0) return wide;
  wide.resize(static_cast<size_t>(length));
  const int converted = ::MultiByteToWideChar(codePage, 0, text.data(), bytes, &wide[0], length);
  wide.resize(converted > 0 ? static_cast<size_t>(converted) : 0);
  return wide;
}

CTextMatcher::CTextMatcher(const std::string& text, bool matchCase, UINT codePage)
    : m_matchCase(matchCase), m_codePage(codePage) {
  Comparable(text, &m_text);
}

bool CTextMatcher::Matches(const std::string& line) {
  if (m_text.empty()) return true;
  Comparable(line, &m_line);
  return m_line.find(m_text) != std::wstring::npos;
}

void CTextMatcher::Comparable(const std::string& text, std::wstring* wide) const {
  *wide = WideFromCodePage(text, m_codePage);
  if (m_matchCase || wide->empty()) return;
  // In place, one UTF-16 unit for one.
  ::CharUpperBuffW(&(*wide)[0], static_cast<DWORD>(wide->size()));
}
