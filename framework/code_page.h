// Wide text to the bytes of a given code page, exactly or not at all.
#pragma once

#include <windows.h>

#include <string>

// `path` spelled in `codePage` (a code page number such as GetACP() returns, not
// CP_ACP), or empty when it has no exact spelling there of at most `maxBytes`
// bytes. A best-fit or default-character spelling, or one cut short, would name
// a different file.
std::string PathInCodePage(const std::wstring& path, UINT codePage, int maxBytes);
