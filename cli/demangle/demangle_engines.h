// The two manglings' demanglers: LLVM's, each run within an allocation budget.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What one name's demangling may reallocate, in bytes: the output and the
// names the Microsoft demangler renders while it parses. Real names need a few
// times their length; the rest is room.
constexpr std::size_t DemangleBudget(std::size_t nameChars) {
  return 64 * 1024 + 256 * nameChars;
}

// "_Z...": true with the text in `text`, as llvm-cxxfilt prints it.
bool DemangleItanium(std::string_view mangled, std::string& text);
// "?...": true with the text in `text`, as llvm-undname prints it.
bool DemangleMicrosoft(std::string_view mangled, std::string& text);
// The same, with ARM64EC's "$$h" marker left out where it stands after the
// qualified name.
bool DemangleMicrosoftArm64ec(std::string_view mangled, std::string& text);
