// The two manglings' demanglers: LLVM's, each run within an allocation budget.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What one name's demangling may reallocate, in bytes: the output and the
// names the Microsoft demangler renders while it parses. Every mangled name of
// Debian's mingw-w64 and Wine libraries demangles within a quarter of it
// (2 KiB and 64 bytes a character); the rest is room. It bounds the text a
// batch of --demangle's records may hold, too.
constexpr std::size_t DemangleBudget(std::size_t nameChars) {
  return 8 * 1024 + 256 * nameChars;
}

// "_Z...": true with the text in `text`, as llvm-cxxfilt prints it.
bool DemangleItanium(std::string_view mangled, std::string& text);
// "?...": true with the text in `text`, as llvm-undname prints it.
bool DemangleMicrosoft(std::string_view mangled, std::string& text);
// The same, with ARM64EC's "$$h" marker left out where it stands after the
// qualified name.
bool DemangleMicrosoftArm64ec(std::string_view mangled, std::string& text);
