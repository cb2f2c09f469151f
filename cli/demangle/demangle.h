// C++ names as people read them, from either mangling: Microsoft's ("?Draw@Widget@@QEAAXH@Z")
// and the Itanium one of GCC and Clang ("_ZN6Widget4DrawEi"), by LLVM's demangler, as
// llvm-undname and llvm-cxxfilt print them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names longer than this are not demangled: the demangler recurses once per
// level of nesting, and a name this long stays well within a thread's stack.
// Microsoft's compiler never writes longer ones (it hashes them).
constexpr std::size_t kMaxDemangledNameChars = 4096;

// The mangling in a symbol: without the "__imp_" or "__imp_aux_" of an import
// symbol, ARM64EC's leading '#', and the '_' that i386 adds before "_Z". Empty
// when what is left is no mangled C++ name (it starts with neither '?' nor "_Z").
std::string_view MangledPart(std::string_view name);

// Demangles `name` (a symbol as MangledPart takes it) into `text`, replacing
// what it held. False when it is no mangled C++ name, is longer than
// kMaxDemangledNameChars, or cannot be demangled; `text` is then empty.
// ARM64EC's "$$h" marker after a Microsoft name's qualified name is left out,
// so the name reads as its x64 signature.
bool DemangleName(std::string_view name, std::string& text);

// The most bytes DemangleName can make of `name`: what its budget lets the
// demangler reallocate; 0 for a name it does not demangle.
std::size_t MostDemangledBytes(std::string_view name);
