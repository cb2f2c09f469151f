/*
 * Splits a forwarder's text into a DLL file name and an export name or ordinal, leaving the target
 * untouched when it cannot.
 */
#include "load/forward_target.h"

namespace {

bool ParseOrdinal(std::string_view digits, std::uint32_t& ordinal) {
  // Ten digits cannot overflow the 64-bit sum; 4294967296 passes here and is refused by the range
  // check below.
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xffffffffu) return false;
  ordinal = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

bool ParseForwarder(std::string_view text, ForwardTarget& target) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  target = ForwardTarget();
  const std::string_view dll = text.substr(0, dot);
  const std::string_view what = text.substr(dot + 1);
  target.dll = std::string(dll);
  // The loader's rule for a name in an import table: no '.', ".dll" added.
  if (dll.find('.') == std::string_view::npos) target.dll += ".dll";
  // "A.B.#7" gives DLL "A.B" and ordinal 7; "A.#x" gives "A.dll" and the name "#x".
  if (what[0] == '#' && ParseOrdinal(what.substr(1), target.ordinal)) {
    target.byOrdinal = true;
    return true;
  }
  target.name = std::string(what);
  return true;
}
