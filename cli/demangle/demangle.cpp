/*
 * Strips a symbol to its mangled C++ name, whose first characters then choose the engine that
 * demangles it or, by its length alone, bound the bytes that may take.
 */
#include "demangle/demangle.h"

#include "coff_format.h"
#include "demangle/demangle_engines.h"

namespace {

// The longer first: "__imp_aux_" begins with "__imp_".
constexpr std::string_view kImportPrefixes[] = {coff::kAuxImportSymbolPrefix,
                                                coff::kImportSymbolPrefix};

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view MangledPart(std::string_view name) {
  for (std::string_view prefix : kImportPrefixes) {
    if (StartsWith(name, prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (StartsWith(name, "#")) name.remove_prefix(1);
  // On i386 "__imp___Z1fv" has become "__Z1fv" by here, and leaves as "_Z1fv".
  if (StartsWith(name, "__Z")) name.remove_prefix(1);
  if (StartsWith(name, "?") || StartsWith(name, "_Z")) return name;
  return {};
}

bool DemangleName(std::string_view name, std::string& text) {
  // Cleared before `name` is read, so `name` must not view `text`.
  text.clear();
  const std::string_view mangled = MangledPart(name);
  if (mangled.empty() || mangled.size() > kMaxDemangledNameChars) return false;
  if (mangled[0] == '?') return DemangleMicrosoftArm64ec(mangled, text);
  return DemangleItanium(mangled, text);
}

std::size_t MostDemangledBytes(std::string_view name) {
  const std::string_view mangled = MangledPart(name);
  if (mangled.empty() || mangled.size() > kMaxDemangledNameChars) return 0;
  return DemangleBudget(mangled.size());
}
