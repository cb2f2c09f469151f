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
